#include "history/HistoryCommand.h"

#include <QFileInfo>

#include "history/HistoryStore.h"

namespace keldrin::history {

bool IsHistoryCommand(const QStringList& arguments) {
    return arguments.size() > 1 && arguments.at(1) == QLatin1String("--history");
}

namespace {

// "2026-05-04" is that day's local midnight; a date with a time may carry an offset.
QDateTime parseSince(const QString& text) {
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (day.isValid() && text.size() == 10) return day.startOfDay();
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

QByteArray textLines(const QList<RunRecord>& records) {
    QByteArray out;
    for (const RunRecord& r : records) {
        out += QStringLiteral("%1  %2  COM%3  %4  %5  %6  %7\n")
                   .arg(TimeText(r.started), r.verdict.leftJustified(15))
                   .arg(r.com)
                   .arg(r.serial.isEmpty() ? QStringLiteral("-") : r.serial,
                        r.retest ? QStringLiteral("retest") : QStringLiteral("first"),
                        QFileInfo(r.project).fileName(), r.uuid)
                   .toUtf8();
    }
    return out;
}

}  // namespace

int RunHistoryCommand(const QStringList& arguments, std::FILE* out, std::FILE* err) {
    HistoryFilter filter;
    QString format = QStringLiteral("text");
    const auto problem = [err](const QString& text) {
        std::fprintf(err, "keldrin: %s\n", text.toLocal8Bit().constData());
        return 2;
    };
    for (int i = 2; i < arguments.size(); ++i) {
        const QString& option = arguments.at(i);
        if (i + 1 >= arguments.size()) return problem(option + QStringLiteral(" needs a value"));
        const QString value = arguments.at(++i);
        if (option == QLatin1String("--since")) {
            filter.since = parseSince(value);
            if (!filter.since.isValid())
                return problem(QStringLiteral("--since takes a date such as 2026-05-04, not \"%1\"")
                                   .arg(value));
        } else if (option == QLatin1String("--serial")) {
            filter.serial = value;
        } else if (option == QLatin1String("--format")) {
            if (value != QLatin1String("csv") && value != QLatin1String("json") &&
                value != QLatin1String("text"))
                return problem(
                    QStringLiteral("--format is csv, json or text, not \"%1\"").arg(value));
            format = value;
        } else {
            return problem(QStringLiteral("--history does not take \"%1\"").arg(option));
        }
    }
    // Only JSON shows the rows and files; the other forms need one line per run.
    filter.withDetails = format == QLatin1String("json");
    const QString path = LocalHistoryPath();
    if (!QFileInfo::exists(path)) {
        // No run was recorded here yet: nothing to print, which is no error.
        const QByteArray empty = format == QLatin1String("json")  ? QByteArray("[]\n")
                                 : format == QLatin1String("csv") ? RecordsCsv({})
                                                                  : QByteArray();
        std::fwrite(empty.constData(), 1, size_t(empty.size()), out);
        return 0;
    }
    auto store = OpenSqliteStore(path);
    QString error;
    const QList<RunRecord> records = store->runs(filter, &error);
    if (!error.isEmpty()) return problem(error);
    const QByteArray text = format == QLatin1String("json")  ? RecordsJson(records)
                            : format == QLatin1String("csv") ? RecordsCsv(records)
                                                             : textLines(records);
    std::fwrite(text.constData(), 1, size_t(text.size()), out);
    return 0;
}

}  // namespace keldrin::history

#include "history/RunHistory.h"

#include <QFile>
#include <cstdio>

#include "history/Forwarder.h"
#include "history/HistoryStore.h"
#include "platform/Errors.h"
#include "platform/Guard.h"
#include "platform/Seams.h"

namespace keldrin::history {

KELDRIN_DECLARE_ERROR(EHistoryError);

QString HistorySettingsPath() {
    return platform::programFolder() + QStringLiteral("/Keldrin-history.conf");
}

HistorySettings ParseHistorySettings(const QByteArray& text) {
    HistorySettings s;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const int eq = line.indexOf('=');
        if (eq < 0) continue;
        const QByteArray key = line.left(eq).trimmed().toLower();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == "server")
            s.server = QString::fromUtf8(value);
        else if (key == "required")
            s.required = value.toLower() == "yes" || value == "1" || value.toLower() == "true";
    }
    return s;
}

HistorySettings ReadHistorySettings() {
    QFile f(HistorySettingsPath());
    if (!f.open(QIODevice::ReadOnly)) return HistorySettings();
    return ParseHistorySettings(f.readAll());
}

RecordOutcome RecordRun(const RunRecord& record) {
    RecordOutcome outcome;
    const HistorySettings settings = ReadHistorySettings();
    auto store = OpenSqliteStore(LocalHistoryPath());
    QString error;
    outcome.stored = store->open(&error) && store->write(record, &error);
    if (outcome.stored) {
        store.reset();
        // The line's server gets it now if it can; whatever it does not get waits in the
        // station's file for the next run or --history-sync.
        const ForwardOutcome sent = ForwardToServer(settings.server);
        if (!sent.problem.isEmpty())
            std::fprintf(stderr, "keldrin: %d records wait for the history server: %s\n",
                         sent.pending, sent.problem.toLocal8Bit().constData());
        return outcome;
    }
    outcome.problem = error;
    outcome.failsRun = settings.required;
    const QString line = QStringLiteral("the record of the run %1 was not stored in %2: %3")
                             .arg(record.uuid, LocalHistoryPath(), error);
    std::fprintf(stderr, "keldrin: %s\n", line.toLocal8Bit().constData());
    reportEscapedError(EHistoryError(line.toStdString()), "RecordRun");
    return outcome;
}

bool SerialPassedBefore(const QString& serial) {
    if (serial.isEmpty()) return false;
    auto store = OpenSqliteStore(LocalHistoryPath());
    QString error;
    return store->open(&error) && store->passedBefore(serial, &error);
}

}  // namespace keldrin::history

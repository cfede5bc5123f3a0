#include "history/YieldFigures.h"

#include <QHash>
#include <QMap>
#include <algorithm>

namespace keldrin::history {

QList<DayYield> YieldPerDay(const QList<RunRecord>& records) {
    struct Board {
        QDateTime first, last;
        bool firstPassed = false, lastPassed = false;
    };
    QMap<QDate, DayYield> days;
    QHash<QString, Board> boards;
    int anonymous = 0;
    for (const RunRecord& r : records) {
        const QDate day = r.started.date();
        DayYield& d = days[day];
        d.day = day;
        ++d.runs;
        const bool passed = r.verdict == QLatin1String(VerdictPassed);
        const QString key =
            r.serial.isEmpty() ? QStringLiteral("\x01%1").arg(anonymous++) : r.serial;
        auto it = boards.find(key);
        if (it == boards.end()) {
            boards.insert(key, {r.started, r.started, passed, passed});
            continue;
        }
        if (r.started < it->first) {
            it->first = r.started;
            it->firstPassed = passed;
        }
        if (r.started >= it->last) {
            it->last = r.started;
            it->lastPassed = passed;
        }
    }
    for (const Board& b : boards) {
        DayYield& d = days[b.first.date()];
        ++d.boards;
        d.firstPassed += b.firstPassed;
        d.finallyPassed += b.lastPassed;
    }
    return days.values();
}

QList<FailingRow> FailingRowPareto(const QList<RunRecord>& records) {
    QHash<QString, int> counts;
    for (const RunRecord& r : records)
        for (const RecordedRow& row : r.rows)
            if (!row.status.isEmpty() && row.status != QLatin1String("OK") &&
                row.status != QLatin1String("Sent"))
                ++counts[row.name];
    QList<FailingRow> out;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) out.append({it.key(), it.value()});
    std::sort(out.begin(), out.end(), [](const FailingRow& a, const FailingRow& b) {
        return a.count != b.count ? a.count > b.count : a.name < b.name;
    });
    return out;
}

}  // namespace keldrin::history

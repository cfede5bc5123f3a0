// First-pass and final yield per day, and the Pareto of failing rows.

#include <gtest/gtest.h>

#include "HistoryKit.h"
#include "history/YieldFigures.h"

using namespace keldrin;
using namespace keldrin::history;

namespace {

RunRecord at(const char* serial, const QDateTime& when, const char* verdict) {
    RunRecord r = testkit::sampleRecord(QString::fromLatin1(serial), 0, verdict);
    r.started = when;
    return r;
}

}  // namespace

TEST(Yield, ABoardCountsOnTheDayOfItsFirstRun) {
    const QDate monday(2026, 12, 7);
    const auto t = [&](int day, int hour) {
        return QDateTime(monday.addDays(day), QTime(hour, 0));
    };
    // Records in any order: the figures must not depend on it.
    const QList<RunRecord> records{
        at("A", t(0, 9), VerdictPassed),                                     // first pass
        at("B", t(0, 11), VerdictPassed), at("B", t(0, 10), VerdictFailed),  // fixed
        at("C", t(0, 12), VerdictFailed), at("C", t(1, 8), VerdictPassed),   // fixed next day
        at("D", t(1, 9), VerdictPassed),  at("D", t(1, 10), VerdictFailed),  // broke on retest
        at("", t(1, 11), VerdictFailed),  at("", t(1, 12), VerdictPassed),   // two boards
    };
    const QList<DayYield> days = YieldPerDay(records);
    ASSERT_EQ(days.size(), 2);
    struct Want {
        int runs, boards, firstPassed, finallyPassed;
    };
    const Want want[] = {{4, 3, 1, 3}, {5, 3, 2, 1}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(days.at(i).day, monday.addDays(i));
        EXPECT_EQ(days.at(i).runs, want[i].runs) << i;
        EXPECT_EQ(days.at(i).boards, want[i].boards) << i;
        EXPECT_EQ(days.at(i).firstPassed, want[i].firstPassed) << i;
        EXPECT_EQ(days.at(i).finallyPassed, want[i].finallyPassed) << i;
    }
    EXPECT_DOUBLE_EQ(days.at(0).firstPassYield(), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(days.at(0).finalYield(), 1.0);
    EXPECT_TRUE(YieldPerDay({}).isEmpty());
}

TEST(Yield, TheParetoCountsFailingRowsMostFirst) {
    QList<RunRecord> records;
    const QList<QStringList> statuses{{"OK", "RxNAck", ""},
                                      {"OK", "Communication Error", ""},
                                      {"Wrong Answer - Error", "OK", "Doing..."},
                                      {"OK", "Sent", "OK"}};
    for (const QStringList& s : statuses) {
        RunRecord r = testkit::sampleRecord(QStringLiteral("X"), 3, VerdictFailed);
        for (int i = 0; i < 3; ++i) r.rows[i].status = s.at(i);
        records.append(r);
    }
    const QList<FailingRow> pareto = FailingRowPareto(records);
    ASSERT_EQ(pareto.size(), 3);
    EXPECT_EQ(pareto.at(0).name, "row 2");
    EXPECT_EQ(pareto.at(0).count, 2);
    EXPECT_EQ(pareto.at(1).name, "row 1");
    EXPECT_EQ(pareto.at(2).name, "row 3");
    EXPECT_EQ(pareto.at(2).count, 1);
}

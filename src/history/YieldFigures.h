#pragma once

// The figures a production line is judged by, from the records of a time span: per day the
// number of runs, the first-pass yield (boards whose first run passed) and the final yield
// (boards whose last run passed), and the rows that failed most (a Pareto).

#include <QDate>
#include <QList>
#include <QString>

#include "history/RunRecord.h"

namespace keldrin::history {

struct DayYield {
    QDate day;  // local date of the runs' start
    int runs = 0;
    int boards = 0;         // boards first seen that day
    int firstPassed = 0;    // of those, whose first run passed
    int finallyPassed = 0;  // of those, whose last run (in the span) passed
    double firstPassYield() const { return boards ? double(firstPassed) / boards : 0.0; }
    double finalYield() const { return boards ? double(finallyPassed) / boards : 0.0; }
};

// A board is its serial number; a run without one is a board of its own. Records in any order.
QList<DayYield> YieldPerDay(const QList<RunRecord>& records);

struct FailingRow {
    QString name;
    int count = 0;
};

// How often each row name failed (a Status other than "OK", "Sent" or empty), most first; ties
// by name.
QList<FailingRow> FailingRowPareto(const QList<RunRecord>& records);

}  // namespace keldrin::history

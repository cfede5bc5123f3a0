#pragma once

// The record of a finished "Program" run, made from the run's own state: the table's rows as
// the run left them, the runner's checksums and second sends, the project and its files, the
// port. The history stores it; the runner never learns how.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "history/RunRecord.h"

namespace keldrin {

class CommandTable;
class Runner;

struct FinishedRun {
    const CommandTable* table = nullptr;
    const Runner* runner = nullptr;
    QString projectFile;
    QString projectFolder;
    int com = 0;
    QString device;         // the port's device; looked up in the port map when empty
    QDateTime started;      // when "Program" was pressed
    bool ranTable = false;  // the port opened and the table ran
    bool passed = false;
    int exitStatus = 0;
    QByteArray summary;
    QString serial;
    bool retest = false;
};

history::RunRecord RecordOfRun(const FinishedRun& run);

// The verdict word of a run that ended with this summary.
QString VerdictOfRun(bool ranTable, bool passed, const QByteArray& summary);

}  // namespace keldrin

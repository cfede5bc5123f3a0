#pragma once

// What the rest of the program asks of the history: store a finished run's record, tell
// whether a serial number passed before. The local database takes every record; the settings
// file of the history says whether a record that cannot be stored fails the run.

#include <QString>

#include "history/RunRecord.h"

namespace keldrin::history {

// Keldrin-history.conf in the files folder: "key = value" lines, "#" starts a comment.
//   server = <libpq connection string>   forward records to this PostgreSQL server
//   required = yes                        a run whose record cannot be stored fails
struct HistorySettings {
    QString server;
    bool required = false;
};
QString HistorySettingsPath();
HistorySettings ParseHistorySettings(const QByteArray& text);
HistorySettings ReadHistorySettings();

struct RecordOutcome {
    bool stored = false;
    bool failsRun = false;  // not stored, and the settings require it
    QString problem;        // why it was not stored
};

// Stores a finished run's record in the local database. A record that cannot be stored is said
// on standard error and in the error log; it fails the run only when the settings require it.
RecordOutcome RecordRun(const RunRecord& record);

// Whether a run of this serial number passed before (false when the history cannot be read).
bool SerialPassedBefore(const QString& serial);

}  // namespace keldrin::history

#pragma once

// One run as the history keeps it: who ran what on which board and port, every row's outcome
// and the verdict. Built from the run's own state when it ends, never from its summary file.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace keldrin::history {

struct RecordedRow {
    int number = 0;
    QString name;
    QString type;
    QString status;
    bool resent = false;  // the row was sent a second time
    QString realTime;     // the Real-Time cell: elapsed whole seconds
};

struct RecordedFile {
    int row = 0;   // the row that used it
    QString role;  // "firmware" or "checksum"
    QString path;
    QString sha256;  // hex; empty when the file could not be read
};

// The verdict words as stored and printed.
inline const char* const VerdictPassed = "passed";
inline const char* const VerdictFailed = "failed";
inline const char* const VerdictStopped = "stopped";
inline const char* const VerdictNotStarted = "could not start";

struct RunRecord {
    QString uuid;       // without braces
    QDateTime started;  // local time with its offset
    QDateTime ended;
    QString version;
    QString host;
    QString user;
    int com = 0;
    QString device;     // /dev/ttyUSB0
    QString byIdPath;   // /dev/serial/by-id/..., when the system has one
    QString usbSerial;  // the adapter's USB serial number, when it has one
    QString project;
    QString projectSha256;
    QList<RecordedFile> files;
    QString serial;       // the board's serial number; empty when not known
    bool retest = false;  // that serial number passed before
    QList<RecordedRow> rows;
    QString expectedChecksum;
    QString reportedChecksum;
    QByteArray summary;  // the run summary's three lines as written
    QString verdict;
    int exitStatus = 0;
};

// A fresh UUID (no braces).
QString NewRunId();
// The SHA-256 of a file's content in lower-case hex; empty when it cannot be read.
QString FileSha256(const QString& path);
// A time as ISO 8601 with milliseconds and the local offset ("2026-05-04T10:11:12.345+02:00").
QString TimeText(const QDateTime& time);
// Back from that text (any offset); invalid for anything else.
QDateTime TimeFromText(const QString& text);

// The record as one JSON object (indented), the form of --report and --history --format json.
QByteArray RecordJson(const RunRecord& record);
// Several records as a JSON array.
QByteArray RecordsJson(const QList<RunRecord>& records);
// The record back from its JSON object; false for anything that is not one.
bool RecordFromJson(const QByteArray& json, RunRecord& record);
// JUnit XML: one test suite for the run, one test case per row; a row that did not pass is a
// failure carrying its Status, a run that could not start an error of its own.
QByteArray RecordJUnit(const RunRecord& record);
// CSV (RFC 4180, a header line first): one line per run.
QByteArray RecordsCsv(const QList<RunRecord>& records);

}  // namespace keldrin::history

#pragma once

// Where run records are kept. The program writes every record to the local database first;
// a line of several PCs also names a server the records are forwarded to. Both sit behind this
// interface, so the runner, the command line and the History page never see SQL.

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

#include "history/RunRecord.h"

namespace keldrin::history {

// What a query keeps; empty fields keep everything.
struct HistoryFilter {
    QDateTime since;               // started at or after
    QDateTime until;               // started before
    QString station;               // host name
    QString project;               // part of the project's path
    QString serial;                // exact
    QString verdict;               // exact
    QString uuid;                  // one run
    int limit = 0;                 // newest first, at most this many; 0: all
    bool withDetails = true;       // rows and files too
    bool unforwardedOnly = false;  // only those the server has not confirmed yet
};

class HistoryStore {
  public:
    virtual ~HistoryStore() = default;
    // Opens the store, creating or migrating its schema; false with `error` set when it cannot.
    virtual bool open(QString* error) = 0;
    // Stores one record whole or not at all. A record whose UUID is stored already is left as
    // it is and counts as written, so sending the same record again is harmless.
    virtual bool write(const RunRecord& record, QString* error) = 0;
    // Records in the filter, newest first.
    virtual QList<RunRecord> runs(const HistoryFilter& filter, QString* error) = 0;
    // Whether a run of this serial number passed before.
    virtual bool passedBefore(const QString& serial, QString* error) = 0;
    // The UUIDs the store holds among `uuids`.
    virtual QList<QString> known(const QList<QString>& uuids, QString* error) = 0;
    // Notes that the server holds these records, so that they are not sent again.
    virtual bool markForwarded(const QList<QString>& uuids, QString* error) = 0;
};

// The embedded store: an SQLite file.
std::unique_ptr<HistoryStore> OpenSqliteStore(const QString& path);

// The server of a line: a PostgreSQL database named by a libpq connection string. A string
// that holds a password is refused (`error` says so): passwords come from ~/.pgpass or
// PGPASSFILE only. `connectTimeout` bounds the wait for a server that is down.
std::unique_ptr<HistoryStore> OpenServerStore(const QString& connection, int connectTimeout,
                                              QString* error);

// The local database of this station: Keldrin-history.sqlite in the files folder.
QString LocalHistoryPath();

}  // namespace keldrin::history

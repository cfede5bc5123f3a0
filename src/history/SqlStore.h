#pragma once

// The store on a Qt SQL connection: the SQLite file of the station, or a PostgreSQL server.
// Both take the same tables and statements; only opening the connection and starting a write
// differ. Every value goes in as a bound parameter.

#include <QString>
#include <QVariant>

#include "history/HistoryStore.h"

namespace keldrin::history {

enum class SqlBackEnd { Sqlite, Postgres };

class SqlStore : public HistoryStore {
  public:
    // For SQLite `target` is the file; for PostgreSQL a libpq connection string.
    SqlStore(SqlBackEnd backEnd, QString target);
    ~SqlStore() override;
    SqlStore(const SqlStore&) = delete;
    SqlStore& operator=(const SqlStore&) = delete;

    bool open(QString* error) override;
    bool write(const RunRecord& record, QString* error) override;
    QList<RunRecord> runs(const HistoryFilter& filter, QString* error) override;
    bool passedBefore(const QString& serial, QString* error) override;
    QList<QString> known(const QList<QString>& uuids, QString* error) override;
    bool markForwarded(const QList<QString>& uuids, QString* error) override;

    // The schema's version in the file, 0 when there is none yet.
    int schemaVersion();
    // The version this program writes.
    static int currentSchemaVersion();
    // Opens creating the schema only up to `version` (an older program's file, for tests).
    bool openAtVersion(int version, QString* error);

    // Seconds a PostgreSQL connect may take before the server counts as down.
    int connectTimeoutSeconds = 4;

  private:
    bool migrate(int upTo, QString* error);
    bool begin(QString* error);
    QVariant bound(const QVariant& value) const;

    SqlBackEnd backEnd_;
    QString target_;
    QString connection_;
    bool open_ = false;
};

}  // namespace keldrin::history

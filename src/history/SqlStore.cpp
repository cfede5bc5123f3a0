#include "history/SqlStore.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "platform/Seams.h"

namespace keldrin::history {

namespace {

// Each step takes the schema one version further; a file of an older program gets the steps it
// lacks, in order, inside one transaction.
const QList<QStringList>& migrations() {
    static const QList<QStringList> steps{
        // 1: the records.
        {QStringLiteral("CREATE TABLE runs ("
                        " uuid TEXT PRIMARY KEY NOT NULL,"
                        " started TEXT NOT NULL, started_utc TEXT NOT NULL, ended TEXT,"
                        " version TEXT, host TEXT, user_name TEXT,"
                        " com INTEGER, device TEXT, by_id TEXT, usb_serial TEXT,"
                        " project TEXT, project_sha256 TEXT,"
                        " serial TEXT, retest INTEGER NOT NULL DEFAULT 0,"
                        " expected_checksum TEXT, reported_checksum TEXT, summary TEXT,"
                        " verdict TEXT NOT NULL, exit_status INTEGER NOT NULL,"
                        " row_count INTEGER NOT NULL)"),
         QStringLiteral("CREATE TABLE run_rows ("
                        " run_uuid TEXT NOT NULL, number INTEGER NOT NULL,"
                        " name TEXT, type TEXT, status TEXT, resent INTEGER NOT NULL,"
                        " real_time TEXT, PRIMARY KEY (run_uuid, number))"),
         QStringLiteral("CREATE TABLE run_files ("
                        " run_uuid TEXT NOT NULL, row_number INTEGER NOT NULL, role TEXT NOT NULL,"
                        " path TEXT, sha256 TEXT)"),
         QStringLiteral("CREATE INDEX run_files_run ON run_files (run_uuid)")},
        // 2: what the queries look up: serial numbers (retests, --serial) and time spans.
        {QStringLiteral("CREATE INDEX runs_serial ON runs (serial, verdict)"),
         QStringLiteral("CREATE INDEX runs_started ON runs (started_utc)")},
        // 3: which records the line's server has confirmed (used by the station's file only).
        {QStringLiteral("ALTER TABLE runs ADD COLUMN forwarded INTEGER NOT NULL DEFAULT 0"),
         QStringLiteral("CREATE INDEX runs_forwarded ON runs (forwarded)")},
    };
    return steps;
}

QString nextConnectionName() {
    static QAtomicInteger<int> counter;
    return QStringLiteral("keldrin-history-%1").arg(counter.fetchAndAddRelaxed(1));
}

QString utcText(const QDateTime& t) {
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

bool fail(QString* error, const QString& what, const QSqlError& e) {
    if (error) *error = what + QStringLiteral(": ") + e.text();
    return false;
}

bool exec(QSqlQuery& q, QString* error) {
    if (q.exec()) return true;
    return fail(error, QStringLiteral("cannot write to the history database"), q.lastError());
}

}  // namespace

SqlStore::SqlStore(SqlBackEnd backEnd, QString target)
    : backEnd_(backEnd), target_(std::move(target)), connection_(nextConnectionName()) {}

SqlStore::~SqlStore() {
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        if (db.isValid()) db.close();
    }
    if (QSqlDatabase::contains(connection_)) QSqlDatabase::removeDatabase(connection_);
}

int SqlStore::currentSchemaVersion() {
    return int(migrations().size());
}

bool SqlStore::open(QString* error) {
    return openAtVersion(currentSchemaVersion(), error);
}

bool SqlStore::openAtVersion(int version, QString* error) {
    if (open_) return true;
    const bool sqlite = backEnd_ == SqlBackEnd::Sqlite;
    // A connection that failed to open before is tried again, not added twice.
    QSqlDatabase db =
        QSqlDatabase::contains(connection_)
            ? QSqlDatabase::database(connection_, false)
            : QSqlDatabase::addDatabase(
                  sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), connection_);
    if (!db.isValid())
        return fail(error, QStringLiteral("no database driver for the history"), db.lastError());
    if (sqlite) {
        db.setDatabaseName(target_);
        // Eight stations side by side write at once: a writer waits for the lock rather than
        // failing.
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000");
        // A file without any write permission is read-only, also for root (who could write
        // it anyway): the history then reads it and says that it cannot store.
        const QFileInfo file(target_);
        const auto writable =
            QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
        if (file.exists() && !(file.permissions() & writable))
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        db.setConnectOptions(options);
    } else {
        // libpq reads the connection string itself: host, dbname, user, sslmode, and the
        // password from ~/.pgpass or PGPASSFILE.
        // The driver hands its connect options to libpq as they are, so the whole connection
        // string goes there; ";" would separate options, and a libpq string has none.
        db.setConnectOptions(target_ +
                             QStringLiteral(" connect_timeout=%1").arg(connectTimeoutSeconds));
    }
    if (!db.open())
        return fail(error, QStringLiteral("cannot open the history database %1").arg(target_),
                    db.lastError());
    open_ = true;
    if (sqlite) {
        QSqlQuery q(db);
        // WAL lets readers go on beside the one writer, and a killed writer leaves the file whole.
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // NORMAL: a commit does not wait for the disk; a killed program loses nothing (the log
        // is in the system's cache), and the close that ends a program's use of the file folds
        // the log in and waits for the disk. Only a power cut before that may lose the last
        // record, never the file. (Keeping the log past the close instead made every later
        // open read all of it: slower with each run.)
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        q.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    }
    return migrate(version, error);
}

int SqlStore::schemaVersion() {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.tables().contains(QStringLiteral("keldrin_schema"))) return 0;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT version FROM keldrin_schema")) || !q.next()) return 0;
    return q.value(0).toInt();
}

bool SqlStore::begin(QString* error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    // SQLite: take the write lock at once, so that two writers never both hold a read snapshot
    // that neither may turn into a write.
    const QString statement = backEnd_ == SqlBackEnd::Sqlite ? QStringLiteral("BEGIN IMMEDIATE")
                                                             : QStringLiteral("BEGIN");
    if (q.exec(statement)) return true;
    return fail(error, QStringLiteral("cannot write to the history database"), q.lastError());
}

bool SqlStore::migrate(int upTo, QString* error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    // Nothing to do is the common case, and needs no write lock: a read-only file still reads.
    if (db.tables().contains(QStringLiteral("keldrin_schema")) && schemaVersion() >= upTo)
        return true;
    if (!begin(error)) return false;
    QSqlQuery q(db);
    auto rollback = [&](const QString& what) {
        const QSqlError e = q.lastError();
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return fail(error, what, e);
    };
    if (backEnd_ == SqlBackEnd::Postgres) {
        // Stations starting together: one creates the tables, the others wait for it.
        if (!q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(4711025)")))
            return rollback(QStringLiteral("cannot lock the history schema"));
    }
    if (!q.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS keldrin_schema (version INTEGER NOT NULL)")))
        return rollback(QStringLiteral("cannot create the history schema"));
    int version = 0;
    bool hadRow = false;
    if (q.exec(QStringLiteral("SELECT version FROM keldrin_schema")) && q.next()) {
        version = q.value(0).toInt();
        hadRow = true;
    }
    const int start = version;
    for (; version < upTo && version < currentSchemaVersion(); ++version)
        for (const QString& statement : migrations().at(version))
            if (!q.exec(statement))
                return rollback(QStringLiteral("cannot migrate the history database to version %1")
                                    .arg(version + 1));
    if (version != start || !hadRow) {
        q.prepare(hadRow ? QStringLiteral("UPDATE keldrin_schema SET version = ?")
                         : QStringLiteral("INSERT INTO keldrin_schema (version) VALUES (?)"));
        q.addBindValue(version);
        if (!q.exec()) return rollback(QStringLiteral("cannot record the history schema version"));
    }
    if (!QSqlQuery(db).exec(QStringLiteral("COMMIT")))
        return rollback(QStringLiteral("cannot create the history schema"));
    return true;
}

QVariant SqlStore::bound(const QVariant& value) const {
    // PostgreSQL's text cannot hold a NUL character: on the server it becomes U+FFFD, so that
    // such a record still arrives (and does not hold up every record after it). The station's
    // file keeps it exactly.
    if (backEnd_ != SqlBackEnd::Postgres || value.typeId() != QMetaType::QString) return value;
    QString text = value.toString();
    if (!text.contains(QChar(0))) return value;
    return text.replace(QChar(0), QChar(0xFFFD));
}

bool SqlStore::write(const RunRecord& r, QString* error) {
    if (!open_ && !open(error)) return false;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!begin(error)) return false;
    QSqlQuery q(db);
    auto rollback = [&](QString* e) {
        const bool ok = exec(q, e);
        if (!ok) QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return ok;
    };
    q.prepare(QStringLiteral(
        "INSERT INTO runs (uuid, started, started_utc, ended, version, host, user_name, com,"
        " device, by_id, usb_serial, project, project_sha256, serial, retest, expected_checksum,"
        " reported_checksum, summary, verdict, exit_status, row_count)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
        " ON CONFLICT (uuid) DO NOTHING"));
    for (const QVariant& v : QVariantList{r.uuid,
                                          TimeText(r.started),
                                          utcText(r.started),
                                          TimeText(r.ended),
                                          r.version,
                                          r.host,
                                          r.user,
                                          r.com,
                                          r.device,
                                          r.byIdPath,
                                          r.usbSerial,
                                          r.project,
                                          r.projectSha256,
                                          r.serial,
                                          int(r.retest),
                                          r.expectedChecksum,
                                          r.reportedChecksum,
                                          QString::fromLatin1(r.summary),
                                          r.verdict,
                                          r.exitStatus,
                                          int(r.rows.size())})
        q.addBindValue(bound(v));
    if (!rollback(error)) return false;
    if (q.numRowsAffected() == 0) {
        // Stored before (a record sent again): the first copy stays.
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return true;
    }
    q.prepare(
        QStringLiteral("INSERT INTO run_rows (run_uuid, number, name, type, status, resent,"
                       " real_time) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (const RecordedRow& row : r.rows) {
        for (const QVariant& v : QVariantList{r.uuid, row.number, row.name, row.type, row.status,
                                              int(row.resent), row.realTime})
            q.addBindValue(bound(v));
        if (!rollback(error)) return false;
    }
    q.prepare(QStringLiteral(
        "INSERT INTO run_files (run_uuid, row_number, role, path, sha256) VALUES (?, ?, ?, ?, ?)"));
    for (const RecordedFile& f : r.files) {
        for (const QVariant& v : QVariantList{r.uuid, f.row, f.role, f.path, f.sha256})
            q.addBindValue(bound(v));
        if (!rollback(error)) return false;
    }
    QSqlQuery commit(db);
    if (!commit.exec(QStringLiteral("COMMIT"))) {
        const QSqlError e = commit.lastError();
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return fail(error, QStringLiteral("cannot write to the history database"), e);
    }
    return true;
}

QList<RunRecord> SqlStore::runs(const HistoryFilter& f, QString* error) {
    QList<RunRecord> out;
    if (!open_ && !open(error)) return out;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QString sql = QStringLiteral(
        "SELECT uuid, started, ended, version, host, user_name, com, device, by_id, usb_serial,"
        " project, project_sha256, serial, retest, expected_checksum, reported_checksum, summary,"
        " verdict, exit_status FROM runs WHERE 1 = 1");
    QVariantList values;
    if (f.since.isValid()) {
        sql += QStringLiteral(" AND started_utc >= ?");
        values << utcText(f.since);
    }
    if (f.until.isValid()) {
        sql += QStringLiteral(" AND started_utc < ?");
        values << utcText(f.until);
    }
    if (!f.station.isEmpty()) {
        sql += QStringLiteral(" AND host = ?");
        values << f.station;
    }
    if (!f.project.isEmpty()) {
        // A part of the path, taken literally: no character of it is a pattern.
        sql += QStringLiteral(" AND instr(project, ?) > 0");
        if (backEnd_ == SqlBackEnd::Postgres)
            sql.replace(QStringLiteral("instr(project, ?)"), QStringLiteral("strpos(project, ?)"));
        values << f.project;
    }
    if (!f.serial.isEmpty()) {
        sql += QStringLiteral(" AND serial = ?");
        values << f.serial;
    }
    if (!f.verdict.isEmpty()) {
        sql += QStringLiteral(" AND verdict = ?");
        values << f.verdict;
    }
    if (!f.uuid.isEmpty()) {
        sql += QStringLiteral(" AND uuid = ?");
        values << f.uuid;
    }
    if (f.unforwardedOnly) sql += QStringLiteral(" AND forwarded = 0");
    sql += QStringLiteral(" ORDER BY started_utc DESC, uuid");
    if (f.limit > 0) sql += QStringLiteral(" LIMIT %1").arg(f.limit);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : values) q.addBindValue(bound(v));
    if (!q.exec()) {
        fail(error, QStringLiteral("cannot read the history database"), q.lastError());
        return out;
    }
    while (q.next()) {
        RunRecord r;
        r.uuid = q.value(0).toString();
        r.started = TimeFromText(q.value(1).toString());
        r.ended = TimeFromText(q.value(2).toString());
        r.version = q.value(3).toString();
        r.host = q.value(4).toString();
        r.user = q.value(5).toString();
        r.com = q.value(6).toInt();
        r.device = q.value(7).toString();
        r.byIdPath = q.value(8).toString();
        r.usbSerial = q.value(9).toString();
        r.project = q.value(10).toString();
        r.projectSha256 = q.value(11).toString();
        r.serial = q.value(12).toString();
        r.retest = q.value(13).toInt() != 0;
        r.expectedChecksum = q.value(14).toString();
        r.reportedChecksum = q.value(15).toString();
        r.summary = q.value(16).toString().toLatin1();
        r.verdict = q.value(17).toString();
        r.exitStatus = q.value(18).toInt();
        out.append(r);
    }
    if (!f.withDetails) return out;
    QSqlQuery rows(db), files(db);
    rows.prepare(
        QStringLiteral("SELECT number, name, type, status, resent, real_time FROM run_rows"
                       " WHERE run_uuid = ? ORDER BY number"));
    files.prepare(
        QStringLiteral("SELECT row_number, role, path, sha256 FROM run_files"
                       " WHERE run_uuid = ? ORDER BY row_number, role"));
    for (RunRecord& r : out) {
        rows.addBindValue(r.uuid);
        if (rows.exec())
            while (rows.next())
                r.rows.append({rows.value(0).toInt(), rows.value(1).toString(),
                               rows.value(2).toString(), rows.value(3).toString(),
                               rows.value(4).toInt() != 0, rows.value(5).toString()});
        files.addBindValue(r.uuid);
        if (files.exec())
            while (files.next())
                r.files.append({files.value(0).toInt(), files.value(1).toString(),
                                files.value(2).toString(), files.value(3).toString()});
    }
    return out;
}

bool SqlStore::passedBefore(const QString& serial, QString* error) {
    if (serial.isEmpty()) return false;
    if (!open_ && !open(error)) return false;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("SELECT 1 FROM runs WHERE serial = ? AND verdict = ? LIMIT 1"));
    q.addBindValue(serial);
    q.addBindValue(QString::fromLatin1(VerdictPassed));
    if (!q.exec()) {
        fail(error, QStringLiteral("cannot read the history database"), q.lastError());
        return false;
    }
    return q.next();
}

QList<QString> SqlStore::known(const QList<QString>& uuids, QString* error) {
    QList<QString> out;
    if (!open_ && !open(error)) return out;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("SELECT 1 FROM runs WHERE uuid = ?"));
    for (const QString& id : uuids) {
        q.addBindValue(id);
        if (!q.exec()) {
            fail(error, QStringLiteral("cannot read the history database"), q.lastError());
            return out;
        }
        if (q.next()) out.append(id);
    }
    return out;
}

bool SqlStore::markForwarded(const QList<QString>& uuids, QString* error) {
    if (!open_ && !open(error)) return false;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("UPDATE runs SET forwarded = 1 WHERE uuid = ?"));
    for (const QString& id : uuids) {
        q.addBindValue(id);
        if (!exec(q, error)) return false;
    }
    return true;
}

std::unique_ptr<HistoryStore> OpenServerStore(const QString& connection, int connectTimeout,
                                              QString* error) {
    static const QRegularExpression password(QStringLiteral("(^|\\s)password\\s*="));
    if (connection.contains(password)) {
        if (error)
            *error = QStringLiteral(
                "the server's connection string holds a password; put it "
                "into ~/.pgpass or the file PGPASSFILE names instead");
        return nullptr;
    }
    auto store = std::make_unique<SqlStore>(SqlBackEnd::Postgres, connection);
    store->connectTimeoutSeconds = connectTimeout;
    return store;
}

std::unique_ptr<HistoryStore> OpenSqliteStore(const QString& path) {
    return std::make_unique<SqlStore>(SqlBackEnd::Sqlite, path);
}

QString LocalHistoryPath() {
    return platform::programFolder() + QStringLiteral("/Keldrin-history.sqlite");
}

}  // namespace keldrin::history

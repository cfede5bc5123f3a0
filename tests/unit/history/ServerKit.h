// The PostgreSQL server of the history tests.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUuid>

namespace keldrin::testkit {

// Runs one statement on the server's own database.
inline bool serverExec(const QString& connection, const QString& statement) {
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "server-admin");
        db.setConnectOptions(connection);
        if (db.open()) {
            ok = QSqlQuery(db).exec(statement);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase("server-admin");
    return ok;
}

// A database of its own on the test server for one test (CTest runs tests side by side), and
// its connection string; empty when there is no server. Dropped again by `dropServerDatabase`.
inline QString freshServerDatabase(QString* name) {
    const QString base = qEnvironmentVariable("KELDRIN_TEST_PG");
    if (base.isEmpty()) return QString();
    *name = "keldrin_" + QUuid::createUuid().toString(QUuid::Id128);
    if (!serverExec(base, "CREATE DATABASE " + *name)) return QString();
    // A later keyword of a libpq string wins over an earlier one.
    return base + " dbname=" + *name;
}
inline void dropServerDatabase(const QString& name) {
    if (!name.isEmpty())
        serverExec(qEnvironmentVariable("KELDRIN_TEST_PG"), "DROP DATABASE IF EXISTS " + name);
}

// The number of records the server holds with this UUID (-1: cannot be asked).
inline int serverCount(const QString& connection, const QString& uuid) {
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "count-server");
        db.setConnectOptions(connection);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare("SELECT count(*) FROM runs WHERE uuid = ?");
            q.addBindValue(uuid);
            if (q.exec() && q.next()) count = q.value(0).toInt();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase("count-server");
    return count;
}

}  // namespace keldrin::testkit

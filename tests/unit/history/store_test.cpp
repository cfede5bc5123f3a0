// The store on an SQLite file: what goes in comes back, a record sent twice is kept once, an
// older file is migrated, a read-only file is refused with a reason.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "HistoryKit.h"
#include "ServerKit.h"
#include "history/HistoryStore.h"
#include "history/SqlStore.h"

using namespace keldrin;
using namespace keldrin::history;

namespace {

class HistoryFile : public ::testing::Test {
  protected:
    void SetUp() override {
        testkit::needCoreApp();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("Keldrin-history.sqlite");
    }
    QTemporaryDir dir;
    QString path;
};

// The same cases on the station's file and on a PostgreSQL server: the throwaway cluster that
// scripts/pg-test-cluster.sh starts, named by KELDRIN_TEST_PG (scripts/test.sh and CI set it).
class BothBackEnds : public ::testing::TestWithParam<SqlBackEnd> {
  protected:
    void SetUp() override {
        testkit::needCoreApp();
        ASSERT_TRUE(dir.isValid());
        if (GetParam() == SqlBackEnd::Postgres) {
            if (qEnvironmentVariable("KELDRIN_TEST_PG").isEmpty())
                GTEST_SKIP() << "KELDRIN_TEST_PG names no server";
            server = testkit::freshServerDatabase(&database);
            ASSERT_FALSE(server.isEmpty());
        }
    }
    void TearDown() override { testkit::dropServerDatabase(database); }
    std::unique_ptr<HistoryStore> make() {
        if (GetParam() == SqlBackEnd::Sqlite)
            return OpenSqliteStore(dir.filePath("Keldrin-history.sqlite"));
        QString error;
        auto store = OpenServerStore(server, 4, &error);
        EXPECT_TRUE(store) << error.toStdString();
        return store;
    }
    QTemporaryDir dir;
    QString server;
    QString database;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(History, BothBackEnds,
                         ::testing::Values(SqlBackEnd::Sqlite, SqlBackEnd::Postgres),
                         [](const auto& info) {
                             return info.param == SqlBackEnd::Sqlite ? "Sqlite" : "Postgres";
                         });

TEST_P(BothBackEnds, WhatGoesInComesBackWhateverBytesItHolds) {
    const QStringList serials{QStringLiteral("SN-0001"), QStringLiteral("'; DROP TABLE runs; --"),
                              QStringLiteral("a\"b\\c\nd"), QStringLiteral("Ü€\u0001"),
                              QString(QChar(0)) + QStringLiteral("x")};
    QList<RunRecord> written;
    {
        auto store = make();
        QString error;
        ASSERT_TRUE(store->open(&error)) << error.toStdString();
        for (const QString& s : serials) {
            written.append(testkit::sampleRecord(s, 4));
            ASSERT_TRUE(store->write(written.last(), &error)) << error.toStdString();
        }
    }
    auto store = make();
    QString error;
    for (RunRecord w : written) {
        // The server's text has no NUL; it stands there as U+FFFD.
        if (GetParam() == SqlBackEnd::Postgres) w.serial.replace(QChar(0), QChar(0xFFFD));
        HistoryFilter f;
        f.serial = w.serial;
        const QList<RunRecord> got = store->runs(f, &error);
        ASSERT_EQ(got.size(), 1) << w.serial.toStdString() << error.toStdString();
        const RunRecord& r = got.first();
        EXPECT_EQ(r.uuid, w.uuid);
        EXPECT_EQ(r.serial, w.serial);
        EXPECT_EQ(r.project, w.project);
        EXPECT_EQ(r.started, w.started);
        EXPECT_EQ(r.summary, w.summary);
        ASSERT_EQ(r.rows.size(), 4);
        EXPECT_TRUE(r.rows.at(1).resent);
        EXPECT_FALSE(r.rows.at(0).resent);
        ASSERT_EQ(r.files.size(), 1);
        EXPECT_EQ(r.files.at(0).path, w.files.at(0).path);
        EXPECT_TRUE(store->passedBefore(w.serial, &error));
    }
    EXPECT_EQ(store->runs(HistoryFilter(), &error).size(), serials.size());
    EXPECT_FALSE(store->passedBefore(QStringLiteral("SN-0002"), &error));
}

TEST_P(BothBackEnds, TheSameRecordTwiceIsStoredOnce) {
    auto store = make();
    QString error;
    const RunRecord r = testkit::sampleRecord(QStringLiteral("SN1"), 5);
    ASSERT_TRUE(store->write(r, &error)) << error.toStdString();
    RunRecord again = r;
    again.verdict = QString::fromLatin1(VerdictFailed);  // a second copy never replaces the first
    ASSERT_TRUE(store->write(again, &error)) << error.toStdString();
    const QList<RunRecord> got = store->runs(HistoryFilter(), &error);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got.first().verdict, VerdictPassed);
    EXPECT_EQ(got.first().rows.size(), 5);
    EXPECT_EQ(store->known({r.uuid, NewRunId()}, &error), QList<QString>{r.uuid});
}

TEST_P(BothBackEnds, FiltersKeepWhatTheyName) {
    auto store = make();
    QString error;
    RunRecord old = testkit::sampleRecord(QStringLiteral("A"));
    old.started = QDateTime(QDate(2026, 1, 10), QTime(8, 0), Qt::UTC);
    RunRecord failed = testkit::sampleRecord(QStringLiteral("B"), 3, VerdictFailed);
    failed.host = QStringLiteral("station-2");
    failed.project = QStringLiteral("/line/100%_board.cmd");
    RunRecord recent = testkit::sampleRecord(QStringLiteral("A"));
    for (const RunRecord& r : {old, failed, recent}) ASSERT_TRUE(store->write(r, &error));
    const auto uuids = [&](const HistoryFilter& f) {
        QStringList out;
        for (const RunRecord& r : store->runs(f, &error)) out << r.uuid;
        return out;
    };
    HistoryFilter since;
    since.since = QDateTime(QDate(2026, 2, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(uuids(since).size(), 2);
    HistoryFilter until;
    until.until = since.since;
    EXPECT_EQ(uuids(until), QStringList{old.uuid});
    HistoryFilter serial;
    serial.serial = QStringLiteral("A");
    EXPECT_EQ(uuids(serial), (QStringList{recent.uuid, old.uuid}));  // newest first
    HistoryFilter station;
    station.station = QStringLiteral("station-2");
    EXPECT_EQ(uuids(station), QStringList{failed.uuid});
    HistoryFilter verdict;
    verdict.verdict = QString::fromLatin1(VerdictFailed);
    EXPECT_EQ(uuids(verdict), QStringList{failed.uuid});
    // "%" and "_" are characters of the name, not patterns.
    HistoryFilter project;
    project.project = QStringLiteral("100%_");
    EXPECT_EQ(uuids(project), QStringList{failed.uuid});
    project.project = QStringLiteral("1%0");
    EXPECT_TRUE(uuids(project).isEmpty());
}

TEST_F(HistoryFile, AFileOfAnOlderVersionIsMigrated) {
    const RunRecord r = testkit::sampleRecord(QStringLiteral("SN-old"));
    {
        SqlStore old(SqlBackEnd::Sqlite, path);
        QString error;
        ASSERT_TRUE(old.openAtVersion(1, &error)) << error.toStdString();
        EXPECT_EQ(old.schemaVersion(), 1);
        ASSERT_TRUE(old.write(r, &error)) << error.toStdString();
    }
    SqlStore store(SqlBackEnd::Sqlite, path);
    QString error;
    ASSERT_TRUE(store.open(&error)) << error.toStdString();
    EXPECT_EQ(store.schemaVersion(), SqlStore::currentSchemaVersion());
    EXPECT_GT(SqlStore::currentSchemaVersion(), 1);
    EXPECT_TRUE(store.passedBefore(QStringLiteral("SN-old"), &error));
    // The migration's own step is there: the serial number is looked up by its index.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "migration-check");
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("EXPLAIN QUERY PLAN SELECT 1 FROM runs WHERE serial = 'x'"));
        ASSERT_TRUE(q.next());
        EXPECT_TRUE(q.value(3).toString().contains("runs_serial"))
            << q.value(3).toString().toStdString();
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("migration-check");
}

TEST_F(HistoryFile, AReadOnlyFileIsReadButNotWritten) {
    const RunRecord first = testkit::sampleRecord(QStringLiteral("SN1"));
    {
        auto store = OpenSqliteStore(path);
        QString error;
        ASSERT_TRUE(store->write(first, &error)) << error.toStdString();
    }
    ASSERT_EQ(chmod(path.toLocal8Bit().constData(), 0444), 0);
    auto store = OpenSqliteStore(path);
    QString error;
    const bool opened = store->open(&error);
    if (opened) {
        EXPECT_EQ(store->runs(HistoryFilter(), &error).size(), 1);
        EXPECT_FALSE(store->write(testkit::sampleRecord(QStringLiteral("SN2")), &error));
    }
    EXPECT_FALSE(error.isEmpty());
    chmod(path.toLocal8Bit().constData(), 0644);
    auto after = OpenSqliteStore(path);
    EXPECT_EQ(after->runs(HistoryFilter(), &error).size(), 1);
}

TEST_F(HistoryFile, AFolderThatCannotHoldTheFileIsSaid) {
    auto store = OpenSqliteStore(dir.filePath("no/such/folder/Keldrin-history.sqlite"));
    QString error;
    EXPECT_FALSE(store->open(&error));
    EXPECT_FALSE(store->write(testkit::sampleRecord(QStringLiteral("SN1")), &error));
    EXPECT_TRUE(error.contains("history database")) << error.toStdString();
}

// The forwarder between the station's file and the line's PostgreSQL server (KELDRIN_TEST_PG).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "HistoryKit.h"
#include "ServerKit.h"
#include "history/Forwarder.h"
#include "history/HistoryStore.h"

using namespace keldrin;
using namespace keldrin::history;

namespace {

class Forwarding : public ::testing::Test {
  protected:
    void SetUp() override {
        testkit::needCoreApp();
        ASSERT_TRUE(dir.isValid());
        local = OpenSqliteStore(dir.filePath("Keldrin-history.sqlite"));
        if (qEnvironmentVariable("KELDRIN_TEST_PG").isEmpty())
            GTEST_SKIP() << "KELDRIN_TEST_PG names no server";
        connection = testkit::freshServerDatabase(&database);
        ASSERT_FALSE(connection.isEmpty());
    }
    void TearDown() override {
        local.reset();
        testkit::dropServerDatabase(database);
    }
    std::unique_ptr<HistoryStore> server(const QString& c = QString()) {
        QString error;
        auto s = OpenServerStore(c.isEmpty() ? connection : c, 3, &error);
        EXPECT_TRUE(s) << error.toStdString();
        return s;
    }
    QTemporaryDir dir;
    std::unique_ptr<HistoryStore> local;
    QString connection, database;
};

}  // namespace

TEST_F(Forwarding, RecordsGoOnceEvenWhenAConfirmationIsLost) {
    QString error;
    QList<RunRecord> written;
    for (int i = 0; i < 3; ++i) {
        written.append(testkit::sampleRecord(QStringLiteral("SN%1").arg(i), 4));
        ASSERT_TRUE(local->write(written.last(), &error)) << error.toStdString();
    }
    auto s = server();
    ForwardOutcome o = ForwardRecords(*local, *s);
    EXPECT_TRUE(o.problem.isEmpty()) << o.problem.toStdString();
    EXPECT_EQ(o.sent, 3);
    EXPECT_EQ(o.pending, 0);
    // Nothing is sent twice once confirmed.
    o = ForwardRecords(*local, *s);
    EXPECT_EQ(o.sent, 0);
    // A confirmation lost (the station killed between the server's commit and its own mark):
    // the record waits again, here in a second station file, goes again, and the server still
    // holds it once.
    RunRecord resent = written.at(1);
    auto fresh = OpenSqliteStore(dir.filePath("Keldrin-history2.sqlite"));
    ASSERT_TRUE(fresh->write(resent, &error));
    o = ForwardRecords(*fresh, *s);
    EXPECT_EQ(o.sent, 1);
    EXPECT_TRUE(o.problem.isEmpty()) << o.problem.toStdString();
    for (const RunRecord& r : written) EXPECT_EQ(testkit::serverCount(connection, r.uuid), 1);
    const QList<RunRecord> onServer = s->runs(HistoryFilter(), &error);
    ASSERT_EQ(onServer.size(), 3);
    EXPECT_EQ(onServer.last().rows.size(), 4);
}

TEST_F(Forwarding, AServerThatIsNotThereKeepsTheRecordsWaitingAndCostsLittle) {
    QString error;
    ASSERT_TRUE(local->write(testkit::sampleRecord(QStringLiteral("SN1")), &error));
    // A socket folder where no server listens.
    auto down = server(QStringLiteral("host=%1 dbname=x").arg(dir.path()));
    QElapsedTimer clock;
    clock.start();
    const ForwardOutcome o = ForwardRecords(*local, *down);
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_FALSE(o.problem.isEmpty());
    EXPECT_EQ(o.sent, 0);
    EXPECT_EQ(o.pending, 1);
    // Once the server is there, the waiting record goes.
    auto s = server();
    EXPECT_EQ(ForwardRecords(*local, *s).sent, 1);
}

TEST_F(Forwarding, APasswordInTheConnectionStringIsRefused) {
    QString error;
    EXPECT_FALSE(OpenServerStore(QStringLiteral("host=db user=line password=secret"), 3, &error));
    EXPECT_TRUE(error.contains("~/.pgpass")) << error.toStdString();
}

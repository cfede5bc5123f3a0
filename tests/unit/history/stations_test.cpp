// Several programs on one database file: stations finishing at the same moment, and a program
// killed in the middle of a write.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <random>
#include <string>
#include <vector>

#include "HistoryKit.h"
#include "history/HistoryStore.h"

using namespace keldrin::history;

namespace {

struct Writer {
    pid_t pid = -1;
    int in = -1;   // closing it starts the writes (with --wait)
    int out = -1;  // a line per record written
};

Writer startWriter(const QString& db, int records, int rows, bool wait) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    Writer w;
    w.pid = fork();
    if (w.pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        const std::string path = db.toStdString(), n = std::to_string(records),
                          r = std::to_string(rows);
        execl(HISTORY_WRITER, HISTORY_WRITER, path.c_str(), n.c_str(), r.c_str(),
              wait ? "--wait" : nullptr, nullptr);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    w.in = in[1];
    w.out = out[0];
    if (!wait) {
        close(w.in);
        w.in = -1;
    }
    return w;
}

int waitExit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the writer's output until it has reported `n` records (or has ended).
bool readUntil(int fd, int n) {
    std::string text;
    char buf[256];
    int lines = 0;
    while (lines < n) {
        const ssize_t got = read(fd, buf, sizeof buf);
        if (got <= 0) return false;
        for (ssize_t i = 0; i < got; ++i) lines += buf[i] == '\n';
    }
    return true;
}

class HistoryStations : public ::testing::Test {
  protected:
    void SetUp() override {
        keldrin::testkit::needCoreApp();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("Keldrin-history.sqlite");
        // The schema exists before the writers start, as on a line that has run before; the
        // first start's creation is covered by the writers racing below too.
    }
    // A direct look at the file, past the store.
    struct Look {
        QString integrity;
        int runs = 0;
        int incomplete = 0;  // runs whose rows are not all there
        QSet<QString> uuids;
    };
    Look look() {
        Look l;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "look");
            db.setDatabaseName(path);
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec("PRAGMA integrity_check"));
            if (q.next()) l.integrity = q.value(0).toString();
            EXPECT_TRUE(
                q.exec("SELECT uuid, row_count, (SELECT count(*) FROM run_rows WHERE "
                       "run_uuid = runs.uuid), (SELECT count(*) FROM run_files WHERE "
                       "run_uuid = runs.uuid) FROM runs"));
            while (q.next()) {
                ++l.runs;
                l.uuids.insert(q.value(0).toString());
                if (q.value(1).toInt() != q.value(2).toInt() || q.value(3).toInt() != 1)
                    ++l.incomplete;
            }
            EXPECT_TRUE(
                q.exec("SELECT count(*) FROM run_rows WHERE run_uuid NOT IN "
                       "(SELECT uuid FROM runs)"));
            if (q.next()) l.incomplete += q.value(0).toInt();
            db.close();
        }
        QSqlDatabase::removeDatabase("look");
        return l;
    }
    QTemporaryDir dir;
    QString path;
};

}  // namespace

// Eight stations released at one moment onto a file none of them has created yet.
TEST_F(HistoryStations, EightFinishingAtOnceLoseNothingAndDuplicateNothing) {
    constexpr int kStations = 8, kRecords = 25;
    std::vector<Writer> writers;
    for (int i = 0; i < kStations; ++i) writers.push_back(startWriter(path, kRecords, 30, true));
    for (Writer& w : writers) close(w.in);
    for (Writer& w : writers) {
        EXPECT_TRUE(readUntil(w.out, kRecords));
        close(w.out);
        EXPECT_EQ(waitExit(w.pid), 0);
    }
    const Look l = look();
    EXPECT_EQ(l.integrity, "ok");
    EXPECT_EQ(l.runs, kStations * kRecords);
    EXPECT_EQ(l.uuids.size(), kStations * kRecords);
    EXPECT_EQ(l.incomplete, 0);
}

// Killed at random moments while writing records of many rows: the file stays whole and each
// record is there entirely or not at all.
TEST_F(HistoryStations, AKillDuringAWriteLeavesTheFileWhole) {
    std::mt19937 random(20261213);
    int reported = 0;
    for (int round = 0; round < 12; ++round) {
        Writer w = startWriter(path, 100000, 400, false);
        // Some records go in first, then the kill lands somewhere inside a later one.
        const int before = 1 + int(random() % 4);
        ASSERT_TRUE(readUntil(w.out, before));
        usleep(useconds_t(random() % 4000));
        kill(w.pid, SIGKILL);
        waitpid(w.pid, nullptr, 0);
        close(w.out);
        reported += before;
    }
    const Look l = look();
    EXPECT_EQ(l.integrity, "ok");
    EXPECT_EQ(l.incomplete, 0);
    // Every record a writer said it wrote is there.
    EXPECT_GE(l.runs, reported);
}

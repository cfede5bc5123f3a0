// The history's figures: what recording adds to a run, queries on a database of 1,000,000
// runs (the History page over a month, --history --serial), and eight stations writing at once.
// Arguments: <folder for the databases> [runs in the big database].

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "HistoryKit.h"
#include "history/HistoryPage.h"
#include "history/HistoryStore.h"
#include "history/RunHistory.h"
#include "platform/Seams.h"

using namespace keldrin;
using namespace keldrin::history;

namespace {

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

void stats(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%-52s median %7.2f ms  p95 %7.2f ms  max %7.2f ms  (%zu)\n", what, v[v.size() / 2],
                v[v.size() * 95 / 100], v.back(), v.size());
}

// The big database, made with plain inserts in one transaction (the store's own write takes a
// transaction per record, which is what a run pays but would take hours here): a year of runs
// on eight stations, 12 rows each, one serial number per board, 5 % failing first.
void makeBig(const QString& path, int runs) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "big");
    db.setDatabaseName(path);
    db.open();
    QSqlQuery q(db);
    q.exec("PRAGMA journal_mode=WAL");
    q.exec("PRAGMA synchronous=OFF");
    db.transaction();
    QSqlQuery run(db), row(db);
    run.prepare(
        "INSERT INTO runs (uuid, started, started_utc, ended, version, host, user_name, "
        "com, device, project, project_sha256, serial, retest, summary, verdict, "
        "exit_status, row_count) VALUES (?, ?, ?, ?, '4.0.7', ?, 'op', ?, '/dev/ttyUSB0', "
        "'/line/board.cmd', 'aa', ?, ?, '', ?, ?, 12)");
    row.prepare(
        "INSERT INTO run_rows (run_uuid, number, name, type, status, resent, real_time) "
        "VALUES (?, ?, ?, 'Command', ?, 0, '1')");
    const QDateTime start = QDateTime::currentDateTime().addDays(-365);
    const qint64 step = 365LL * 86400 * 1000 / runs;
    for (int i = 0; i < runs; ++i) {
        const QString uuid = NewRunId();
        const QDateTime t = start.addMSecs(step * i);
        const bool failed = i % 20 == 7;
        const int board = failed ? i : (i % 20 == 8 ? i - 1 : i);  // the failed one again
        run.addBindValue(uuid);
        run.addBindValue(TimeText(t));
        run.addBindValue(t.toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzzZ"));
        run.addBindValue(TimeText(t.addSecs(30)));
        run.addBindValue(QString("station-%1").arg(i % 8));
        run.addBindValue(3 + i % 8);
        run.addBindValue(QString("SN%1").arg(board, 8, 10, QChar('0')));
        run.addBindValue(0);
        run.addBindValue(failed ? "failed" : "passed");
        run.addBindValue(failed ? 1 : 0);
        run.exec();
        for (int r = 1; r <= 12; ++r) {
            row.addBindValue(uuid);
            row.addBindValue(r);
            row.addBindValue(QString("row %1").arg(r));
            row.addBindValue(failed && r == 6 + i % 3 ? "RxNAck" : "OK");
            row.exec();
        }
    }
    db.commit();
    db.close();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: keldrin_history_bench <folder> [runs]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int bigRuns = argc > 2 ? std::atoi(argv[2]) : 1000000;

    // 1. What recording adds to a run: the record of a 12-row run stored through the one call
    //    (opening the file, the retest look-up, the write with its sync to the disk).
    platform::setProgramFolder(folder + "/station");
    QDir().mkpath(folder + "/station");
    {
        std::vector<double> record, retest;
        for (int i = 0; i < 300; ++i) {
            RunRecord r = testkit::sampleRecord(QString("SN%1").arg(i % 50), 12);
            QElapsedTimer t;
            t.start();
            const bool before = SerialPassedBefore(r.serial);
            retest.push_back(ms(t));
            r.retest = before;
            RecordRun(r);
            record.push_back(ms(t));
        }
        stats("recording one run (retest look-up + store)", record);
        stats("  of which the retest look-up", retest);
    }

    // 2. A database of `bigRuns` runs.
    const QString big = folder + "/big/Keldrin-history.sqlite";
    QDir().mkpath(folder + "/big");
    if (!QFileInfo::exists(big)) {
        QElapsedTimer t;
        t.start();
        {
            auto store = OpenSqliteStore(big);
            QString error;
            store->open(&error);
        }
        makeBig(big, bigRuns);
        std::printf("made a database of %d runs (12 rows each) in %.1f s, %.0f MiB\n", bigRuns,
                    ms(t) / 1000, double(QFileInfo(big).size()) / 1048576.0);
    }
    platform::setProgramFolder(folder + "/big");
    {
        auto store = OpenSqliteStore(big);
        QString error;
        std::vector<double> bySerial;
        for (int i = 0; i < 50; ++i) {
            HistoryFilter f;
            f.serial = QString("SN%1").arg(i * 17 * 997 % bigRuns, 8, 10, QChar('0'));
            QElapsedTimer t;
            t.start();
            const auto got = store->runs(f, &error);
            bySerial.push_back(ms(t));
        }
        stats("query by serial number (in the program)", bySerial);
    }
    {
        // The program itself, as a script calls it: start, query, print, end.
        std::vector<double> cli;
        for (int i = 0; i < 10; ++i) {
            QProcess p;
            QElapsedTimer t;
            t.start();
            p.setProcessEnvironment([&] {
                QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
                e.insert("KELDRIN_HOME", folder + "/big");
                return e;
            }());
            p.start(QString(KELDRIN_BIN),
                    {"--history", "--serial", QString("SN%1").arg(i * 4099, 8, 10, QChar('0'))});
            p.waitForFinished(60000);
            cli.push_back(ms(t));
        }
        stats("keldrin --history --serial SN (whole process)", cli);
    }
    {
        // The History page: created, a month's span shown (runs, yield, chart, Pareto).
        std::vector<double> open, month;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            HistoryPage page;
            page.dtHistoryFrom->setDate(QDate::currentDate().addDays(-30));
            page.dtHistoryTo->setDate(QDate::currentDate());
            page.refresh();
            open.push_back(ms(t));
            t.restart();
            page.edHistoryStation->setText("station-3");
            page.refresh();
            month.push_back(ms(t));
            if (i == 0)
                std::printf("  a month: %d runs shown, %d failing rows in the Pareto\n",
                            page.tblHistoryRuns->rowCount(), page.tblHistoryPareto->rowCount());
        }
        stats("History page opened on a month (runs, yield, chart)", open);
        stats("  the same month filtered to one station", month);
    }

    // 3. Eight stations finishing at the same moment, 50 records each, one file.
    {
        const QString path = folder + "/eight/Keldrin-history.sqlite";
        QDir().mkpath(folder + "/eight");
        QFile::remove(path);
        int go[2];
        if (pipe(go) != 0) return 1;
        std::vector<pid_t> kids;
        for (int s = 0; s < 8; ++s) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(go[1]);
                char c;
                while (read(go[0], &c, 1) > 0) {
                }
                auto store = OpenSqliteStore(path);
                QString error;
                int failed = 0;
                for (int i = 0; i < 50; ++i)
                    failed += !store->write(
                        testkit::sampleRecord(QString("S%1-%2").arg(s).arg(i), 12), &error);
                _exit(failed ? 1 : 0);
            }
            kids.push_back(pid);
        }
        close(go[0]);
        QElapsedTimer t;
        t.start();
        close(go[1]);
        int bad = 0;
        for (pid_t k : kids) {
            int status = 0;
            waitpid(k, &status, 0);
            bad += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const double total = ms(t);
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "eight");
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        q.exec("SELECT count(*), count(DISTINCT uuid) FROM runs");
        q.next();
        std::printf(
            "eight stations x 50 records at once: %.0f ms in all, %d stored, %d distinct, "
            "%d stations failed a write\n",
            total, q.value(0).toInt(), q.value(1).toInt(), bad);
    }
    return 0;
}

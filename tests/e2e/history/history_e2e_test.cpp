// Unattended runs against keldrin-devsim and the record each leaves in Keldrin-history.sqlite
// beside the program.

#include <sys/stat.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

#include "e2e/unattended/UnattendedFixture.h"
#include "history/HistoryStore.h"
#include "unit/history/HistoryKit.h"
#include "unit/history/ServerKit.h"

using namespace keldrin::history;
using keldrin::testkit::readAll;

namespace {

class History : public Unattended {
  protected:
    void SetUp() override {
        keldrin::testkit::needCoreApp();
        Unattended::SetUp();
    }
    QString database() const { return dir.filePath("Keldrin-history.sqlite"); }
    QList<RunRecord> records(const HistoryFilter& f = HistoryFilter()) {
        auto store = OpenSqliteStore(database());
        QString error;
        const QList<RunRecord> out = store->runs(f, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return out;
    }
    // Runs the program to its end and hands back its status and standard output.
    std::pair<int, QByteArray> output(const std::vector<std::string>& args) {
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            std::vector<char*> argv;
            const std::string path = program.toStdString();
            argv.push_back(const_cast<char*>(path.c_str()));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        QByteArray text;
        char buf[4096];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, int(n));
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
    }
    QString commandProject(const char* name, const std::vector<Row>& rows) {
        const QString project = dir.filePath(name);
        writeFile(project, projectText(rows));
        return project;
    }
};

}  // namespace

TEST_F(History, APassingRunLeavesItsWholeRecord) {
    device(3);
    const QString project = exampleProject();
    const Result r = run({"3", project.toStdString()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Recording adds nothing to what a line reads on standard error.
    EXPECT_EQ(r.err, summaryPath(3).toStdString() + "\n");
    const QList<RunRecord> all = records();
    ASSERT_EQ(all.size(), 1);
    const RunRecord& rec = all.first();
    EXPECT_EQ(rec.verdict, VerdictPassed);
    EXPECT_EQ(rec.exitStatus, 0);
    EXPECT_EQ(rec.summary, readAll(summaryPath(3)).chopped(2));
    EXPECT_EQ(rec.com, 3);
    EXPECT_TRUE(rec.device.startsWith("/dev/")) << rec.device.toStdString();
    EXPECT_EQ(rec.project, project);
    EXPECT_EQ(rec.projectSha256, FileSha256(project));
    EXPECT_EQ(rec.projectSha256.size(), 64);
    EXPECT_EQ(rec.expectedChecksum, "7B5F");
    EXPECT_EQ(rec.reportedChecksum, "7B5F");
    EXPECT_TRUE(rec.started.isValid());
    EXPECT_LE(rec.started, rec.ended);
    EXPECT_FALSE(rec.host.isEmpty());
    bool firmwareSeen = false;
    for (const RecordedFile& f : rec.files)
        if (f.path == dir.filePath("board.hex")) {
            firmwareSeen = true;
            EXPECT_EQ(f.role, "firmware");
            EXPECT_EQ(f.sha256, FileSha256(EXAMPLES_DIR "/board.hex"));
        }
    EXPECT_TRUE(firmwareSeen);
    ASSERT_GE(rec.rows.size(), 3);
    EXPECT_EQ(rec.rows.at(1).name, "Who is there");
    EXPECT_EQ(rec.rows.at(1).status, "OK");
}

TEST_F(History, AFailingRunRecordsItsRowsAndTheSecondSend) {
    device(4, {"--silent-from", "2"});
    const QString project =
        commandProject("fail.cmd", {{"who", "Command", "ID!", "OK", "ERR", "1"},
                                    {"erase", "Command", "E!", "OK", "ERR", "1"}});
    const Result r = run({"4", project.toStdString()});
    ASSERT_EQ(r.exitCode, 1) << r.err;
    const QList<RunRecord> all = records();
    ASSERT_EQ(all.size(), 1);
    const RunRecord& rec = all.first();
    EXPECT_EQ(rec.verdict, VerdictFailed);
    EXPECT_EQ(rec.exitStatus, 1);
    ASSERT_GE(rec.rows.size(), 3);
    EXPECT_EQ(rec.rows.at(1).name, "who");
    EXPECT_FALSE(rec.rows.at(1).resent);
    EXPECT_EQ(rec.rows.at(2).name, "erase");
    EXPECT_EQ(rec.rows.at(2).status, "Communication Error");
    EXPECT_TRUE(rec.rows.at(2).resent);
}

TEST_F(History, ARunThatCouldNotStartIsRecordedToo) {
    device(7);
    const QString noFirmware =
        commandProject("nofw.cmd", {{"fw", "File", "gone.hex", "OK", "ERR", "2"}});
    EXPECT_EQ(run({"7", noFirmware.toStdString()}, 30).exitCode, 2);
    // COM 8 has no device.
    const QString fine = commandProject("ok.cmd", {{"who", "Command", "ID!", "OK", "ERR", "1"}});
    EXPECT_EQ(run({"8", fine.toStdString()}, 30).exitCode, 2);
    const QList<RunRecord> all = records();
    ASSERT_EQ(all.size(), 2);
    for (const RunRecord& rec : all) {
        EXPECT_EQ(rec.verdict, VerdictNotStarted) << rec.com;
        EXPECT_EQ(rec.exitStatus, 2);
    }
}

// A database the program may not write: the run goes on, and says so on standard error and in
// the error log; with "required = yes" in the settings the run fails instead.
TEST_F(History, ARecordThatCannotBeStoredIsSaidAndFailsTheRunOnlyWhenRequired) {
    device(5);
    const QString project = commandProject("ok.cmd", {{"who", "Command", "ID!", "OK", "ERR", "1"}});
    {
        auto store = OpenSqliteStore(database());
        QString error;
        ASSERT_TRUE(store->open(&error)) << error.toStdString();
    }
    ASSERT_EQ(chmod(database().toLocal8Bit().constData(), 0444), 0);
    const Result warned = run({"5", project.toStdString()});
    EXPECT_EQ(warned.exitCode, 0) << warned.err;
    EXPECT_NE(warned.err.find("keldrin: the record of the run"), std::string::npos) << warned.err;
    EXPECT_NE(warned.err.find("was not stored"), std::string::npos) << warned.err;
    EXPECT_TRUE(readAll(dir.filePath("_errors_log.txt")).contains("was not stored"));
    EXPECT_EQ(readAll(summaryPath(5)), QByteArray("\r\nOK\r\nDevice Reported=>: \r\n"));

    writeFile(dir.filePath("Keldrin-history.conf"),
              "# the line keeps every record\nrequired = yes\n");
    const Result failed = run({"5", project.toStdString()});
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_NE(failed.err.find("was not stored"), std::string::npos) << failed.err;
    chmod(database().toLocal8Bit().constData(), 0644);
    EXPECT_TRUE(records().isEmpty());
}

TEST_F(History, EightStationsFinishingTogetherEachLeaveOneRecord) {
    constexpr int kStations = 8;
    const QString project =
        commandProject("quick.cmd", {{"who", "Command", "ID!", "OK", "ERR", "2"},
                                     {"sum", "Command", "C!", "CHECKSUM", "ERR", "2"}});
    for (int i = 0; i < kStations; ++i) device(21 + i);
    std::vector<Child> children(kStations);
    for (int i = 0; i < kStations; ++i)
        spawn(children[size_t(i)], {std::to_string(21 + i), project.toStdString()});
    for (int i = 0; i < kStations; ++i)
        EXPECT_EQ(finish(children[size_t(i)], 120).exitCode, 0) << children[size_t(i)].errText;
    const QList<RunRecord> all = records();
    EXPECT_EQ(all.size(), kStations);
    QSet<int> coms;
    QSet<QString> uuids;
    for (const RunRecord& rec : all) {
        coms.insert(rec.com);
        uuids.insert(rec.uuid);
        EXPECT_EQ(rec.verdict, VerdictPassed);
    }
    EXPECT_EQ(coms.size(), kStations);
    EXPECT_EQ(uuids.size(), kStations);
}

// What a CI job of hardware in the loop reads: --report, --junit, and --history afterwards.
TEST_F(History, TheRecordReachesReportJUnitAndHistoryOutput) {
    device(6, {"--silent-from", "2"});
    const QString passing = commandProject("ok.cmd", {{"who", "Command", "ID!", "OK", "ERR", "1"}});
    const QString failing =
        commandProject("fail.cmd", {{"who", "Command", "ID!", "OK", "ERR", "1"},
                                    {"erase", "Command", "E!", "OK", "ERR", "1"}});
    const std::string report = dir.filePath("run.json").toStdString();
    const std::string junit = dir.filePath("run.xml").toStdString();
    // The serial number holds what a scanner may send: blanks, quotes, a semicolon.
    const std::string serial = "SN 'A\";1";
    const Result first = run({"--serial", serial, "6", passing.toStdString()});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const Result second =
        run({"6", failing.toStdString(), "--serial", serial, "--report", report, "--junit", junit});
    ASSERT_EQ(second.exitCode, 1) << second.err;

    RunRecord rec;
    ASSERT_TRUE(RecordFromJson(readAll(QString::fromStdString(report)), rec));
    EXPECT_EQ(rec.serial, QString::fromStdString(serial));
    EXPECT_EQ(rec.verdict, VerdictFailed);
    EXPECT_EQ(rec.exitStatus, 1);
    // The first run of this serial number passed: the second is a retest.
    EXPECT_TRUE(rec.retest);
    const QByteArray xml = readAll(QString::fromStdString(junit));
    EXPECT_TRUE(xml.contains("<failure type=\"Communication Error\"")) << xml.constData();
    EXPECT_TRUE(xml.contains("name=\"3 erase\"")) << xml.constData();

    // --history answers from the same database, newest first, without a display.
    const auto [csvStatus, csv] = output({"--history", "--serial", serial, "--format", "csv"});
    ASSERT_EQ(csvStatus, 0);
    const QList<QByteArray> lines = csv.split('\n');
    ASSERT_EQ(lines.size(), 4) << csv.constData();  // the header, two runs, the last line end
    EXPECT_TRUE(lines.at(1).contains(",failed,1,")) << csv.constData();
    EXPECT_TRUE(lines.at(1).contains(",\"SN 'A\"\";1\",yes,")) << csv.constData();
    EXPECT_TRUE(lines.at(2).contains(",passed,0,")) << csv.constData();
    const auto [jsonStatus, json] =
        output({"--history", "--since", "2000-01-01", "--format", "json"});
    ASSERT_EQ(jsonStatus, 0);
    const QJsonArray array = QJsonDocument::fromJson(json).array();
    ASSERT_EQ(array.size(), 2) << json.constData();
    EXPECT_EQ(array.at(0).toObject().value("uuid").toString(), rec.uuid);
    EXPECT_EQ(array.at(0).toObject().value("rows").toArray().size(), rec.rows.size());
    const auto [laterStatus, later] = output({"--history", "--since", "2999-01-01"});
    EXPECT_EQ(laterStatus, 0);
    EXPECT_TRUE(later.isEmpty()) << later.constData();
    const QList<RunRecord> all = records();
    ASSERT_EQ(all.size(), 2);
    EXPECT_TRUE(all.at(0).retest);
    EXPECT_FALSE(all.at(1).retest);
    for (const Result& bad : {run({"--history", "--format", "xml"}, 30),
                              run({"--history", "--since", "yesterday"}, 30)})
        EXPECT_EQ(bad.exitCode, 2) << bad.err;
}

namespace {

// A PostgreSQL cluster of the test's own (scripts/pg-test-cluster.sh), which it may stop and
// start again; skipped where the tests have no server.
struct OwnCluster {
    QString connection, folder;
    static QString script() { return QStringLiteral(PG_CLUSTER_SCRIPT); }
    bool start() {
        QProcess p;
        p.start("bash", {script(), "start"});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) return false;
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            const int eq = line.indexOf('=');
            if (eq < 0) continue;
            const QString value = QString::fromLocal8Bit(line.mid(eq + 2).chopped(1));
            if (line.startsWith("export KELDRIN_TEST_PG=")) connection = value;
            if (line.startsWith("export KELDRIN_TEST_PG_DIR=")) folder = value;
        }
        return !connection.isEmpty() && !folder.isEmpty();
    }
    bool run(const char* what) { return QProcess::execute("bash", {script(), what, folder}) == 0; }
    ~OwnCluster() {
        if (!folder.isEmpty()) run("stop");
    }
};

}  // namespace

TEST_F(History, ARunForwardsItsRecordToTheLinesServer) {
    if (qEnvironmentVariable("KELDRIN_TEST_PG").isEmpty())
        GTEST_SKIP() << "KELDRIN_TEST_PG names no server";
    QString name;
    const QString server = keldrin::testkit::freshServerDatabase(&name);
    ASSERT_FALSE(server.isEmpty());
    device(9);
    writeFile(dir.filePath("Keldrin-history.conf"), "server = " + server.toUtf8() + "\n");
    const Result r = run({"9", exampleProject().toStdString()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, summaryPath(9).toStdString() + "\n");
    const QList<RunRecord> all = records();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(keldrin::testkit::serverCount(server, all.first().uuid), 1);
    keldrin::testkit::dropServerDatabase(name);
}

// The server goes down while a run is going: the run ends as it would, its record waits in the
// station's file, and --history-sync sends it once the server is back, exactly once.
TEST_F(History, AServerStoppedDuringARunGetsTheRecordLater) {
    if (qEnvironmentVariable("KELDRIN_TEST_PG").isEmpty())
        GTEST_SKIP() << "KELDRIN_TEST_PG names no server";
    OwnCluster cluster;
    ASSERT_TRUE(cluster.start());
    writeFile(dir.filePath("Keldrin-history.conf"),
              "server = " + cluster.connection.toUtf8() + "\n");
    device(10);
    // Two seconds of pauses on the line give the test time to stop the server.
    const QString project =
        commandProject("slow.cmd", {{"wait", "Command", "~~~~~~~~~~", "", "", "5"},
                                    {"who", "Command", "ID!", "OK", "ERR", "2"}});
    Child c;
    spawn(c, {"10", project.toStdString()});
    ASSERT_TRUE(waitUntil([&] { return readAll(summaryPath(10)).contains("Doing..."); }, 30000));
    ASSERT_TRUE(cluster.run("pause"));
    const Result r = finish(c, 60);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("1 records wait for the history server"), std::string::npos) << r.err;
    ASSERT_EQ(records().size(), 1);
    const QString uuid = records().first().uuid;

    ASSERT_TRUE(cluster.run("resume"));
    const auto [status, said] = output({"--history-sync"});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(said, "1 records sent, none waits\n");
    EXPECT_EQ(keldrin::testkit::serverCount(cluster.connection, uuid), 1);
    const auto [again, saidAgain] = output({"--history-sync"});
    EXPECT_EQ(again, 0);
    EXPECT_EQ(saidAgain, "0 records sent, none waits\n");
    EXPECT_EQ(keldrin::testkit::serverCount(cluster.connection, uuid), 1);
}

// Unattended, a project that requires a serial number needs --serial; one that names the row
// holding it reads it from the device.
TEST_F(History, TheProjectsSerialNumberSectionHoldsUnattendedToo) {
    device(11);
    const QString project = commandProject("sn.cmd", {{"who", "Command", "ID!", "OK", "ERR", "2"}});
    QFile f(project);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("[Serial_Number]\r\nRequired=1\r\n");
    f.close();
    const Result without = run({"11", project.toStdString()});
    EXPECT_EQ(without.exitCode, 2) << without.err;
    EXPECT_NE(without.err.find("Serial No."), std::string::npos) << without.err;
    EXPECT_EQ(readAll(summaryPath(11)),
              QByteArray("\r\nNo serial number\r\nDevice Reported=>: \r\n"));
    const Result with = run({"11", project.toStdString(), "--serial", "B-7"});
    EXPECT_EQ(with.exitCode, 0) << with.err;

    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("Row=who\r\nPattern=KELDRIN-SIM ([0-9.]+)\r\n");
    f.close();
    const Result fromDevice = run({"11", project.toStdString()});
    EXPECT_EQ(fromDevice.exitCode, 0) << fromDevice.err;
    const QList<RunRecord> all = records();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all.at(0).serial, "1.0");
    EXPECT_EQ(all.at(1).serial, "B-7");
    EXPECT_EQ(all.at(2).verdict, VerdictNotStarted);
}

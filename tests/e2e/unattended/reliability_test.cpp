// A production line trusts the exit status and the run summary. These runs of the built program
// end badly in every way we know of, and each must say so: a board that was never programmed,
// a wrong image, an unreadable file, a signal, an error in a handler.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>

#include <QImage>
#include <QSettings>

#include "UnattendedFixture.h"

using keldrin::testkit::readAll;

namespace {

constexpr int kNobody = 65534;

// The started program may write files of at most `bytes` (a full disk, as near as one user can
// make one): a longer write fails instead of ending the process.
std::function<void()> diskFullAfter(rlim_t bytes) {
    return [bytes] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
}

// Who, erase, the firmware and the device's checksum report; `extra` rows follow.
std::vector<Row> flashRows(const char* fwType, std::vector<Row> extra = {}) {
    std::vector<Row> rows{{"who", "Command", "ID!", "OK", "ERR", "2"},
                          {"erase", "Command", "E!", "OK", "ERR", "2"},
                          {"flash", fwType, "/board.hex", "OK", "ERR", "2"}};
    rows.insert(rows.end(), extra.begin(), extra.end());
    return rows;
}

}  // namespace

const QByteArray kPassed = "\r\nOK\r\nCalculated CHECKSUM:7B5F\r\n";

// A start refused before "Program" never leaves the earlier verdict: from the moment the port
// argument names a COM number its summary cannot pass, and a refusal puts its reason there.
TEST_F(Unattended, ARefusedStartReplacesTheEarlierVerdictWithItsReason) {
    struct Case {
        const char* what;
        const char* project;  // written from `text` unless it is empty
        QByteArray text;
        std::string reason;  // found in the summary's second line and on standard error
    };
    QByteArray badSetting = projectText({{"who", "Command", "ID!", "OK", "ERR", "2"}});
    badSetting.replace("ComPort_BaudRate=12", "ComPort_BaudRate=fast");
    const QByteArray tooLong = projectText({{"who", "Command", "ID!", "OK", "ERR", "2"}}) +
                               "[10000]\r\nName=far\r\nType=Command\r\nIssue=ID!\r\n";
    const std::vector<Case> cases{
        {"missing project", "gone.cmd", {}, "gone.cmd\" does not exist"},
        {"project that is a folder", "folder.cmd", {}, "folder.cmd\" cannot be read"},
        {"missing firmware", "nofw.cmd",
         projectText({{"fw", "File", "/gone.hex", "OK", "ERR", "2"}}), "gone.hex"},
        {"missing checksum file", "nochk.cmd",
         projectText({{"fw", "File", "/lone.hex", "OK", "ERR", "2"}}), "lone.chk"},
        {"setting that does not convert", "setting.cmd", badSetting, "ComPort_BaudRate"},
        {"rows past the last", "long.cmd", tooLong, "[10000]"},
    };
    QDir(dir.path()).mkdir("folder.cmd");
    writeFile(dir.filePath("lone.hex"), ":00000001FF\r\n");
    int com = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString project = dir.filePath(c.project);
        if (!c.text.isEmpty()) writeFile(project, c.text);
        writeFile(summaryPath(com), kPassed);
        const Result r = run({std::to_string(com), project.toStdString()}, 30);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        const QList<QByteArray> lines = readAll(summaryPath(com)).split('\n');
        ASSERT_EQ(lines.size(), 4) << readAll(summaryPath(com)).constData();
        EXPECT_EQ(lines[0], "\r");
        EXPECT_TRUE(lines[1].contains(c.reason.c_str())) << lines[1].constData();
        EXPECT_EQ(lines[2], "Device Reported=>: \r");
        EXPECT_NE(reasonLine(r.err).find("COM" + std::to_string(com)), std::string::npos) << r.err;
        EXPECT_NE(reasonLine(r.err).find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(lastLine(r.err), summaryPath(com).toStdString()) << r.err;
        ++com;
    }
}

// SIGTERM while the project loads: the run never starts, and the summary does not pass.
TEST_F(Unattended, SigtermDuringTheLoadLeavesNoVerdictThatPasses) {
    const QByteArray config = dir.filePath("config").toLocal8Bit();
    setenv("XDG_CONFIG_HOME", config.constData(), 1);
    const QString wire = dir.filePath("wire.log");
    device(57, {"--log", wire.toStdString()});
    // Long enough to load that the signal comes while it does.
    std::vector<Row> rows;
    for (int i = 0; i < 9000; ++i) rows.push_back({"who", "Command", "ID!", "OK", "ERR", "2"});
    const QString project = dir.filePath("long.cmd");
    writeFile(project, projectText(rows));
    writeFile(summaryPath(57), kPassed);
    Child c;
    spawn(c, {"57", project.toStdString()});
    const QString store = dir.filePath("config/Quenlor/Keldrin-.conf");
    ASSERT_TRUE(waitUntil([&] { return readAll(store).contains("ThisAppInstance=1"); }, 30000));
    kill(c.pid, SIGTERM);
    const Result r = finish(c, 30);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(r.exitCode, 2) << r.err;
    const QList<QByteArray> lines = readAll(summaryPath(57)).split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[1].contains("stopped by a signal")) << lines[1].constData();
    EXPECT_TRUE(readAll(wire).isEmpty());
}

// After a passing run, a run on the same port while another program holds it: the summary
// reads the open error, not the earlier "OK", and the run could not start.
TEST_F(Unattended, AHeldPortNeverLeavesAnEarlierVerdict) {
    auto& dev = device(31);
    const std::string project = exampleProject().toStdString();
    ASSERT_EQ(run({"31", project}).exitCode, 0);
    ASSERT_EQ(readAll(summaryPath(31)), QByteArray("\r\nOK\r\nCalculated CHECKSUM:7B5F\r\n"));
    const int holder = ::open(dev.devicePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const Result r = run({"31", project});
    ::close(holder);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(readAll(summaryPath(31)),
              QByteArray("\r\nCan't open device COM31\r\nDevice Reported=>: \r\n"));
    EXPECT_EQ(reasonLine(r.err),
              "keldrin: COM31: Can't open device COM31: in use by another program")
        << r.err;
}

// A firmware file that is there but cannot be read never goes out as an empty file: the load's
// check refuses the project, for "File" and "File_BINary" rows alike, and says why in the
// summary.
TEST_F(Unattended, AnUnreadableFirmwareFileFails) {
    struct Case {
        const char* type;
        const char* unreadable;
        int exitCode;
        QByteArray summaryLine;
    };
    const std::vector<Case> cases{
        {"File", "board.hex", 2, "file not readable"},
        {"File_BINary", "board.hex", 2, "file not readable"},
        {"File_BINary", "board.chk", 2, "file not readable"},
    };
    int com = 33;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.unreadable);
        auto& dev = device(com);
        exampleProject();
        const QString project = dir.filePath("unreadable.cmd");
        writeFile(project, projectText(flashRows(c.type)));
        // Root reads everything: the program then runs as an ordinary user.
        const int uid = geteuid() == 0 ? kNobody : -1;
        if (uid >= 0) {
            chmod(dir.path().toLocal8Bit().constData(), 0777);
            chmod(program.toLocal8Bit().constData(), 0755);
            chmod(dev.devicePath().c_str(), 0666);
            for (const char* f :
                 {"board.cmd", "board.hex", "board.chk", "unreadable.cmd", "Keldrin.ports"})
                chmod(dir.filePath(f).toLocal8Bit().constData(), 0644);
        }
        ASSERT_EQ(chmod(dir.filePath(c.unreadable).toLocal8Bit().constData(), 0), 0);
        const Result r = run({std::to_string(com), project.toStdString()}, 60, uid);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find("Cannot open " + dir.filePath(c.unreadable).toStdString()),
                  std::string::npos)
            << r.err;
        const QList<QByteArray> summary = readAll(summaryPath(com)).split('\n');
        ASSERT_EQ(summary.size(), 4);
        EXPECT_TRUE(summary[1].startsWith("row 4 \"flash\": " + c.summaryLine + ": Cannot open " +
                                          dir.filePath(c.unreadable).toLocal8Bit()))
            << summary[1].constData();
        for (const char* f : {"board.cmd", "board.hex", "board.chk"})
            QFile::remove(dir.filePath(f));
        ++com;
    }
}

// Bad boards and ports: each run ends with its status and summary, and the line before the
// summary's path on standard error says which port, which row and why.
TEST_F(Unattended, AFailedRunSaysWhyOnStandardError) {
    struct Case {
        const char* what;
        std::vector<std::string> device;  // the device's options; none: no device
        std::vector<Row> rows;
        const char* chk;  // the checksum file's text
        int exitCode;
        QByteArray summary;
        std::vector<std::string> said;  // found in the line before the summary's path
    };
    const std::vector<Case> cases{
        {"a silent device",
         {"--silent-from", "2"},
         flashRows("File"),
         "Checksum is: 7B5F",
         1,
         "\r\nCommunication Error\r\nDevice Reported=>: \r\n",
         {"row 3 \"erase\"", "Communication Error", "no answer within 2 s"}},
        {"a wrong image caught by the checksum record",
         {},
         flashRows("File", {{"check", "Action_CS", "x", "OK", "ERR", "2"}}),
         "Checksum is: 7B5E",  // not what the image sums to
         1,
         "\r\nRxNAck\r\nDevice Reported=>: \r\n",
         {"row 5 \"check\"", "RxNAck", "the device answered \"ERR\""}},
        {"a wrong image seen only in the device's report",
         {},
         flashRows("File", {{"sum", "Command", "C!", "CHECKSUM", "ERR", "3"}}),
         "Checksum is: 7B5E",
         1,
         // The summary keeps its three lines; the exit status compares the two values.
         "\r\nOK\r\nCalculated CHECKSUM:7B5F\r\n",
         {"row 5 \"sum\"", "expected checksum 7B5E", "device reported 7B5F"}},
        {"a port with no device behind it",
         {"none"},
         flashRows("File"),
         "Checksum is: 7B5F",
         2,
         "",  // filled in below: it names the port
         {"Invalid port number"}},
    };
    int com = 36;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.device == std::vector<std::string>{"none"})
            writeFile(QString::fromStdString(ports), "COM" + QByteArray::number(com) + "=" +
                                                         dir.filePath("unplugged").toLocal8Bit() +
                                                         "\n");
        else
            device(com, c.device);
        exampleProject();
        writeFile(dir.filePath("board.chk"), c.chk);
        const QString project = dir.filePath("bad.cmd");
        writeFile(project, projectText(c.rows));
        const Result r = run({std::to_string(com), project.toStdString()});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        const QByteArray summary = c.summary.isEmpty()
                                       ? "\r\nInvalid port number (COM" + QByteArray::number(com) +
                                             ")\r\nDevice Reported=>: \r\n"
                                       : c.summary;
        EXPECT_EQ(readAll(summaryPath(com)), summary);
        const std::string line = reasonLine(r.err);
        EXPECT_EQ(line.rfind("keldrin: COM" + std::to_string(com), 0), 0u) << r.err;
        for (const std::string& s : c.said) EXPECT_NE(line.find(s), std::string::npos) << r.err;
        EXPECT_EQ(lastLine(r.err), summaryPath(com).toStdString()) << r.err;
        for (const char* f : {"board.cmd", "board.hex", "board.chk"})
            QFile::remove(dir.filePath(f));
        ++com;
    }
    // The device's report and the checksum file agree: the same project passes.
    device(com);
    exampleProject();
    const QString project = dir.filePath("report.cmd");
    writeFile(project,
              projectText(flashRows("File", {{"sum", "Command", "C!", "CHECKSUM", "ERR", "3"}})));
    EXPECT_EQ(run({std::to_string(com), project.toStdString()}).exitCode, 0);
}

TEST_F(Unattended, ARecordRefusedInTheMiddleOfAFileStopsThere) {
    const QString wire = dir.filePath("wire.log");
    auto& dev = device(38, {"--err-record", "30", "--log", wire.toStdString()});
    const QString project = dir.filePath("refused.cmd");
    exampleProject();
    writeFile(project,
              projectText(flashRows("File", {{"sum", "Command", "C!", "CHECKSUM", "ERR", "3"}})));
    const Result r = run({"38", project.toStdString()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(readAll(summaryPath(38)), QByteArray("\r\nRxNAck\r\nDevice Reported=>: \r\n"));
    // Which line of which file the device refused.
    EXPECT_NE(reasonLine(r.err).find("row 4 \"flash\": RxNAck"), std::string::npos) << r.err;
    EXPECT_NE(reasonLine(r.err).find("line 30 of " + dir.filePath("board.hex").toStdString()),
              std::string::npos)
        << r.err;
    dev.stop();
    // The wire carries the records up to the refused one, and nothing after it.
    const QList<QByteArray> lines = readAll(dir.filePath("board.hex")).trimmed().split('\n');
    const QByteArray refused = lines.at(29).trimmed();
    const QByteArray sent = readAll(wire);
    EXPECT_TRUE(sent.endsWith(refused)) << sent.right(80).constData();
    EXPECT_FALSE(sent.contains(lines.at(30).trimmed()));
    EXPECT_FALSE(sent.contains("C\r"));
}

// An error no operation handles (a Time-Out that is not a number) leaves one record in the
// error log beside the real program and one picture that decodes.
TEST_F(Unattended, AnErrorInARunIsRecordedBesideTheProgram) {
    device(39);
    const QString project = dir.filePath("timeout.cmd");
    writeFile(project, projectText({{"who", "Command", "ID!", "OK", "ERR", "2s"}}));
    const Result r = run({"39", project.toStdString()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const QByteArray log = readAll(dir.filePath("_errors_log.txt"));
    EXPECT_TRUE(log.startsWith("##################### exception log header")) << log.constData();
    EXPECT_EQ(log.count("Exception class= "), 1) << log.constData();
    EXPECT_TRUE(log.contains("Exception class= EConvertError\r\n")) << log.constData();
    EXPECT_TRUE(log.contains("ExceptionMessage= '2s' is not a valid integer value"))
        << log.constData();
    const QStringList shots =
        QDir(dir.filePath("keldrin-errors")).entryList({"*.jpg"}, QDir::Files);
    ASSERT_EQ(shots.size(), 1);
    QImage picture;
    EXPECT_TRUE(picture.load(dir.filePath("keldrin-errors/" + shots.first()), "JPEG"));
    EXPECT_FALSE(picture.isNull());
}

// A project whose port setting does not convert is not run with what the load left behind.
TEST_F(Unattended, AProjectThatStopsLoadingIsNotRun) {
    const QString wire = dir.filePath("wire.log");
    device(40, {"--log", wire.toStdString()});
    const QString project = dir.filePath("broken.cmd");
    QByteArray text = projectText({{"who", "Command", "ID!", "OK", "ERR", "2"}});
    text.replace("ComPort_BaudRate=12", "ComPort_BaudRate=fast");
    writeFile(project, text);
    const Result r = run({"40", project.toStdString()});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(project.toStdString()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ComPort_BaudRate"), std::string::npos) << r.err;
    EXPECT_TRUE(readAll(wire).isEmpty());
    EXPECT_TRUE(readAll(summaryPath(40)).contains("ComPort_BaudRate is not a number"))
        << readAll(summaryPath(40)).constData();
}

// Every way out counts the instance out again, also a start that cannot run.
TEST_F(Unattended, AStartThatCannotRunCountsItselfOut) {
    const QByteArray config = dir.filePath("config").toLocal8Bit();
    setenv("XDG_CONFIG_HOME", config.constData(), 1);
    device(41);
    const QString project = dir.filePath("nofw.cmd");
    writeFile(project, projectText({{"fw", "File", "/gone.hex", "OK", "ERR", "2"}}));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(run({"41", project.toStdString()}).exitCode, 2);
    QSettings count(dir.filePath("config/Quenlor/Keldrin-.conf"), QSettings::IniFormat);
    EXPECT_EQ(count.value("ThisAppInstance").toString(), QStringLiteral("0"));
    unsetenv("XDG_CONFIG_HOME");
}

// SIGTERM during a run: the run stops as "Abort" stops it, the port is closed and the summary
// written within five seconds, and another program can have the port at once.
TEST_F(Unattended, SigtermDuringARunEndsInOrder) {
    const QString wire = dir.filePath("wire.log");
    auto& dev = device(42, {"--delay", "100", "--log", wire.toStdString()});
    Child c;
    spawn(c, {"42", exampleProject().toStdString()});
    // Well into the run: the device has had firmware records.
    ASSERT_TRUE(waitUntil([&] { return readAll(wire).count(':') > 3; }, 30000));
    ASSERT_EQ(readAll(summaryPath(42)), QByteArray("\r\nDoing...\r\nDevice Reported=>: \r\n"));
    const auto signalled = Clock::now();
    kill(c.pid, SIGTERM);
    const Result r = finish(c, 30);
    const double took = std::chrono::duration<double>(Clock::now() - signalled).count();
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_LT(took, 5.0);
    const int next = ::open(dev.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(next, 0);
    EXPECT_EQ(flock(next, LOCK_EX | LOCK_NB), 0);
    ::close(next);
    const QByteArray summary = readAll(summaryPath(42));
    EXPECT_TRUE(summary.startsWith("\r\nDoing...\r\n")) << summary.constData();
}

// SIGTERM to an idle window closes it as its close button would: exit 0, instance counted out.
TEST_F(Unattended, SigtermToAnIdleWindowClosesIt) {
    const QByteArray config = dir.filePath("config").toLocal8Bit();
    setenv("XDG_CONFIG_HOME", config.constData(), 1);
    const QString store = dir.filePath("config/Quenlor/Keldrin-.conf");
    Child c;
    spawn(c, {});
    ASSERT_TRUE(waitUntil([&] { return readAll(store).contains("ThisAppInstance=1"); }, 20000));
    kill(c.pid, SIGTERM);
    const Result r = finish(c, 30);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(readAll(store).contains("ThisAppInstance=0")) << readAll(store).constData();
    unsetenv("XDG_CONFIG_HOME");
}

// A production PC without a display, and no platform asked for: the run goes ahead offscreen.
TEST_F(Unattended, WithoutADisplayTheRunGoesOffscreen) {
    device(58);
    inChild = [] {
        unsetenv("QT_QPA_PLATFORM");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    };
    const Result r = run({"58", exampleProject().toStdString()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readAll(summaryPath(58)), kPassed);
}

// A window that cannot start at all (a platform asked for whose display is not there, or no
// display for the window) says so in one line and ends with 2; unattended, the summary says it.
TEST_F(Unattended, AWindowThatCannotStartSaysSoInOneLine) {
    struct Case {
        const char* what;
        std::function<void()> environment;
        bool unattended;
    };
    const std::vector<Case> cases{
        {"a display that is not there",
         [] {
             setenv("QT_QPA_PLATFORM", "xcb", 1);
             setenv("DISPLAY", ":97", 1);
         },
         true},
        {"no display for the window",
         [] {
             unsetenv("QT_QPA_PLATFORM");
             unsetenv("DISPLAY");
             unsetenv("WAYLAND_DISPLAY");
         },
         false},
    };
    const std::string project = exampleProject().toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(summaryPath(59), kPassed);
        inChild = c.environment;
        const Result r = c.unattended ? run({"59", project}, 30) : run({}, 30);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        const std::vector<std::string> lines = linesOf(r.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().rfind("keldrin: ", 0), 0u) << r.err;
        EXPECT_NE(lines.front().find("display"), std::string::npos) << r.err;
        if (c.unattended) {
            EXPECT_EQ(lines.size(), 2u) << r.err;
            const QList<QByteArray> summary = readAll(summaryPath(59)).split('\n');
            ASSERT_EQ(summary.size(), 4);
            EXPECT_TRUE(summary[1].contains("display")) << summary[1].constData();
        } else {
            EXPECT_EQ(lines.size(), 1u) << r.err;
        }
    }
}

// A summary that cannot be written as the run ends is no verdict: standard error says so and
// the exit status is 3, whether the run passed or failed.
TEST_F(Unattended, ASummaryThatCannotBeWrittenIsSaidAndEndsWithThree) {
    // A full disk under a run that passes.
    device(60);
    const std::string project = exampleProject().toStdString();
    writeFile(summaryPath(60), kPassed);
    inChild = diskFullAfter(0);
    Result r = run({"60", project});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(reasonLine(r.err).find("could not be written"), std::string::npos) << r.err;
    EXPECT_EQ(lastLine(r.err), summaryPath(60).toStdString()) << r.err;

    // A files folder this user may not write to, under a run that fails.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    auto& dev = device(61, {"--silent-from", "1"});
    const QString home = dir.filePath("files");
    ASSERT_TRUE(QDir().mkpath(home));
    const QString summary = home + "/Keldrin-Comm61.log";
    writeFile(summary, kPassed);
    chmod(home.toLocal8Bit().constData(), 0555);
    chmod(dir.path().toLocal8Bit().constData(), 0777);
    chmod(program.toLocal8Bit().constData(), 0755);
    chmod(dev.devicePath().c_str(), 0666);
    for (const char* f : {"board.cmd", "board.hex", "board.chk", "Keldrin.ports"})
        chmod(dir.filePath(f).toLocal8Bit().constData(), 0644);
    const QByteArray homeBytes = home.toLocal8Bit();
    inChild = [homeBytes] { setenv("KELDRIN_HOME", homeBytes.constData(), 1); };
    r = run({"61", project}, 60, kNobody);
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(reasonLine(r.err).find("could not be written"), std::string::npos) << r.err;
    EXPECT_EQ(readAll(summary), kPassed);
}

// An error in a run on a full disk: the screenshot cannot be written, and the program still
// ends as it should, with its summary, instead of being ended by the picture's encoder.
TEST_F(Unattended, AScreenshotOnAFullDiskDoesNotEndTheProgram) {
    device(62);
    const QString project = dir.filePath("timeout.cmd");
    writeFile(project, projectText({{"who", "Command", "ID!", "OK", "ERR", "2s"}}));
    inChild = diskFullAfter(8192);  // room for the log and the summary, not for a picture
    const Result r = run({"62", project.toStdString()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(lastLine(r.err), summaryPath(62).toStdString()) << r.err;
    EXPECT_EQ(readAll(summaryPath(62)), QByteArray("\r\nDoing...\r\nDevice Reported=>: \r\n"));
    const QByteArray log = readAll(dir.filePath("_errors_log.txt"));
    EXPECT_TRUE(log.contains("Exception class= EConvertError\r\n")) << log.constData();
    EXPECT_TRUE(log.contains("Screenshot= not saved")) << log.constData();
}

// A Time-Out a wait could not end by (negative, or past an hour) is refused with the project:
// before, -1 and 2147484 waited forever on a silent device and 4294968 waited 0.7 s.
TEST_F(Unattended, ATimeOutOutsideItsRangeIsRefusedWithTheProject) {
    const QString wire = dir.filePath("wire.log");
    device(63, {"--silent-from", "1", "--log", wire.toStdString()});
    for (const char* timeOut : {"-1", "-5", "3601", "2147484", "4294968"}) {
        SCOPED_TRACE(timeOut);
        const QString project = dir.filePath("timeout.cmd");
        writeFile(project, projectText({{"who", "Command", "ID!", "OK", "ERR", "2"},
                                        {"erase", "Command", "E!", "OK", "ERR", timeOut}}));
        writeFile(summaryPath(63), kPassed);
        const Result r = run({"63", project.toStdString()}, 30);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        const std::string said = std::string("Time-Out ") + timeOut;
        EXPECT_NE(reasonLine(r.err).find(said), std::string::npos) << r.err;
        EXPECT_NE(reasonLine(r.err).find("row 3"), std::string::npos) << r.err;
        EXPECT_TRUE(readAll(summaryPath(63)).contains(said.c_str()))
            << readAll(summaryPath(63)).constData();
        EXPECT_TRUE(readAll(wire).isEmpty());
    }
    // The longest time-out loads and runs.
    device(64);
    const QString project = dir.filePath("range.cmd");
    writeFile(project, projectText({{"who", "Command", "ID!", "OK", "ERR", "3600"}}));
    const Result r = run({"64", project.toStdString()}, 30);
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// A device slower than a row's Time-Out: the row is sent again and the late first answer passes
// it. The answer to the second send must not be taken for the next row's, or a device that
// refused the next command would end the run "OK".
TEST_F(Unattended, ALateAnswerDoesNotAcknowledgeTheNextRow) {
    device(65, {"--delay", "1500"});
    const QString project = dir.filePath("late.cmd");
    writeFile(project, projectText({{"who", "Command", "ID!", "OK", "ERR", "1"},
                                    {"bad", "Command", "XYZ!", "OK", "ERR", "3"}}));
    const Result r = run({"65", project.toStdString()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(readAll(summaryPath(65)), QByteArray("\r\nRxNAck\r\nDevice Reported=>: \r\n"));
}

// The second try of a row is judged on its own: a first try that heard nothing does not leave
// "Communication Error" on a row whose second try heard a wrong answer.
TEST_F(Unattended, TheSecondTryOfARowIsJudgedOnItsOwn) {
    device(66, {"--delay", "1500"});
    const QString project = dir.filePath("wrong.cmd");
    writeFile(project, projectText({{"who", "Command", "ID!", "NOPE", "ERR", "1"}}));
    const Result r = run({"66", project.toStdString()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(readAll(summaryPath(66)),
              QByteArray("\r\nWrong Answer - Error\r\nDevice Reported=>: \r\n"));
}

// A device that writes its checksum report with a blank ("CHECKSUM: 7B5F") reports the same
// value: the exit status follows the value, not the characters around it.
TEST_F(Unattended, TheChecksumComparisonReadsTheReportedValue) {
    const QString project = dir.filePath("blank.cmd");
    int com = 67;
    for (const char* chk : {"Checksum is: 7B5F", "Checksum is: 7B5E"}) {
        SCOPED_TRACE(chk);
        device(com, {"--checksum-blank"});
        for (const char* f : {"board.cmd", "board.hex", "board.chk"})
            QFile::remove(dir.filePath(f));
        exampleProject();
        writeFile(dir.filePath("board.chk"), chk);
        writeFile(project, projectText(flashRows(
                               "File", {{"sum", "Command", "C!", "CHECKSUM", "ERR", "3"}})));
        const Result r = run({std::to_string(com), project.toStdString()});
        EXPECT_EQ(r.exitCode, chk[16] == 'F' ? 0 : 1) << r.err;
        EXPECT_TRUE(readAll(summaryPath(com)).startsWith("\r\nOK\r\nCalculated CHECKSUM: 7B5"))
            << readAll(summaryPath(com)).constData();
        ++com;
    }
}

// A project copied to another folder beside a changed firmware: a "File_BINary" row that holds
// the full path of the folder it came from sends, and is checked against, the new folder's.
TEST_F(Unattended, ACopiedProjectProgramsTheFirmwareBesideIt) {
    auto& dev = device(69);
    const QString from = dir.filePath("from");
    const QString to = dir.filePath("to");
    ASSERT_TRUE(QDir().mkpath(from));
    ASSERT_TRUE(QDir().mkpath(to));
    for (const char* f : {"board.hex", "board.chk"})
        ASSERT_TRUE(QFile::copy(QString(EXAMPLES_DIR "/") + f, from + "/" + f));
    // The changed firmware: four bytes that sum to 000A.
    writeFile(to + "/board.hex", ":0400000001020304F2\r\n:00000001FF\r\n");
    writeFile(to + "/board.chk", "Checksum is: 000A");
    const QByteArray oldPath = (from + "/board.hex").toLocal8Bit();
    writeFile(to + "/copied.cmd",
              projectText({{"erase", "Command", "E!", "OK", "ERR", "2"},
                           {"flash", "File_BINary", oldPath.constData(), "OK", "ERR", "2"},
                           {"sum", "Command", "C!", "CHECKSUM", "ERR", "3"}}));
    const Result r = run({"69", (to + "/copied.cmd").toStdString()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readAll(summaryPath(69)), QByteArray("\r\nOK\r\nCalculated CHECKSUM:000A\r\n"));
    EXPECT_EQ(dev.stop(), 0);
    EXPECT_EQ(readAll(imagePath(69)), QByteArray("\x01\x02\x03\x04"));
}

// A project in a folder whose name a single-byte text cannot hold: its firmware rows find
// their files, whichever way the row writes the path.
TEST_F(Unattended, AProjectInAFolderOutsideLatin1RunsItsFirmwareRows) {
    auto& dev = device(70);
    const QString folder = dir.filePath(QStringLiteral("Стенд Ω 工位"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The example: a text "File" row and a "File_BINary" row, both "/board.hex".
    for (const char* f : {"board.cmd", "board.hex", "board.chk"})
        ASSERT_TRUE(QFile::copy(QString(EXAMPLES_DIR "/") + f, folder + "/" + f));
    const QString project = folder + "/board.cmd";
    const Result r = run({"70", project.toLocal8Bit().toStdString()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readAll(summaryPath(70)), kPassed);
    EXPECT_EQ(dev.stop(), 0);
    EXPECT_EQ(readAll(imagePath(70)), readAll(EXAMPLES_DIR "/board-data.txt"));
}

// A device that acknowledges and then chatters on (more than the receive side keeps between
// waits) while the send delay passes: the acknowledgement still counts.
TEST_F(Unattended, AnAcknowledgementBeforeTheWaitIsNotCutOff) {
    device(71, {"--chatter-from", "1:200000"});
    const QString project = dir.filePath("chatty.cmd");
    QByteArray text = projectText({{"who", "Command", "ID!", "OK", "ERR", "5"}});
    text.replace("SpinEdit_DelayOnSent=0", "SpinEdit_DelayOnSent=1500");
    writeFile(project, text);
    const Result r = run({"71", project.toStdString()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readAll(summaryPath(71)), QByteArray("\r\nOK\r\nDevice Reported=>: \r\n"));
}

// Instances that start and end together count themselves in and out one at a time: the count
// goes back to 0.
TEST_F(Unattended, InstancesStartedTogetherCountThemselvesOutAgain) {
    const QByteArray config = dir.filePath("config").toLocal8Bit();
    setenv("XDG_CONFIG_HOME", config.constData(), 1);
    const QString project = dir.filePath("nofw.cmd");
    writeFile(project, projectText({{"fw", "File", "/gone.hex", "OK", "ERR", "2"}}));
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> starts;
        std::vector<int> codes(12, -1);
        for (int i = 0; i < 12; ++i)
            starts.emplace_back([&, i] {
                codes[size_t(i)] = run({std::to_string(80 + i), project.toStdString()}).exitCode;
            });
        for (auto& t : starts) t.join();
        for (int code : codes) EXPECT_EQ(code, 2);
    }
    QSettings count(dir.filePath("config/Quenlor/Keldrin-.conf"), QSettings::IniFormat);
    EXPECT_EQ(count.value("ThisAppInstance").toString(), QStringLiteral("0"));
    unsetenv("XDG_CONFIG_HOME");
}

// A run in which no row has a Status still writes a summary of three lines, and does not pass.
TEST_F(Unattended, ASummaryWithoutAnyStatusKeepsItsThreeLines) {
    device(78);
    const QString project = dir.filePath("nothing.cmd");
    writeFile(project, projectText({{"quiet", "IntCommand_NoLog", "off", "", "", ""}}));
    const Result r = run({"78", project.toStdString()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(readAll(summaryPath(78)), QByteArray("\r\n\r\nDevice Reported=>: \r\n"));
}

// A port map another process holds under an exclusive lock and does not let go of: the start
// waits a few seconds, not as long as the lock is held, then names the file and the holder.
TEST_F(Unattended, ALockedPortMapIsNamedWithItsHolder) {
    device(79);
    const std::string project = exampleProject().toStdString();
    const int holder = ::open(ports.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const Result r = run({"79", project}, 40);
    ::close(holder);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_LT(r.seconds, 20.0);
    const std::string line = reasonLine(r.err);
    EXPECT_NE(line.find(ports), std::string::npos) << r.err;
    EXPECT_NE(line.find("process " + std::to_string(getpid())), std::string::npos) << r.err;
}

// A run whose last Status is "Sent" (a row the device is not asked to answer) passed.
TEST_F(Unattended, ARunEndingWithARowSentPasses) {
    device(92);
    const QString project = dir.filePath("sent.cmd");
    writeFile(project, projectText({{"who", "Command", "ID!", "OK", "ERR", "2"},
                                    {"go", "Command", "E!", "", "", ""}}));
    const Result r = run({"92", project.toStdString()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readAll(summaryPath(92)), QByteArray("\r\nSent\r\nDevice Reported=>: \r\n"));
}

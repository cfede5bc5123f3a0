// The built keldrin run unattended on each kind of real serial adapter, as its kernel driver
// answers (the preloaded driver library over keldrin-devsim's pseudo-terminal, a sysfs tree
// and /dev folder laid out as for a plugged-in adapter): a firmware image, a command that needs
// its resend, a pulled adapter and a port another program holds.

#include <fcntl.h>
#include <sys/file.h>

#include "../unattended/UnattendedFixture.h"
#include "support/adapter/FakeAdapters.h"

using keldrin::testkit::AdapterProfile;
using keldrin::testkit::AdapterProfileNamed;
using keldrin::testkit::FakeAdapters;
using keldrin::testkit::readAll;

namespace {

class OnAdapter : public Unattended, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        Unattended::SetUp();
        adapters = std::make_unique<FakeAdapters>(dir.filePath("machine"));
        childEnv = adapters->environment();
    }

    const AdapterProfile& profile() const { return AdapterProfileNamed(GetParam()); }

    // keldrin-devsim behind the adapter, mapped as COM `com` by the name a user would give
    // it: the by-id path of a USB adapter, the node of a UART.
    simtest::SimProcess& plugged(int com, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--image", imagePath(com).toStdString()};
        args.insert(args.end(), extra.begin(), extra.end());
        devices.push_back(std::make_unique<simtest::SimProcess>());
        EXPECT_TRUE(devices.back()->start(args));
        node = adapters->plug(profile(), devices.back()->devicePath());
        const std::string name = *profile().vendorId ? adapters->byId(profile()) : node;
        writeFile(QString::fromStdString(ports), QByteArray("AddSystemDevices=no\nCOM") +
                                                     QByteArray::number(com) + "=" +
                                                     QByteArray::fromStdString(name) + "\n");
        return *devices.back();
    }

    std::unique_ptr<FakeAdapters> adapters;
    std::string node;
};

// The sample project: the loader's name, an erase, the firmware as text, the checksum report.
// The run's record names the adapter: its by-id name and USB serial number.
TEST_P(OnAdapter, AFirmwareImageIsProgrammed) {
    plugged(11);
    const QString report = dir.filePath("record.json");
    const Result r = run({"--report", report.toStdString(), "11", exampleProject().toStdString()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readAll(summaryPath(11)), QByteArray("\r\nOK\r\nCalculated CHECKSUM:7B5F\r\n"));
    const QByteArray record = readAll(report);
    if (*profile().vendorId) {
        EXPECT_TRUE(record.contains(QByteArray::fromStdString(adapters->byId(profile()))))
            << record.constData();
    }
    if (*profile().serial) {
        EXPECT_TRUE(record.contains(QByteArray("\"usbSerial\": \"") + profile().serial))
            << record.constData();
    }
}

TEST_P(OnAdapter, ACommandPassesOnItsResend) {
    plugged(12, {"--lowercase-once"});
    const QString project = dir.filePath("resend.cmd");
    writeFile(project, projectText({{"who", "Command", "ID!", "OK", "ERR", "1"}}));
    const Result r = run({"12", project.toStdString()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readAll(summaryPath(12)), QByteArray("\r\nOK\r\nDevice Reported=>: \r\n"));
}

TEST_P(OnAdapter, APulledAdapterFailsTheRun) {
    plugged(13, {"--pull-after", "600"});
    const Result r = run({"13", exampleProject().toStdString()}, 90);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const QByteArray summary = readAll(summaryPath(13));
    EXPECT_TRUE(summary.startsWith("\r\n")) << summary.constData();
    EXPECT_FALSE(summary.startsWith("\r\nOK\r\n")) << summary.constData();
}

// A board that resets after its last command answers, then leaves the bus: the answer that
// came before the hang-up still counts.
TEST_P(OnAdapter, AnAnswerBeforeAHangUpIsDelivered) {
    plugged(16, {"--pull-after-answer", "1"});
    const QString project = dir.filePath("reset.cmd");
    writeFile(project, projectText({{"erase and reset", "Command", "E!", "OK", "ERR", "3"}}));
    const Result r = run({"16", project.toStdString()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readAll(summaryPath(16)), QByteArray("\r\nOK\r\nDevice Reported=>: \r\n"));
}

TEST_P(OnAdapter, APortAnotherProgramHoldsIsRefused) {
    plugged(14);
    const int holder = ::open(node.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const Result r = run({"14", exampleProject().toStdString()});
    ::close(holder);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(readAll(summaryPath(14)),
              QByteArray("\r\nCan't open device COM14\r\nDevice Reported=>: \r\n"));
}

// Linux users name ports by device. A device path stands for the COM number the port map
// gives it; a device the map does not know yet gets the lowest free number, and keeps it.
TEST_F(Unattended, ADevicePathStandsForItsComNumber) {
    FakeAdapters adapters(dir.filePath("machine"));
    childEnv = adapters.environment();
    const AdapterProfile& ftdi = AdapterProfileNamed("ftdi_sio");
    devices.push_back(std::make_unique<simtest::SimProcess>());
    ASSERT_TRUE(devices.back()->start({}));
    const std::string node = adapters.plug(ftdi, devices.back()->devicePath());
    writeFile(QString::fromStdString(ports), "COM1=" + dir.filePath("elsewhere").toUtf8() + "\n");
    const std::string project = exampleProject().toStdString();

    // The adapter is new to the map: it becomes COM2, under its by-id name.
    Result r = run({adapters.byId(ftdi), project});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readAll(summaryPath(2)), QByteArray("\r\nOK\r\nCalculated CHECKSUM:7B5F\r\n"));
    EXPECT_TRUE(readAll(QString::fromStdString(ports))
                    .contains(QByteArray::fromStdString("COM2=" + adapters.byId(ftdi))));
    // Its node is the same device: the same number.
    QFile::remove(summaryPath(2));
    r = run({node, project});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readAll(summaryPath(2)), QByteArray("\r\nOK\r\nCalculated CHECKSUM:7B5F\r\n"));

    r = run({dir.filePath("machine/dev/ttyUSB9").toStdString(), project});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
}

// A user outside the group that owns the device gets the design's "Can't open device", and
// standard error says what to do about it.
TEST_F(Unattended, AUserOutsideTheDialoutGroupIsToldWhy) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    FakeAdapters adapters(dir.filePath("machine"));
    childEnv = adapters.environment();
    devices.push_back(std::make_unique<simtest::SimProcess>());
    ASSERT_TRUE(devices.back()->start({}));
    const std::string pty = devices.back()->devicePath();
    ASSERT_EQ(chown(pty.c_str(), 0, 20 /* dialout */), 0);
    ASSERT_EQ(chmod(pty.c_str(), 0660), 0);
    const std::string node = adapters.plug(AdapterProfileNamed("cp210x"), pty);
    writeFile(QString::fromStdString(ports), QByteArray("COM15=") + node.c_str() + "\n");
    const QString project = exampleProject();
    // Everything else of the run is open to that user.
    chmod(dir.path().toLocal8Bit().constData(), 0777);
    chmod(program.toLocal8Bit().constData(), 0755);
    for (const char* f : {"board.cmd", "board.hex", "board.chk", "Keldrin.ports", "adapters.conf"})
        chmod(dir.filePath(f).toLocal8Bit().constData(), 0644);
    chmod(dir.filePath("machine").toLocal8Bit().constData(), 0755);
    const Result r = run({"15", project.toStdString()}, 60, 65534);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(readAll(summaryPath(15)),
              QByteArray("\r\nCan't open device COM15\r\nDevice Reported=>: \r\n"));
    EXPECT_NE(r.err.find("Can't open device COM15: permission denied: add your user to the "
                         "dialout group"),
              std::string::npos)
        << r.err;
}

// The tail of a run that never leaves the port, because the device stopped taking data (CTS
// low, XOFF, a full buffer) or went away while it was still queued, fails the run.
TEST_F(Unattended, AStalledOrPulledTailFailsTheRun) {
    for (const bool pulled : {false, true}) {
        SCOPED_TRACE(pulled ? "pulled" : "stalled");
        FakeAdapters adapters(dir.filePath(pulled ? "pulled" : "stalled"));
        childEnv = adapters.environment();
        devices.push_back(std::make_unique<simtest::SimProcess>());
        simtest::SimProcess& device = *devices.back();
        ASSERT_TRUE(device.start({}));
        const auto& ftdi = AdapterProfileNamed("ftdi_sio");
        const std::string node = adapters.plug(ftdi, device.devicePath());
        writeFile(QString::fromStdString(ports), QByteArray("COM17=") + node.c_str() + "\n");
        adapters.setState(ftdi.node, "stall", 1);
        const QString project = dir.filePath("tail.cmd");
        // A reset command the device does not answer: its Status is "Sent" once it is out.
        writeFile(project, projectText({{"reset", "Command", "R!", "", "", "1"}}));
        Child c;
        spawn(c, {"17", project.toStdString()});
        if (pulled) {
            // The bytes are held by the driver: the adapter goes.
            ASSERT_TRUE(waitUntil([&] { return adapters.state(ftdi.node)["held"] > 0; }, 30000));
            device.stop();
        }
        const Result r = finish(c, 60);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(readAll(summaryPath(17)),
                  QByteArray("\r\nCommunication Error\r\nDevice Reported=>: \r\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, OnAdapter,
                         ::testing::Values("8250", "ftdi_sio", "cp210x", "ch341", "pl2303",
                                           "cdc_acm"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace

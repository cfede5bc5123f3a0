// The terminal-device layer on real adapters as their kernel drivers answer (the preloaded
// driver library over pseudo-terminals): the low latency asked for at open and given back at
// close, and the rate each driver really sets for an asked one.

#include <gtest/gtest.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "PtyFixture.h"
#include "serial/SioComPort.h"
#include "serial/discovery/PortStatusReport.h"
#include "serial/discovery/TXComm.h"
#include "serial/platform/TermDevice.h"
#include "serial/platform/Termios2.h"
#include "support/adapter/FakeAdapters.h"

using keldrin::serial::Dcb;
using keldrin::serial::TermDevice;
using keldrin::serial::testing::PtyPair;
using keldrin::testkit::AdapterProfileNamed;
using keldrin::testkit::FakeAdapters;

namespace {

Dcb lineAt(std::uint32_t rate) {
    Dcb d{};
    d.DCBlength = sizeof(Dcb);
    d.BaudRate = rate;
    d.ByteSize = 8;
    d.Flags = keldrin::serial::fBinary;
    return d;
}

class AdapterLine : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        adapters = std::make_unique<FakeAdapters>(root.path());
        adapters->exportEnvironment();
    }
    void TearDown() override {
        for (const char* v : {"KELDRIN_SYSFS_ROOT", "KELDRIN_DEV_ROOT", "KELDRIN_FAKE_ADAPTERS"})
            unsetenv(v);
    }
    // Plugs an adapter of the driver in and returns its node.
    std::string plug(const char* driver) {
        ptys.push_back(std::make_unique<PtyPair>());
        return adapters->plug(AdapterProfileNamed(driver), ptys.back()->path);
    }
    std::uint32_t heldRate(const TermDevice& d) {
        std::uint32_t rate = 0;
        keldrin::serial::detail::GetBaud(d.fd(), &rate);
        return rate;
    }

    QTemporaryDir root;
    std::unique_ptr<FakeAdapters> adapters;
    std::vector<std::unique_ptr<PtyPair>> ptys;
};

// ftdi_sio holds received bytes up to its latency timer (16 ms) unless low latency is asked
// for; the port asks for it while open and leaves the adapter as it found it.
TEST_F(AdapterLine, LowLatencyIsAskedForWhileOpenAndGivenBack) {
    const std::string node = plug("ftdi_sio");
    const std::string name = AdapterProfileNamed("ftdi_sio").node;
    adapters->setState(name, "latency", 16);
    {
        TermDevice d;
        ASSERT_EQ(d.open(node), TermDevice::OpenResult::Ok);
        EXPECT_EQ(adapters->state(name)["latency_timer"], 1);
        EXPECT_TRUE(adapters->state(name)["flags"] & ASYNC_LOW_LATENCY);
    }
    EXPECT_EQ(adapters->state(name)["latency_timer"], 16);
    EXPECT_FALSE(adapters->state(name)["flags"] & ASYNC_LOW_LATENCY);

    // Set by the user beforehand (setserial): it stays set after we close.
    adapters->setState(name, "flags", ASYNC_LOW_LATENCY);
    {
        TermDevice d;
        ASSERT_EQ(d.open(node), TermDevice::OpenResult::Ok);
    }
    EXPECT_TRUE(adapters->state(name)["flags"] & ASYNC_LOW_LATENCY);
}

// Drivers that keep no such flag (cp210x, cdc-acm) open all the same.
TEST_F(AdapterLine, ADriverWithoutLowLatencyStillOpens) {
    for (const char* driver : {"cp210x", "cdc_acm", "ch341", "pl2303"}) {
        SCOPED_TRACE(driver);
        TermDevice d;
        EXPECT_EQ(d.open(plug(driver)), TermDevice::OpenResult::Ok);
        EXPECT_TRUE(d.setCommState(lineAt(115200)));
    }
}

// A rate the adapter runs within 2 % of is taken, and the line reports the rate it really
// runs at; one it cannot come near is refused and the line keeps the rate it had.
TEST_F(AdapterLine, RatesBeyondTheToleranceAreRefused) {
    struct Case {
        const char* driver;
        std::uint32_t asked;
        std::uint32_t runs;  // 0: refused
    };
    const Case cases[] = {
        {"ftdi_sio", 115200, 115385},  // 3 MHz / 26 eighths, reported back as 115200
        {"ftdi_sio", 250000, 250000},
        {"ftdi_sio", 2500000, 0},  // no divisor between 2 and 3 MBd
        {"ftdi_sio", 3500000, 0},  // past the chip: the driver falls back to 9600
        {"cp210x", 250000, 250000},
        {"cp210x", 100000, 0},   // the chip's table has 115200 next
        {"cp210x", 2000000, 0},  // a CP2102 stops at 1 MBd
        {"ch341", 115200, 115385},
        {"ch341", 4000000, 0},       // 3 MBd at most; the driver reports the asked rate
        {"pl2303", 123456, 123711},  // through the divisor, reported back
        {"pl2303", 8000000, 0},      // 6 MBd at most
        {"8250", 57600, 57600},
        {"8250", 100000, 0},        // divisor 1: 115200, though the driver says 100000
        {"8250", 230400, 0},        // past baud_base: the driver keeps the old rate
        {"cdc_acm", 12345, 12345},  // the board's USB stack takes any rate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.driver) + " " + std::to_string(c.asked));
        TermDevice d;
        ASSERT_EQ(d.open(plug(c.driver)), TermDevice::OpenResult::Ok);
        ASSERT_TRUE(d.setCommState(lineAt(9600)));
        const std::uint32_t before = d.lineRate();
        EXPECT_EQ(d.setCommState(lineAt(c.asked)), c.runs != 0);
        if (c.runs != 0) {
            EXPECT_EQ(d.lineRate(), c.runs);
        } else {
            EXPECT_EQ(heldRate(d), 9600u);
            EXPECT_EQ(d.lineRate(), before);
        }
    }
}

// The port's settings text (the status bar's) shows the rate the line really runs at; a rate
// the adapter cannot make is the port's usual refusal of its settings.
TEST_F(AdapterLine, ThePortShowsTheRateReallySet) {
    using namespace keldrin::serial;
    keldrin::serial::testing::mapPort(61, plug("ftdi_sio"));
    TSioComPort port;
    port.SetComNumber(61);
    port.SetBaudRate(br115200);
    port.Open();
    EXPECT_EQ(port.SettingsText(), "COM61: 115385,N,8,1");
    port.Close();
    EXPECT_EQ(port.SettingsText(), "COM61: 115200,N,8,1");

    port.SetBaudRate(brUser);
    port.SetUserBaudRate(2500000);
    std::string error;
    try {
        port.Open();
    } catch (const std::exception& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "Error setting parameters from DCB");
    EXPECT_FALSE(port.IsOpen());
}

// The port status report opens each adapter once, as the operator's test of the ports.
TEST_F(AdapterLine, TheStatusReportOpensEveryKindOfAdapter) {
    using namespace keldrin::serial;
    PortMapEntries entries;
    int com = 18;  // the report lists COM1 to COM24
    for (const auto& p : keldrin::testkit::AdapterProfiles()) entries[com++] = plug(p.driver);
    WritePortMapEntries(keldrin::serial::testing::mapPath(), entries);
    TXComm XComm1;
    const QStringList report =
        CommPortsReport(XComm1, "Linux Version 6.1\r\n (Build 6.1.0)", false);
    for (const auto& [n, node] : entries) {
        SCOPED_TRACE(node);
        const QString name = QString("Com%1").arg(n);
        const int at = report.indexOf(name + " found/present on this computer");
        ASSERT_GE(at, 0);
        EXPECT_EQ(report.value(at + 1), name + " will glad to be opened for You!");
    }
}

// A standard rate after a custom one sets the input speed too; the C library alone leaves the
// custom input speed behind.
TEST_F(AdapterLine, AStandardRateAfterACustomOneResetsTheInputSpeed) {
    PtyPair pty;
    TermDevice d;
    ASSERT_EQ(d.open(pty.path), TermDevice::OpenResult::Ok);
    ASSERT_TRUE(d.setCommState(lineAt(100000)));
    ASSERT_TRUE(d.setCommState(lineAt(9600)));
    // The kernel's termios2 (its header cannot stand beside termios.h).
    struct {
        tcflag_t iflag, oflag, cflag, lflag;
        cc_t line, cc[19];
        speed_t ispeed, ospeed;
    } t{};
    ASSERT_EQ(ioctl(d.fd(), 0x802C542A /* TCGETS2 */, &t), 0);
    EXPECT_EQ(t.ospeed, 9600u);
    EXPECT_EQ(t.ispeed, 9600u);
}

}  // namespace

// The driver library must be loaded before this program starts: it starts itself once more
// with it preloaded.
int main(int argc, char** argv) {
    if (!getenv("KELDRIN_ADAPTER_LIBRARY_LOADED")) {
        setenv("KELDRIN_ADAPTER_LIBRARY_LOADED", "1", 1);
        const char* before = getenv("LD_PRELOAD");
        const std::string preload = std::string(KELDRIN_FAKE_ADAPTER_LIB) +
                                    (before && *before ? std::string(":") + before : "");
        setenv("LD_PRELOAD", preload.c_str(), 1);
        const char* asan = getenv("ASAN_OPTIONS");
        const std::string options =
            (asan && *asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        execv("/proc/self/exe", argv);
        return 127;
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

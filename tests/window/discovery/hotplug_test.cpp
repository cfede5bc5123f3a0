// Adapters plugged in and pulled out while the window is up: the pickers follow them (told by
// inotify, nothing polled, nothing opened), and with "Reconnect" a port whose device went away
// is opened again when the same device comes back.

#include <QCheckBox>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "SimClient.h"
#include "platform/FakeSeams.h"
#include "platform/Seams.h"
#include "serial/SioComPort.h"
#include "serial/discovery/PortWatcher.h"
#include "serial/discovery/TSioPortComboBox.h"
#include "shell/PortControl.h"
#include "shell/Reconnect.h"
#include "shell/TfrmMain.h"
#include "support/OpenCounter.h"
#include "support/TestKit.h"
#include "support/adapter/FakeAdapters.h"
#include "terminal/CommunicationPage.h"
#include "unit/discovery/DiscoveryFixture.h"
#include "widgets/StatusPanels.h"

using namespace keldrin;
using namespace keldrin::serial;
using namespace keldrin::serial::testing;
using keldrin::testkit::AdapterProfileNamed;
using keldrin::testkit::FakeAdapters;
using keldrin::testkit::OpenCounter;

class HotplugTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<platform::FakeSeams> seams;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<QTemporaryDir> machine;
    std::unique_ptr<FakeAdapters> adapters;

  private slots:
    void init() {
        testkit::enterSandbox(seams, folder);
        machine = std::make_unique<QTemporaryDir>();
        adapters = std::make_unique<FakeAdapters>(machine->path());
        adapters->exportEnvironment();
        useMap({});
    }
    void cleanup() {
        for (const char* v : {"KELDRIN_SYSFS_ROOT", "KELDRIN_DEV_ROOT", "KELDRIN_FAKE_ADAPTERS"})
            unsetenv(v);
        adapters.reset();
        machine.reset();
        testkit::leaveSandbox(seams, folder);
        useMap({});
    }

    void thePickerFollowsAdaptersThatComeAndGo() {
        TSioPortComboBox box;
        box.SetOptions(pcCheckExist | pcHighlightOpen);
        box.SetMaxComPorts(24);
        PortWatcher watcher;
        QVERIFY(watcher.watching());
        connect(&watcher, &PortWatcher::devicesChanged, &box, [&] { box.FollowDevices(); });
        QCOMPARE(box.count(), 0);

        PtyPair pty;
        OpenCounter opens({pty.path});
        const auto& cp210x = AdapterProfileNamed("cp210x");
        adapters->plug(cp210x, pty.path);
        QTRY_COMPARE_WITH_TIMEOUT(box.count(), 1, 10000);
        QVERIFY(box.itemData(0, Qt::ToolTipRole)
                    .toString()
                    .contains("CP2102 USB to UART Bridge Controller (Silicon Labs), serial 0001"));
        adapters->unplug(cp210x.node);
        QTRY_COMPARE_WITH_TIMEOUT(box.count(), 0, 10000);
        // Back on the same by-id name: the same number as before.
        adapters->plug(cp210x, pty.path);
        QTRY_COMPARE_WITH_TIMEOUT(box.count(), 1, 10000);
        QCOMPARE(box.EntryNumber(0), std::uint16_t(1));
        QCOMPARE(opens.total(), 0);
    }

    void aLostPortIsOpenedAgainWhenItsDeviceComesBack() {
        const auto& ftdi = AdapterProfileNamed("ftdi_sio");
        simtest::SimProcess first;
        QVERIFY(first.start({}));
        adapters->plug(ftdi, first.devicePath());
        useMap({{3, adapters->byId(ftdi)}});

        TfrmMain w(QStringList{"keldrin"});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.communication->chkReconnect->setChecked(true);
        w.SioComPort1->SetComNumber(3);
        w.portControl->ActionOpenPortExecute();
        QVERIFY(w.SioComPort1->IsOpen());

        // Pulled: the port closes and waits for its device.
        adapters->unplug(ftdi.node);
        first.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!w.SioComPort1->IsOpen(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(w.dfsStatusBar1->panelText(3), QString("waiting for COM3..."),
                                  10000);

        // Plugged in again (another pseudo-terminal behind the same by-id name, as a re-enumerated
        // board gets another node): open again, and the line works.
        simtest::SimProcess second;
        const QString wire = folder->filePath("wire.log");
        QVERIFY(second.start({"--log", wire.toStdString()}));
        adapters->plug(ftdi, second.devicePath());
        QTRY_VERIFY_WITH_TIMEOUT(w.SioComPort1->IsOpen(), 10000);
        QCOMPARE(w.SioComPort1->ComNumber(), std::uint16_t(3));
        QVERIFY(w.dfsStatusBar1->panelText(3).startsWith("COM3: "));
        w.SioComPort1->WriteData("ID\r", 3);
        QTRY_COMPARE_WITH_TIMEOUT(testkit::readAll(wire), QByteArray("ID\r"), 10000);

        // Closed by the operator: nothing is waited for.
        w.portControl->ActionClosePortExecute();
        QVERIFY(!w.SioComPort1->IsOpen());
        QVERIFY(!w.reconnect->waiting());
    }
};

QTEST_MAIN(HotplugTest)
#include "hotplug_test.moc"

// The window's port controls and the operator's panel: picking, opening and closing a port,
// the status refresh, "Load Project=>" with its file checks and "Program" with its summary.

#include <sys/file.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "Picking.h"
#include "SimClient.h"
#include "platform/FakeSeams.h"
#include "platform/Seams.h"
#include "runner/CommandTable.h"
#include "runner/ProductionFlow.h"
#include "runner/ProjectFile.h"
#include "runner/Runner.h"
#include "serial/SioComPort.h"
#include "serial/discovery/TSioPortComboBox.h"
#include "shell/Application.h"
#include "shell/PortControl.h"
#include "shell/TfrmMain.h"
#include "support/TestKit.h"
#include "terminal/CommunicationPage.h"
#include "unit/serial/PtyFixture.h"
#include "widgets/BlinkingLabel.h"
#include "widgets/StatusPanels.h"
#include "widgets/ToggleSwitch.h"

using namespace keldrin;
using keldrin::serial::testing::PtyPair;
using keldrin::testkit::pick;
using keldrin::testkit::readAll;

class ProductionTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<platform::FakeSeams> seams;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<TfrmMain> w;
    QString mapFile;

    QStringList alertTexts() const { return testkit::alertMessages(*seams->alerts); }
    void mapPort(int com, const std::string& device) {
        QFile f(mapFile);
        QVERIFY(f.open(QIODevice::Append));
        f.write(QByteArray("COM") + QByteArray::number(com) + "=" + device.c_str() + "\n");
    }
    void newWindow() {
        w = std::make_unique<TfrmMain>(QStringList{"keldrin"});
        w->show();
        w->mnuAdvancedModeClick();
    }

    // A window in the Default mode, with a simulated device on COM 9.
    void startBesideDevice9(simtest::SimProcess& device) {
        QVERIFY(device.start({"--com", "9"}));
        newWindow();
        w->mnuDefaultClick();
    }
    void copyExampleProject() {
        for (const char* f : {"board.cmd", "board.hex", "board.chk"})
            QVERIFY(QFile::copy(QString(EXAMPLES_DIR "/") + f, folder->filePath(f)));
    }
    // Runs "Program" on COM 9 with the project `name` of the test's folder.
    void program(const QString& name) {
        seams->dialogs->answers.push_back(folder->filePath(name));
        w->SpeedButton1->click();
        w->SioPortComboBox3->RefillList();
        QVERIFY(pick(w->SioPortComboBox3, 9));
        QVERIFY(QTest::qWaitFor([&] { return w->SpeedButton3->isEnabled(); }, 10000));
        w->SpeedButton3->click();
    }
    void writeCommands(const QString& name, const QByteArray& rows) {
        QVERIFY(testkit::writeFile(folder->filePath(name),
                                   rows + "[ComPort_Settings]\r\nComPort_BaudRate=12\r\n"
                                          "ComPort_Databits=4\r\nComPort_FlowControl=0\r\n"
                                          "ComPort_Parity=0\r\nComPort_Stopbits=0\r\n"));
    }

  private slots:
    void init() {
        testkit::enterSandbox(seams, folder);
        platform::setApplicationTitle(QStringLiteral("Keldrin"));
        mapFile = folder->filePath("Keldrin.ports");
        qputenv("KELDRIN_PORTS", mapFile.toLocal8Bit());
    }
    void cleanup() {
        w.reset();
        testkit::leaveSandbox(seams, folder);
    }

    void openedWorksFromTheFirstPressAfterAPick() {
        PtyPair pty;
        mapPort(3, pty.path);
        // A result file of an earlier run on this port goes when the port opens.
        QFile old(folder->filePath("Keldrin-Comm3.log"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old summary");
        old.close();
        newWindow();
        QVERIFY(!w->SpeedButtonCommPortOpenClose->isEnabled());
        QVERIFY(w->JvSwitch_CommPort->isHidden());
        w->SioPortComboBox1->RefillList();
        QVERIFY(pick(w->SioPortComboBox1, 3));
        QVERIFY(w->SpeedButtonCommPortOpenClose->isEnabled());
        QVERIFY(!w->JvSwitch_CommPort->isHidden());
        QCOMPARE(w->SioComPort1->ComNumber(), std::uint16_t(3));
        QCOMPARE(w->SioPortComboBox2->currentText(), w->SioPortComboBox1->currentText());

        w->SpeedButtonCommPortOpenClose->click();
        QVERIFY(w->SioComPort1->IsOpen());
        QVERIFY(alertTexts().contains("CommPort opening.... Done"));
        QCOMPARE(platform::applicationTitle(), QStringLiteral("Keldrin-Comm3"));
        QCOMPARE(w->SBar->panelText(0), QStringLiteral("COM3: 38400,N,8,2"));
        QCOMPARE(w->portControl->PortStateWord, QStringLiteral("opened"));
        QCOMPARE(w->portControl->CommLogFileName, folder->filePath("Keldrin-Comm3.log"));
        QVERIFY(!QFile::exists(folder->filePath("Keldrin-Comm3.log")));
        QVERIFY(w->JvSwitch_CommPort->isChecked());
        w->portControl->Timer4OFFTimer();
        QVERIFY(w->ButtonConfig->isEnabled() && w->ButtonConfig2->isEnabled());
        QVERIFY(w->MISettings->isEnabled());
        QCOMPARE(w->dfsStatusBar1->panelText(0), QStringLiteral("CommPort opened"));

        w->SpeedButtonCommPortOpenClose->click();
        QVERIFY(!w->SioComPort1->IsOpen());
        QVERIFY(alertTexts().contains("CommPort Closed"));
        QCOMPARE(w->portControl->PortStateWord, QStringLiteral("closed"));
        QVERIFY(w->communication->ButtonSendOnce->isHidden());
        w->portControl->Timer4OFFTimer();
        QVERIFY(!w->ButtonConfig->isEnabled());  // the settings dialog only while open
        QCOMPARE(w->SBar->panelText(0), QStringLiteral("Comm Closed"));
    }

    void aPortHeldElsewhereIsReportedAtTheNextRefresh() {
        PtyPair pty;
        mapPort(4, pty.path);
        const int holder = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY);
        QVERIFY(holder >= 0);
        QCOMPARE(flock(holder, LOCK_EX | LOCK_NB), 0);
        newWindow();
        w->SioPortComboBox1->RefillList();
        QVERIFY(pick(w->SioPortComboBox1, 4));
        // The press fails quietly: the error goes to the error log only.
        w->SpeedButtonCommPortOpenClose->click();
        QVERIFY(!w->SioComPort1->IsOpen());
        QVERIFY(seams->alerts->shown.empty() || !alertTexts().contains("Error! can not open Com"));
        QVERIFY(readAll(folder->filePath("_errors_log.txt")).contains("Can't open device COM4"));
        w->portControl->Timer4OFFTimer();
        QVERIFY(alertTexts().contains("Error! can not open Com"));
        QVERIFY(!w->SpeedButtonCommPortOpenClose->isChecked());
        ::close(holder);
    }

    void programIsEnabledByTheStatusRefreshAfterAPick() {
        PtyPair pty;
        mapPort(5, pty.path);
        newWindow();
        w->mnuDefaultClick();
        QVERIFY(!w->SpeedButton3->isEnabled());
        w->SioPortComboBox3->RefillList();
        QVERIFY(pick(w->SioPortComboBox3, 5));
        // The refresh ticks every second; a busy machine may take longer to get there.
        QVERIFY(QTest::qWaitFor([&] { return w->SpeedButton3->isEnabled(); }, 10000));
    }

    void loadProjectChecksTheFirmwareFiles() {
        newWindow();
        const QString project = folder->filePath("line.cmd");
        auto writeProject = [&](const QByteArray& type, const QByteArray& issue) {
            QFile f(project);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("[2]\r\nName=fw\r\nType=" + type + "\r\nIssue=" + issue +
                    "\r\nACK_string=OK\r\nNACK_string=ERR\r\n"
                    "[ComPort_Settings]\r\nComPort_BaudRate=9\r\nComPort_Databits=4\r\n"
                    "ComPort_FlowControl=0\r\nComPort_Parity=0\r\nComPort_Stopbits=2\r\n");
        };
        // A firmware file written with a Windows path is looked for in the project's folder.
        writeProject("File", "C:\\firmware\\fw.hex");
        seams->dialogs->answers.push_back(project);
        w->SpeedButton1->click();
        QCOMPARE(seams->boxes->shown.size(), size_t(1));
        QCOMPARE(seams->boxes->shown[0].text,
                 "File not exist!\r\n\r\n" + folder->filePath("fw.hex"));
        QCOMPARE(w->table().cell(colStatus, 2), QStringLiteral("file not exist"));

        QFile fw(folder->filePath("fw.hex"));
        QVERIFY(fw.open(QIODevice::WriteOnly));
        fw.write(":00000001FF\r\n");
        fw.close();
        seams->dialogs->answers.push_back(project);
        w->SpeedButton1->click();
        QCOMPARE(seams->boxes->shown.back().text,
                 "File not exist!\r\n\r\n" + folder->filePath("fw.chk"));
        QCOMPARE(w->table().cell(colIssue, 2), folder->filePath("fw.hex"));

        QFile chk(folder->filePath("fw.chk"));
        QVERIFY(chk.open(QIODevice::WriteOnly));
        chk.write("Checksum is: 0000");
        chk.close();
        seams->dialogs->answers.push_back(project);
        const size_t boxes = seams->boxes->shown.size();
        w->SpeedButton1->click();
        QCOMPARE(seams->boxes->shown.size(), boxes);
        QCOMPARE(w->lblExpectedCheckSum->text(), QStringLiteral("Expected "));
        QCOMPARE(w->lblCurrentProject->text(), QStringLiteral("line"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Keldrin=> \"line\" Project (command file)"));

        // A binary firmware row is checked as well: a project copied elsewhere must not send
        // the firmware of the folder it came from.
        writeProject("File_BINary", "/missing.hex");
        seams->dialogs->answers.push_back(project);
        w->SpeedButton1->click();
        QCOMPARE(seams->boxes->shown.size(), boxes + 1);
        QCOMPARE(seams->boxes->shown.back().text,
                 "File not exist!\r\n\r\n" + folder->filePath("missing.hex"));
        QCOMPARE(w->table().cell(colStatus, 2), QStringLiteral("file not exist"));
        writeProject("File_BINary", "C:\\old\\fw.hex");  // beside the project: found there
        seams->dialogs->answers.push_back(project);
        w->SpeedButton1->click();
        QCOMPARE(seams->boxes->shown.size(), boxes + 1);
        QCOMPARE(w->table().cell(colIssue, 2), folder->filePath("fw.hex"));

        // A cancelled dialog changes nothing.
        const QString issue = w->table().cell(colIssue, 2);
        w->SpeedButton1->click();
        QCOMPARE(w->table().cell(colIssue, 2), issue);
        QCOMPARE(seams->boxes->shown.size(), boxes + 1);
    }

    void programRunsTheProjectAndWritesTheSummary() {
        simtest::SimProcess device;
        startBesideDevice9(device);
        copyExampleProject();
        seams->dialogs->answers.push_back(folder->filePath("board.cmd"));
        w->SpeedButton1->click();
        w->SioPortComboBox3->RefillList();
        QVERIFY(pick(w->SioPortComboBox3, 9));
        // Looked at whenever the run writes a cell of the table, so however fast the run is
        // over, the label is seen while it goes.
        bool blinkedDuringRun = false;
        connect(w->StringGrid1, &QTableWidget::itemChanged, this, [&] {
            if (w->JvBehaviorLabel->isVisible() && w->JvBehaviorLabel->isBlinking())
                blinkedDuringRun = true;
        });
        // The refresh ticks every second; a busy machine may take longer to get there.
        QVERIFY(QTest::qWaitFor([&] { return w->SpeedButton3->isEnabled(); }, 10000));
        w->SpeedButton3->click();
        QVERIFY(blinkedDuringRun);
        QVERIFY(w->JvBehaviorLabel->isHidden());
        QVERIFY(!w->SioComPort1->IsOpen());  // "Program" closes the port again
        QCOMPARE(readAll(folder->filePath("Keldrin-Comm9.log")),
                 QByteArray("\r\nOK\r\nCalculated CHECKSUM:7B5F\r\n"));
        QVERIFY(w->isVisible());  // an operator's run leaves the program open
        device.stop();
    }

    // While "Program" runs, Escape stops the run as "Cancel" on the "Project" page does, and
    // the operator's panel says so while the run goes.
    void escapeStopsARunFromTheOperatorsPanel() {
        PtyPair pty;  // a device that never answers
        mapPort(6, pty.path);
        const QString project = folder->filePath("wait.cmd");
        QVERIFY(testkit::writeFile(project,
                                   "[2]\r\nName=ask\r\nType=Command\r\nIssue=ID!\r\n"
                                   "ACK_string=OK\r\nNACK_string=ERR\r\nTime-Out=30\r\n"
                                   "[ComPort_Settings]\r\nComPort_BaudRate=9\r\n"
                                   "ComPort_Databits=4\r\nComPort_FlowControl=0\r\n"
                                   "ComPort_Parity=0\r\nComPort_Stopbits=2\r\n"));
        newWindow();
        w->mnuDefaultClick();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        seams->dialogs->answers.push_back(project);
        w->SpeedButton1->click();
        w->SioPortComboBox3->RefillList();
        QVERIFY(pick(w->SioPortComboBox3, 6));
        QVERIFY(QTest::qWaitFor([&] { return w->SpeedButton3->isEnabled(); }, 10000));
        auto* notice = w->Panel_Default->findChild<QLabel*>(QStringLiteral("lblEscStops"));
        QVERIFY(notice);
        QVERIFY(notice->isHidden());

        // Once the row waits for its answer the operator presses Escape.
        bool noticeShown = false;
        bool pressed = false;
        connect(w->StringGrid1, &QTableWidget::itemChanged, this, [&](QTableWidgetItem* item) {
            if (pressed || item->text() != QLatin1String("Doing...")) return;
            pressed = true;
            noticeShown = notice->isVisible();
            QTimer::singleShot(0, this, [&] {
                QWidget* focus = QApplication::focusWidget();
                QTest::keyClick(focus ? focus : w.get(), Qt::Key_Escape);
            });
        });
        QElapsedTimer clock;
        clock.start();
        w->SpeedButton3->click();
        QVERIFY(pressed);
        QVERIFY(noticeShown);
        QVERIFY2(clock.elapsed() < 25000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(w->table().cell(colStatus, 2), QStringLiteral("Doing..."));
        QVERIFY(!w->production->LastSummary.contains("OK"));
        QVERIFY(notice->isHidden());
        QVERIFY(!w->SioComPort1->IsOpen());
        // Between runs Escape does nothing.
        QTest::keyClick(w.get(), Qt::Key_Escape);
        QVERIFY(!w->runner->isRunning());
    }

    // The checksum a run is judged by belongs to the project loaded now: one without checksum
    // files does not inherit the value an earlier project's file gave.
    void theExpectedChecksumBelongsToTheProjectLoadedNow() {
        simtest::SimProcess device;
        startBesideDevice9(device);
        copyExampleProject();
        program("board.cmd");
        QCOMPARE(w->production->LastExitStatus, int(RunExitPassed));
        // The device is erased: it now reports 0000, which the first project's file did not say.
        writeCommands("erase.cmd",
                      "[2]\r\nName=erase\r\nType=Command\r\nIssue=E!\r\nACK_string=OK\r\n"
                      "NACK_string=ERR\r\nTime-Out=2\r\n[3]\r\nName=sum\r\nType=Command\r\n"
                      "Issue=C!\r\nACK_string=CHECKSUM\r\nNACK_string=ERR\r\nTime-Out=3\r\n");
        program("erase.cmd");
        QCOMPARE(readAll(folder->filePath("Keldrin-Comm9.log")),
                 QByteArray("\r\nOK\r\nCalculated CHECKSUM:0000\r\n"));
        QCOMPARE(w->production->LastExitStatus, int(RunExitPassed));
        QCOMPARE(w->lblVerdict->property("passed").toBool(), true);
        device.stop();
    }

    // A run stopped between two rows (its last row passed, the next never began) failed: its
    // summary says "Doing...", not the last row's "OK".
    void aRunStoppedBetweenTwoRowsIsNotAPass() {
        simtest::SimProcess device;
        startBesideDevice9(device);
        writeCommands("two.cmd",
                      "[2]\r\nName=who\r\nType=Command\r\nIssue=ID!\r\nACK_string=OK\r\n"
                      "NACK_string=ERR\r\nTime-Out=2\r\n[3]\r\nName=erase\r\nType=Command\r\n"
                      "Issue=E!\r\nACK_string=OK\r\nNACK_string=ERR\r\nTime-Out=2\r\n");
        connect(w->StringGrid1, &QTableWidget::itemChanged, this, [&](QTableWidgetItem* item) {
            if (item->row() == 1 && item->column() == colStatus && item->text() == "OK")
                w->btnAbort->click();
        });
        program("two.cmd");
        QCOMPARE(w->table().cell(colStatus, 2), QStringLiteral("OK"));
        QCOMPARE(w->table().cell(colStatus, 3), QString());
        QCOMPARE(readAll(folder->filePath("Keldrin-Comm9.log")),
                 QByteArray("\r\nDoing...\r\nDevice Reported=>: \r\n"));
        QCOMPARE(w->production->LastExitStatus, int(RunExitFailed));
        device.stop();
    }
};

int main(int argc, char** argv) {
    Application app(argc, argv);
    ProductionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "production_test.moc"

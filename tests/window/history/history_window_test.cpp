// The window's "Program" records every run in the station's history, as an unattended run does.

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "Picking.h"
#include "SimClient.h"
#include "history/HistoryPage.h"
#include "history/HistoryStore.h"
#include "platform/FakeSeams.h"
#include "platform/Seams.h"
#include "runner/ProductionFlow.h"
#include "serial/discovery/TSioPortComboBox.h"
#include "shell/Application.h"
#include "shell/TfrmMain.h"
#include "support/TestKit.h"

using namespace keldrin;
using keldrin::testkit::pick;

class HistoryWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<platform::FakeSeams> seams;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<TfrmMain> w;

    QList<history::RunRecord> records() {
        auto store = history::OpenSqliteStore(folder->filePath("Keldrin-history.sqlite"));
        QString error;
        return store->runs(history::HistoryFilter(), &error);
    }
    void openWindowOn(int com) {
        w = std::make_unique<TfrmMain>(QStringList{"keldrin"});
        w->show();
        w->mnuDefaultClick();
        w->SioPortComboBox3->RefillList();
        QVERIFY(pick(w->SioPortComboBox3, com));
    }
    void load(const QString& project) {
        seams->dialogs->answers.push_back(project);
        w->SpeedButton1->click();
    }
    QString commandProject(const QByteArray& serialSection) {
        const QString path = folder->filePath("who.cmd");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return QString();
        f.write(
            "[2]\r\nName=who\r\nType=Command\r\nIssue=ID!\r\nACK_string=OK\r\n"
            "NACK_string=ERR\r\nTime-Out=2\r\n" +
            serialSection +
            "[Special_Settings]\r\nSpinEdit_DelayOnSent=0\r\n[ComPort_Settings]\r\n"
            "ComPort_BaudRate=12\r\nComPort_Databits=4\r\nComPort_FlowControl=0\r\n"
            "ComPort_Parity=0\r\nComPort_Stopbits=0\r\n");
        return path;
    }
    void program() {
        QVERIFY(QTest::qWaitFor([&] { return w->SpeedButton3->isEnabled(); }, 10000));
        w->SpeedButton3->click();
        QVERIFY(!w->production->Running);
    }

  private slots:
    void init() {
        testkit::enterSandbox(seams, folder);
        platform::setApplicationTitle(QStringLiteral("Keldrin"));
        qputenv("KELDRIN_PORTS", folder->filePath("Keldrin.ports").toLocal8Bit());
    }
    void cleanup() {
        w.reset();
        testkit::leaveSandbox(seams, folder);
    }

    // Two runs of the sample project, the second on a port that is gone: two records, newest
    // first, each with the verdict the panel showed.
    void everyProgramRunLeavesARecord() {
        for (const char* f : {"board.cmd", "board.hex", "board.chk"})
            QVERIFY(QFile::copy(QString(EXAMPLES_DIR "/") + f, folder->filePath(f)));
        simtest::SimProcess device;
        QVERIFY(device.start({"--com", "21"}));
        w = std::make_unique<TfrmMain>(QStringList{"keldrin"});
        w->show();
        w->mnuDefaultClick();
        seams->dialogs->answers.push_back(folder->filePath("board.cmd"));
        w->SpeedButton1->click();
        w->SioPortComboBox3->RefillList();
        QVERIFY(pick(w->SioPortComboBox3, 21));
        program();
        QCOMPARE(w->production->LastExitStatus, int(RunExitPassed));
        QCOMPARE(records().size(), 1);
        device.stop();
        program();
        QCOMPARE(w->production->LastExitStatus, int(RunExitNotStarted));
        const QList<history::RunRecord> all = records();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all.at(0).verdict, QString(history::VerdictNotStarted));
        QCOMPARE(all.at(1).verdict, QString(history::VerdictPassed));
        QCOMPARE(all.at(1).com, 21);
        QCOMPARE(all.at(1).reportedChecksum, QStringLiteral("7B5F"));
        QCOMPARE(all.at(0).uuid, w->production->LastRecord.uuid);
    }

    // A scanner types the serial number and ends with Enter, which starts "Program"; the same
    // board again after it passed is a retest, on the panel and in the record.
    void aScannedSerialNumberStartsTheRunAndFlagsARetest() {
        simtest::SimProcess device;
        QVERIFY(device.start({"--com", "22"}));
        openWindowOn(22);
        load(commandProject(QByteArray()));
        QVERIFY(QTest::qWaitFor([&] { return w->SpeedButton3->isEnabled(); }, 10000));
        for (int run = 0; run < 2; ++run) {
            w->edSerialNo->setFocus();
            w->edSerialNo->clear();
            QTest::keyClicks(w->edSerialNo, "SN-0042");
            QTest::keyClick(w->edSerialNo, Qt::Key_Return);
            QVERIFY(QTest::qWaitFor([&] { return records().size() == run + 1; }, 20000));
            QVERIFY(QTest::qWaitFor([&] { return !w->production->Running; }, 20000));
            const history::RunRecord last = records().first();
            QCOMPARE(last.serial, QStringLiteral("SN-0042"));
            QCOMPARE(last.verdict, QString(history::VerdictPassed));
            QCOMPARE(last.retest, run == 1);
            QCOMPARE(w->lblRetest->isVisible(), run == 1);
        }
        QCOMPARE(w->lblRetest->text(), QStringLiteral("Retest: SN-0042 passed before"));
        device.stop();
    }

    // A project that requires a serial number does not run without one; one that names the row
    // whose answer holds it gets it from the device.
    void theProjectSaysWhereTheSerialNumberComesFrom() {
        simtest::SimProcess device;
        QVERIFY(device.start({"--com", "23"}));
        openWindowOn(23);
        load(commandProject("[Serial_Number]\r\nRequired=1\r\n"));
        program();
        QCOMPARE(w->production->LastExitStatus, int(RunExitNotStarted));
        QVERIFY(seams->boxes->shown.size() >= 1);
        QVERIFY(seams->boxes->shown.back().text.contains("Serial No."));
        QCOMPARE(w->lblVerdict->text(), QStringLiteral("No serial number"));
        QCOMPARE(records().first().verdict, QString(history::VerdictNotStarted));

        load(
            commandProject("[Serial_Number]\r\nRequired=1\r\nRow=who\r\n"
                           "Pattern=KELDRIN-SIM ([0-9.]+)\r\n"));
        program();
        QCOMPARE(w->production->LastExitStatus, int(RunExitPassed));
        QCOMPARE(records().first().serial, QStringLiteral("1.0"));
        device.stop();
    }

    // The page in Advanced mode: filters pick runs, a picked run shows its rows, the figures
    // follow what is shown, and the export writes exactly the runs shown.
    void theHistoryPageShowsFiltersAndExportsTheRuns() {
        {
            auto store = history::OpenSqliteStore(folder->filePath("Keldrin-history.sqlite"));
            QString error;
            const QDateTime now = QDateTime::currentDateTime();
            for (int i = 0; i < 6; ++i) {
                history::RunRecord r;
                r.uuid = history::NewRunId();
                r.started = now.addSecs(-60 * (6 - i));
                r.ended = r.started.addSecs(20);
                r.host = i < 4 ? QStringLiteral("line-1") : QStringLiteral("line-2");
                r.serial = QStringLiteral("SN%1").arg(i % 3);
                r.verdict =
                    QString::fromLatin1(i == 1 ? history::VerdictFailed : history::VerdictPassed);
                r.exitStatus = i == 1 ? 1 : 0;
                r.rows = {{2, QStringLiteral("erase"), QStringLiteral("Command"),
                           i == 1 ? QStringLiteral("RxNAck") : QStringLiteral("OK"), i == 1,
                           QStringLiteral("1")}};
                QVERIFY(store->write(r, &error));
            }
        }
        w = std::make_unique<TfrmMain>(QStringList{"keldrin"});
        w->show();
        w->mnuAdvancedModeClick();
        int tab = -1;
        for (int i = 0; i < w->pcMain_PageControl->count(); ++i)
            if (w->pcMain_PageControl->tabText(i) == QLatin1String("History")) tab = i;
        QVERIFY(tab >= 0);
        QVERIFY(w->pcMain_PageControl->isTabVisible(tab));
        w->pcMain_PageControl->setCurrentIndex(tab);
        history::HistoryPage* page = w->historyPage;
        QCOMPARE(page->tblHistoryRuns->rowCount(), 6);
        QCOMPARE(page->tblHistoryPareto->rowCount(), 1);
        QCOMPARE(page->tblHistoryPareto->item(0, 0)->text(), QStringLiteral("erase"));
        QCOMPARE(page->tblHistoryYield->rowCount(), 1);
        // Three boards: SN1 failed first and passed later.
        QCOMPARE(page->tblHistoryYield->item(0, 2)->text(), QStringLiteral("3"));
        QCOMPARE(page->tblHistoryYield->item(0, 3)->text(), QStringLiteral("66.7%"));
        QCOMPARE(page->tblHistoryYield->item(0, 4)->text(), QStringLiteral("100.0%"));

        page->tblHistoryRuns->setCurrentCell(4, 0);  // the failed run, second oldest
        QCOMPARE(page->tblHistoryRows->rowCount(), 1);
        QCOMPARE(page->tblHistoryRows->item(0, 3)->text(), QStringLiteral("RxNAck"));
        QCOMPARE(page->tblHistoryRows->item(0, 4)->text(), QStringLiteral("yes"));

        page->edHistoryStation->setText(QStringLiteral("line-2"));
        page->btnHistoryRefresh->click();
        QCOMPARE(page->tblHistoryRuns->rowCount(), 2);
        const QString csv = folder->filePath("shown.csv");
        seams->dialogs->answers.push_back(csv);
        page->btnHistoryExport->click();
        const QList<QByteArray> lines = testkit::readAll(csv).split('\n');
        QCOMPARE(lines.size(), 4);  // the header, the two runs shown, the last line end
        QVERIFY(lines.at(1).contains(",line-2,"));
        QVERIFY(lines.at(2).contains(",line-2,"));

        // Outside Advanced mode the page is not offered.
        w->mnuSimplifiedClick();
        QVERIFY(!w->pcMain_PageControl->isTabVisible(tab));
    }
};

int main(int argc, char** argv) {
    Application app(argc, argv);
    HistoryWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "history_window_test.moc"

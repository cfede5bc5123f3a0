// The window's "Program" records every run in the station's history, as an unattended run does.

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "Picking.h"
#include "SimClient.h"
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
};

int main(int argc, char** argv) {
    Application app(argc, argv);
    HistoryWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "history_window_test.moc"

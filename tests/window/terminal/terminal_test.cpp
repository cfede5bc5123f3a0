// The serial terminal over a real pseudo-terminal: the bytes the transmit routine puts on the
// wire, what the receive handler makes of what arrives, the capture file and the traffic log.

#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <memory>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "logging/CaptureSwitch.h"
#include "logging/LogFiles.h"
#include "platform/FakeSeams.h"
#include "runner/ProjectFile.h"
#include "serial/SioComPort.h"
#include "shell/Application.h"
#include "shell/TfrmMain.h"
#include "support/TestKit.h"
#include "terminal/CommunicationPage.h"
#include "terminal/Receiver.h"
#include "terminal/Transmitter.h"
#include "unit/serial/PtyFixture.h"
#include "widgets/ByteLinesView.h"
#include "widgets/LedLamp.h"
#include "widgets/RadioGroup.h"
#include "widgets/StatusPanels.h"
#include "widgets/ToggleSwitch.h"

using namespace keldrin;
using namespace keldrin::serial::testing;
using keldrin::testkit::cpuSeconds;

namespace {

constexpr int kCom = 7;
constexpr std::uint32_t kOutBufSize = 1966080;  // the window's transmit ring

QByteArray bytes(const std::string& s) {
    return QByteArray(s.data(), int(s.size()));
}

// What X11 does with a middle-button release that reaches a text widget: it pastes the primary
// selection where the pointer is. The offscreen platform has no primary selection, so this
// filter does it through the widget's own paste; it sits behind the filters the window
// installs later, where the widget's own handling would start.
class PrimarySelectionPaste : public QObject {
  public:
    PrimarySelectionPaste(QPlainTextEdit* edit, const QString& selection)
        : QObject(edit), edit_(edit), selection_(selection) {
        edit->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonRelease) return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::MiddleButton) return false;
        edit_->setTextCursor(edit_->cursorForPosition(mouse->position().toPoint()));
        QGuiApplication::clipboard()->setText(selection_);
        edit_->paste();
        return true;
    }

  private:
    QPlainTextEdit* edit_;
    QString selection_;
};

}  // namespace

class TerminalTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<platform::FakeSeams> seams;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<TfrmMain> w;

    CommunicationPage& page() { return *w->communication; }
    Transmitter& tx() { return *w->transmitter; }
    Receiver& rx() { return *w->receiver; }

    // Blocks the receive handler has finished with.
    int handledBlocks = 0;

    // Sends the text as the operator does (type it, press "Send Once") and returns what reached
    // the other end: at least `expected` bytes, once the port has handed on all it was given.
    QByteArray send(const QString& text, qsizetype expected) {
        page().edEditSendData->setText(text);
        page().ButtonSendOnce->click();
        return wire(expected);
    }
    bool ringEmpty() {
        return !w->SioComPort1->IsOpen() || w->SioComPort1->FreeOutputSpace() == kOutBufSize;
    }
    QByteArray wire(qsizetype expected) {
        QByteArray got;
        pumpUntil(
            [&] {
                got += bytes(readAvailable(pty->master, 0));
                return got.size() >= expected && ringEmpty();
            },
            10000);
        // Whatever is still on its way comes along, so a byte too many shows.
        return got + bytes(readAvailable(pty->master, 20));
    }
    // Waits until the receive handler has finished with `n` more blocks.
    bool waitForHandled(int n) {
        const int target = handledBlocks + n;
        return pumpUntil([&] { return handledBlocks >= target; }, 10000);
    }
    void deviceSends(const QByteArray& data) {
        QCOMPARE(::write(pty->master, data.constData(), size_t(data.size())), ssize_t(data.size()));
    }
    // Waits until the receive handler has taken `n` more bytes into the accumulator.
    bool waitForAccumulated(int size, int timeoutMs = 10000) {
        return pumpUntil([&] { return rx().RxAccumulator.size() >= size; }, timeoutMs);
    }

  private slots:
    void init() {
        testkit::enterSandbox(seams, folder);
        platform::setApplicationTitle(QStringLiteral("Keldrin"));
        pty = std::make_unique<PtyPair>();
        QVERIFY(!pty->path.empty());
        mapPort(kCom, pty->path);
        w = std::make_unique<TfrmMain>(QStringList{"keldrin"});
        w->SpinEdit_DelayOnSent->setValue(0);
        w->SioComPort1->SetComNumber(kCom);
        w->SioComPort1->Open();
        QVERIFY(w->SioComPort1->IsOpen());
        handledBlocks = 0;
        auto handler = w->SioComPort1->OnDataRecived;
        w->SioComPort1->OnDataRecived = [this, handler](serial::TSioComPort* p, std::uint32_t n) {
            handler(p, n);
            ++handledBlocks;
        };
    }
    void cleanup() {
        w.reset();
        pty.reset();
        testkit::leaveSandbox(seams, folder);
    }

    void escapesAndTrimmingPutTheRightBytesOnTheWire() {
        struct Case {
            QString field;
            QByteArray wire;
            QString fieldAfter;
        };
        const Case cases[] = {
            {"AT!", "AT\r", "AT!"},
            {"AT", "AT", "AT"},
            {"AT/ comment ! not sent", "AT", "AT/ comment ! not sent"},
            {"/AT!", "", "/AT!"},
            {"^!", "\x1b\r", "^!"},
            {"A\tB", "AB", "A\tB"},
            {"  AT!  \t", "AT\r", "AT!"},  // trimmed, and the field shows the trimmed text
            {"", "", ""},
            {":10", ":10", ":10"},
            {QString::fromLatin1("A\xe9Z"), "AZ",
             QString::fromLatin1("A\xe9Z")},  // above 127: skipped
        };
        for (const Case& c : cases) {
            QCOMPARE(send(c.field, c.wire.size()), c.wire);
            QCOMPARE(page().edEditSendData->text(), c.fieldAfter);
        }
    }

    void binaryModeSendsHexPairsAsBytes() {
        page().chkHandleBinData->setChecked(true);
        struct Case {
            QString field;
            QByteArray wire;
        };
        const Case cases[] = {
            {":10", QByteArray("@\x10", 2)},
            {"0102", QByteArray("\x01\x02", 2)},
            {"010", QByteArray("\x01", 1)},
            {"ab", QByteArray("\xab", 1)},
            {":0300300002337A1E", QByteArray("@\x03\x00\x30\x00\x02\x33\x7a\x1e", 9)},
        };
        for (const Case& c : cases) QCOMPARE(send(c.field, c.wire.size()), c.wire);
        // One count per leading character and per pair, except the pair that ends the line.
        const std::uint32_t before = tx().SentCharCount;
        send(":0300300002337A1E", 9);
        QCOMPARE(tx().SentCharCount - before, 8u);
        QCOMPARE(w->SBar->panelText(2), QString::number(tx().SentCharCount));
    }

    void syncMarkerSendsEnqAndEmptiesListAndField() {
        page().SynEditSending->setPlainText("prepared line");
        QCOMPARE(send(QString(QChar(0x81)), 1), QByteArray("\x05", 1));
        QVERIFY(page().edEditSendData->text().isEmpty());
        QVERIFY(page().SynEditSending->toPlainText().isEmpty());
        QCOMPARE(send(QString(QChar(0x80)), 1), QByteArray("="));
    }

    void tildePausesTwoHundredMillisecondsBetweenItsNeighbours() {
        // The pause is the platform's sleep; what counts here is that it comes once, for
        // 200 ms, with the character before the tilde already on the wire and the one after
        // it not yet.
        struct Pauses : platform::Sleeper {
            std::function<void(unsigned)> onSleep;
            void sleep(unsigned ms) override { onSleep(ms); }
        };
        auto pauses = std::make_unique<Pauses>();
        std::vector<std::pair<unsigned, QByteArray>> seen;  // length, the wire by then
        pauses->onSleep = [&](unsigned ms) {
            const std::string wire = readAtLeast(pty->master, 1, 5000);
            seen.push_back({ms, bytes(wire + readAvailable(pty->master, 20))});
        };
        platform::setSleeper(std::move(pauses));
        QCOMPARE(send("A~B", 1), QByteArray("B"));
        platform::setSleeper(nullptr);
        const std::vector<std::pair<unsigned, QByteArray>> expected{{200u, "A"}};
        QCOMPARE(seen, expected);
    }

    void tonesAndDelayComeAfterEverySendEvenAnEmptyOne() {
        w->CheckBoxBeepOnSend->setChecked(true);
        w->SpinEdit_DelayOnSent->setValue(25);
        const std::uint32_t before = tx().SentCharCount;
        QCOMPARE(send("/nothing", 0), QByteArray());
        QCOMPARE(tx().SentCharCount, before);
        const std::vector<platform::Tone> expected{{460, 50}, {880, 50}};
        QCOMPARE(seams->tones->played, expected);
        QVERIFY(seams->sleeper->total >= 25);
        QVERIFY(page().ButtonSendOnce->isEnabled());
        QVERIFY(!page().BitBtnAbort->isVisible());
    }

    void closedPortSendsNothingAndStopsTheLoop() {
        w->SioComPort1->Close();
        page().janToggle1->setChecked(true);
        QVERIFY(page().Timer4Loop->isActive());
        QCOMPARE(send("AT!", 0), QByteArray());
        QVERIFY(!page().janToggle1->isChecked());
        QVERIFY(!page().Timer4Loop->isActive());
        QCOMPARE(int(seams->alerts->shown.size()), 1);
        QCOMPARE(seams->alerts->shown[0].message, QStringLiteral("Please, open COM port first!"));
        // No send tones; the abort operation's end melody is what sounds.
        for (const platform::Tone& t : seams->tones->played)
            QVERIFY(t.frequencyHz != 460 && t.frequencyHz != 880);
        QVERIFY(!seams->tones->played.empty());
        QVERIFY(page().ButtonSendOnce->isEnabled());
    }

    void loopSendsEveryPeriodButNotAtOnce() {
        page().SpinEdit4Loop->setValue(1);
        page().edEditSendData->setText("L");
        QSignalSpy ticks(page().Timer4Loop, &QTimer::timeout);
        const std::uint32_t before = tx().SentCharCount;
        page().janToggle1->setChecked(true);
        QVERIFY(page().JvLED1->isActive());
        QCOMPARE(page().Timer4Loop->interval(), 1000);
        QCOMPARE(page().JvWaitingProgress1->maximum(), 1000);
        QCOMPARE(tx().SentCharCount, before);  // nothing at once
        // Every tick sends the field once.
        QByteArray got;
        QVERIFY(pumpUntil(
            [&] {
                got += bytes(readAvailable(pty->master, 0));
                return got.size() >= 3;
            },
            30000));
        page().janToggle1->setChecked(false);
        QVERIFY(!page().Timer4Loop->isActive());
        QVERIFY(!page().JvLED1->isVisible());
        got += wire(0);
        QCOMPARE(got, QByteArray(got.size(), 'L'));
        QCOMPARE(std::uint32_t(got.size()), tx().SentCharCount - before);
        QVERIFY(got.size() <= ticks.size());
    }

    void aSendAskedForDuringASendRunsAfterItWhole() {
        // The routine pumps events while it sends (every few milliseconds, and after a pause); a
        // second send asked for meanwhile must neither interleave nor be lost.
        platform::setSleeper(nullptr);  // the real pause, during which the request comes
        const QByteArray half(1500, 'a');
        const QByteArray first = half + '~' + half;
        page().edEditSendData->setText(QString::fromLatin1(first));
        bool asked = false;
        QTimer::singleShot(5, this, [&] {
            QVERIFY(tx().isSending());
            page().edEditSendData->setText("ZZ");
            QTest::keyClick(page().edEditSendData, Qt::Key_Return);  // Enter while sending
            asked = true;
        });
        page().ButtonSendOnce->click();
        QVERIFY(asked);
        // The first send reads the field once at its start, so it goes out whole, then "ZZ".
        QCOMPARE(wire(2 * half.size() + 2), half + half + "ZZ");
    }

    void aWriteErrorDropsTheSendsQueuedBehindIt() {
        // A small transmit ring and a device that has said XOFF: the ring fills and the next
        // byte is a write error.
        w->SioComPort1->Close();
        w->SioComPort1->SetOutBufSize(16);
        w->SioComPort1->SetFlowControl(serial::fwXOnXOff);
        w->SioComPort1->Open();
        deviceSends("\x13");
        // Output has stopped once the line takes no byte more from this side.
        fcntl(pty->slave, F_SETFL, fcntl(pty->slave, F_GETFL) | O_NONBLOCK);
        QVERIFY(pumpUntil(
            [&] {
                if (::write(pty->slave, "", 1) < 0 && errno == EAGAIN) return true;
                readAvailable(pty->master, 0);
                return false;
            },
            10000));
        readAvailable(pty->master, 0);

        page().edEditSendData->setText(QString(200, QLatin1Char('a')));
        int asked = 0;
        QTimer::singleShot(0, this, [&] {
            // Two more sends asked for while the first one runs.
            QVERIFY(tx().isSending());
            QTest::keyClick(page().edEditSendData, Qt::Key_Return);
            QTest::keyClick(page().edEditSendData, Qt::Key_Return);
            asked = 2;
        });
        page().ButtonSendOnce->click();
        QCOMPARE(asked, 2);
        QVERIFY(QFile(folder->path() + "/_errors_log.txt").exists());
        QVERIFY(!tx().isSending());

        // The device lets the line go again; once the ring has drained, the next Enter sends
        // its text once.
        deviceSends("\x11");
        QByteArray line;
        QVERIFY(pumpUntil(
            [&] {
                line += bytes(readAvailable(pty->master, 0));
                return w->SioComPort1->FreeOutputSpace() == 16;
            },
            10000));
        page().edEditSendData->setText("Z");
        QTest::keyClick(page().edEditSendData, Qt::Key_Return);
        QVERIFY(pumpUntil(
            [&] {
                line += bytes(readAvailable(pty->master, 0));
                return line.endsWith('Z') && w->SioComPort1->FreeOutputSpace() == 16;
            },
            10000));
        line += bytes(readAvailable(pty->master, 20));
        QCOMPARE(line.count('Z'), 1);
        QVERIFY(line.count('a') <= 16);
    }

    void sendingListEditing() {
        page().SynEditSending->setPlainText("first\nsecond!");
        page().ButtonPleaseSave->hide();
        // Double click on a line copies it into the send field.
        QTextCursor c = page().SynEditSending->textCursor();
        c.movePosition(QTextCursor::End);
        page().SynEditSending->setTextCursor(c);
        tx().SynEditSendingDblClick();
        QCOMPARE(page().edEditSendData->text(), QStringLiteral("second!"));
        // The middle button sends the field, not the line under the pointer.
        tx().SynEditSendingMouseDown(Qt::MiddleButton);
        QCOMPARE(wire(7), QByteArray("second\r"));
        // Double click on the field appends it to the list and asks for a save.
        page().edEditSendData->setText("third");
        tx().edEditSendDataDblClick();
        QCOMPARE(page().SynEditSending->toPlainText(), QStringLiteral("first\nsecond!\nthird"));
        QVERIFY(!page().ButtonPleaseSave->isHidden());
        const QString listFile = folder->path() + "/list.txt";
        seams->dialogs->answers.push_back(listFile);
        seams->dialogs->filterChoices.push_back(2);  // "*.*"
        page().ButtonPleaseSave->click();
        // The filter chosen is the save dialog's, which "Save Project" shares.
        QCOMPARE(seams->dialogs->requests.back().filterIndex, 1);
        QCOMPARE(w->SaveDialog1().FilterIndex, 2);
        QFile f(listFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("first\r\nsecond!\r\nthird"));
        QVERIFY(page().ButtonPleaseSave->isHidden());
        QCOMPARE(w->SBar->panelText(7), listFile);
        tx().JvLabel2DblClick();
        QVERIFY(page().SynEditSending->toPlainText().isEmpty());
        QVERIFY(!page().SynEditSending->document()->isUndoAvailable());
    }

    // The middle button on the sending list sends the field, once per click, and leaves the
    // list as it was: no paste of the desktop's selection, no line copied by a quick second
    // click. A page of its own, so that the stand-in for X11 sits behind the window's filters.
    void aMiddleClickOnTheSendingListOnlySends() {
        QWidget sheet;
        QWidget hidden;
        CommunicationPage list(&sheet, &hidden);
        const bool x11 = QGuiApplication::clipboard()->supportsSelection();
        if (x11)
            QGuiApplication::clipboard()->setText(QStringLiteral("!"), QClipboard::Selection);
        else
            new PrimarySelectionPaste(list.SynEditSending, QStringLiteral("!"));
        TransmitLinks links;
        links.port = w->SioComPort1;
        Transmitter sender(list, std::move(links));
        sheet.resize(600, 500);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));

        list.SynEditSending->setPlainText(QStringLiteral("C!\nother"));
        list.ButtonPleaseSave->hide();
        list.edEditSendData->setText(QStringLiteral("C!"));
        QWidget* area = list.SynEditSending->viewport();
        QTextCursor lineEnd(list.SynEditSending->document()->firstBlock());
        lineEnd.movePosition(QTextCursor::EndOfBlock);
        const QPoint onLine = list.SynEditSending->cursorRect(lineEnd).center();
        // The caret sits on the other line, which a double click would copy.
        list.SynEditSending->moveCursor(QTextCursor::End);

        QTest::mouseClick(area, Qt::MiddleButton, {}, onLine);
        QCOMPARE(wire(2), QByteArray("C\r"));
        QCOMPARE(list.SynEditSending->toPlainText(), QStringLiteral("C!\nother"));
        QVERIFY(list.ButtonPleaseSave->isHidden());

        // A quick second click: press, double click, release, as the window system sends it.
        QTest::mousePress(area, Qt::MiddleButton, {}, onLine);
        QTest::mouseDClick(area, Qt::MiddleButton, {}, onLine);
        QTest::mouseRelease(area, Qt::MiddleButton, {}, onLine);
        QCOMPARE(wire(2), QByteArray("C\r"));
        QCOMPARE(list.SynEditSending->toPlainText(), QStringLiteral("C!\nother"));
        QCOMPARE(list.edEditSendData->text(), QStringLiteral("C!"));
        QVERIFY(list.ButtonPleaseSave->isHidden());
    }

    void caseForcing() {
        page().edEditSendData->setText("Mixed Text");
        page().RadioButton1->click();
        QCOMPARE(page().edEditSendData->text(), QStringLiteral("MIXED TEXT"));
        QTest::keyClicks(page().edEditSendData, "ab");
        QCOMPARE(page().edEditSendData->text(), QStringLiteral("MIXED TEXTAB"));
        page().RadioButtonForceLowCase->click();
        QCOMPARE(page().edEditSendData->text(), QStringLiteral("mixed textab"));
        page().RadioButton2->click();
        QTest::keyClicks(page().edEditSendData, "CD");
        QCOMPARE(page().edEditSendData->text(), QStringLiteral("mixed textabCD"));
    }

    void twoBlocksAndTheTrimmingRule() {
        for (bool trimming : {false, true}) {
            w->chkRemoveASCII_cntrlCharsRX->setChecked(trimming);
            rx().RxAccumulator.clear();
            page().SynEditReceiving->setLines({QByteArrayLiteral("Receiving Window")});
            deviceSends("OK");
            QVERIFY(waitForAccumulated(2));
            deviceSends("\r\n");
            QVERIFY(pumpUntil([&] { return page().SynEditReceiving->lineCount() == 3; }, 10000));
            QCOMPARE(page().SynEditReceiving->line(1), QByteArray("OK"));
            QCOMPARE(page().SynEditReceiving->line(2), QByteArray("\r\n"));
            QCOMPARE(rx().RxAccumulator, trimming ? QByteArray("OK") : QByteArray("OK\r\n"));
        }
        // Inner line breaks stay; blanks at both ends go.
        rx().RxAccumulator.clear();
        deviceSends(" A\r\nB ");
        QVERIFY(pumpUntil([&] { return rx().RxAccumulator == "A\r\nB"; }, 10000));
    }

    // Outside an answer wait the accumulator keeps only its newest bytes, so a chatty device
    // left on does not grow it without end; the window and the counter still get every block.
    void outsideAWaitTheAccumulatorKeepsItsNewestBytes() {
        w->chkRemoveASCII_cntrlCharsRX->setChecked(false);
        rx().RxAccumulator.clear();
        const std::uint32_t counted = rx().ReceivedCharCount;
        QByteArray sent;
        for (int i = 0; sent.size() < 5 * Receiver::kAccumulatorKeep; ++i)
            sent += "line " + QByteArray::number(i) + "\r\n";
        for (qsizetype at = 0; at < sent.size(); at += 4096) {
            deviceSends(sent.mid(at, 4096));
            QVERIFY(pumpUntil([&] { return rx().ReceivedCharCount - counted >= std::uint32_t(at); },
                              3000));
        }
        QVERIFY(pumpUntil(
            [&] { return rx().ReceivedCharCount - counted == std::uint32_t(sent.size()); }, 3000));
        const QByteArray& acc = rx().RxAccumulator;
        QVERIFY2(acc.size() >= Receiver::kAccumulatorKeep &&
                     acc.size() <= 2 * Receiver::kAccumulatorKeep,
                 qPrintable(QString::number(acc.size())));
        QVERIFY(sent.endsWith(acc));
        QCOMPARE(w->SBar->panelText(5), QString::number(rx().ReceivedCharCount));
    }

    void windowLimitKeepsTheFirstLineAndTheNewestBlocks() {
        page().SpinEdit_RX_maxLines->setValue(200);
        w->chkRemoveASCII_cntrlCharsRX->setChecked(false);
        for (int i = 0; i < 500; ++i) {
            const QByteArray block = "B" + QByteArray::number(i);
            const int before = int(rx().RxAccumulator.size());
            deviceSends(block);
            QVERIFY(waitForAccumulated(before + int(block.size())));
            // One block, one line: wait for the handler to finish before the next one.
            QVERIFY(
                pumpUntil([&] { return page().SynEditReceiving->lines().last() == block; }, 10000));
        }
        const ByteLinesView* view = page().SynEditReceiving;
        QCOMPARE(view->lineCount(), 199);
        QCOMPARE(view->line(0), QByteArray("Receiving Window"));
        QCOMPARE(view->line(1), QByteArray("B302"));
        QCOMPARE(view->line(198), QByteArray("B499"));
        QCOMPARE(view->document()->blockCount(), 199);
        QCOMPARE(w->SBar->panelText(5), QString::number(rx().ReceivedCharCount));
    }

    void codeDisplayAndEmptyingTheWindow() {
        deviceSends(QByteArray("AT\r\n"));
        QVERIFY(pumpUntil([&] { return page().SynEditReceiving->lineCount() == 2; }, 10000));
        page().SynEditReceiving->setCaretLine(1);
        rx().SynEditReceivingDblClick();
        QCOMPARE(seams->boxes->shown.back().text, QStringLiteral("-$41-$54-$0D-$0A"));
        QCOMPARE(seams->boxes->shown.back().icon, platform::BoxIcon::Information);
        deviceSends(QByteArray("1\0", 2));
        QVERIFY(pumpUntil([&] { return page().SynEditReceiving->lineCount() == 3; }, 10000));
        page().SynEditReceiving->setCaretLine(2);
        rx().SynEditReceivingDblClick();
        QCOMPARE(seams->boxes->shown.back().text, QStringLiteral("-$31-$00"));

        const QByteArray accumulated = rx().RxAccumulator;
        const std::uint32_t counted = rx().ReceivedCharCount;
        QTest::mouseDClick(page().JvLabel1, Qt::LeftButton);
        QCOMPARE(page().SynEditReceiving->lineCount(), 0);
        QCOMPARE(rx().RxAccumulator, accumulated);
        QCOMPARE(rx().ReceivedCharCount, counted);
        deviceSends("next");
        QVERIFY(pumpUntil([&] { return page().SynEditReceiving->lineCount() == 1; }, 10000));
        QCOMPARE(page().SynEditReceiving->line(0), QByteArray("next"));
        // The first line is never removed by the limit, even with a limit of 1.
        page().SpinEdit_RX_maxLines->setValue(1);
        deviceSends("more");
        QVERIFY(waitForHandled(1));
        QCOMPARE(page().SynEditReceiving->line(0), QByteArray("next"));
    }

    // A block read from a full receive queue can be megabytes: its row shows the first 4 KiB and
    // a mark that more follows, while the line and its character codes keep every byte.
    void aLongBlockShowsItsStartAndKeepsEveryByte() {
        ByteLinesView* view = page().SynEditReceiving;
        QByteArray block;
        for (int i = 0; block.size() < 100000; ++i)
            block += "line " + QByteArray::number(i) + "\r\n";
        view->appendLine(block);
        view->appendLine("short");
        const int row = view->lineCount() - 2;
        QCOMPARE(view->line(row), block);
        const QString shown = view->document()->findBlockByNumber(row).text();
        QCOMPARE(shown, ByteLinesView::displayText(block.left(4096), false) + QChar(0x2026));
        QCOMPARE(view->document()->findBlockByNumber(row + 1).text(), QStringLiteral("short"));
        view->setCaretLine(row);
        rx().SynEditReceivingDblClick();
        QCOMPARE(seams->boxes->shown.back().text.size(), 4 * block.size());
        QVERIFY(seams->boxes->shown.back().text.endsWith(QStringLiteral("-$0D-$0A")));
    }

    void specialCharsAreMarkedOnlyWhileAskedForAndInTheFont() {
        w->chkRemoveASCII_cntrlCharsRX->setChecked(true);  // trims the accumulator, not the view
        const QByteArray block("A\tB C\r\n\0\x1b", 9);
        deviceSends(block);
        QVERIFY(pumpUntil([&] { return page().SynEditReceiving->lineCount() == 2; }, 10000));
        ByteLinesView* view = page().SynEditReceiving;
        auto shown = [&] { return view->document()->findBlockByNumber(1).text(); };
        auto flags = [&] { return view->document()->defaultTextOption().flags(); };

        // Unchecked: the bytes are kept, but no control character gets a mark.
        QVERIFY(!page().chkBox_ShowSpecialChars->isChecked());
        QCOMPARE(shown(), QStringLiteral("A\tB C"));
        QVERIFY(!(flags() & QTextOption::ShowTabsAndSpaces));

        page().chkBox_ShowSpecialChars->click();
        const QString marked = shown();
        QCOMPARE(marked.left(5), QStringLiteral("A") + QChar(0x2192) + QStringLiteral("B C"));
        QCOMPARE(marked.size(), 9);  // one mark per byte
        QVERIFY(flags() & QTextOption::ShowTabsAndSpaces);
        QVERIFY(flags() & QTextOption::ShowLineAndParagraphSeparators);
        QVERIFY(page().SynEditSending->document()->defaultTextOption().flags() &
                QTextOption::ShowTabsAndSpaces);
        // Every mark is a glyph of the window's own font (DejaVu Sans Mono), not a missing-glyph
        // box, and the marks for TAB, CR, LF, NUL and ESC differ from each other.
        const QFontMetrics metrics(view->font());
        QCOMPARE(QFontInfo(view->font()).family(), QStringLiteral("DejaVu Sans Mono"));
        QSet<QChar> marks;
        for (int i : {1, 5, 6, 7, 8}) {
            const QChar mark = marked.at(i);
            QVERIFY2(mark.unicode() >= 0x80, qPrintable(QString::number(i)));
            QVERIFY2(metrics.inFontUcs4(mark.unicode()),
                     qPrintable(QString::number(mark.unicode(), 16)));
            marks.insert(mark);
        }
        QCOMPARE(marks.size(), 5);
        // Lines that arrive while it is checked are marked too; the bytes never change.
        deviceSends("\r\n");
        QVERIFY(pumpUntil([&] { return view->lineCount() == 3; }, 10000));
        QCOMPARE(view->document()->findBlockByNumber(2).text(), marked.mid(5, 2));
        QCOMPARE(view->line(1), block);

        page().chkBox_ShowSpecialChars->click();
        QCOMPARE(shown(), QStringLiteral("A\tB C"));
        QCOMPARE(view->document()->findBlockByNumber(2).text(), QString());
        QCOMPARE(view->line(2), QByteArray("\r\n"));
        QVERIFY(!(flags() & QTextOption::ShowTabsAndSpaces));
    }

    void receiveTonesAndTrafficLog() {
        w->CheckBoxBeepOnReceive->setChecked(true);
        w->RadioGroupReceive->setItemIndex(1);
        w->RadioGroupTransmit->setItemIndex(1);
        send("AT!", 3);
        deviceSends("OK\r\n");
        QVERIFY(waitForAccumulated(2));
        QVERIFY(pumpUntil([&] { return seams->tones->played.size() == 2; }, 10000));
        const std::vector<platform::Tone> expected{{560, 50}, {480, 50}};
        QCOMPARE(seams->tones->played, expected);
        QFile log(folder->path() + "/Keldrin traffic.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), QByteArray("\t>> Transmitted:\tAT!\r\nReceived:\tOK  \r\n"));

        // "No writting" writes nothing.
        w->RadioGroupReceive->setItemIndex(0);
        w->RadioGroupTransmit->setItemIndex(0);
        send("X", 1);
        deviceSends("Y");
        QVERIFY(waitForHandled(1));
        log.close();
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll().size(),
                 qsizetype(strlen("\t>> Transmitted:\tAT!\r\nReceived:\tOK  \r\n")));
    }

    void captureModeStoresBlocksInsteadOfShowingThem() {
        // Unchecking before capture was ever on writes nothing.
        page().chkSaveRx2File->setChecked(false);
        w->capture->chkSaveRx2FileClick();
        QVERIFY(w->capture->RxLogFileName.isEmpty());

        page().chkSaveRx2File->click();
        const QString file = w->capture->RxLogFileName;
        QVERIFY(file.startsWith(folder->path() + "/Keldrin "));
        QVERIFY(file.endsWith(".log"));
        QVERIFY(!QFile::exists(file));  // created by the first block

        const int linesBefore = page().SynEditReceiving->lineCount();
        const std::uint32_t countedBefore = rx().ReceivedCharCount;
        w->CheckBoxBeepOnReceive->setChecked(true);
        deviceSends("one\r\ntwo");
        QVERIFY(pumpUntil([&] { return rx().RxAccumulator.endsWith("two") && handledBlocks >= 1; },
                          10000));
        deviceSends("three");
        QVERIFY(pumpUntil([&] { return rx().RxAccumulator.endsWith("three"); }, 10000));
        QCOMPARE(page().SynEditReceiving->lineCount(), linesBefore);
        QCOMPARE(rx().ReceivedCharCount, countedBefore);
        QVERIFY(seams->tones->played.empty());

        page().chkSaveRx2File->click();  // off: the end marker
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("one\r\ntwo\r\nthree\r\n\r\n====== E N D =========\r\n"));
    }

    // 256 KiB of random bytes from the device, shown in the window and then captured: every
    // byte reaches the accumulator (and the capture file) in order, and timers keep firing.
    void aBurstArrivesWholeWhileTheWindowAnswers_data() {
        QTest::addColumn<bool>("capturing");
        QTest::newRow("shown") << false;
        QTest::newRow("captured") << true;
    }
    void aBurstArrivesWholeWhileTheWindowAnswers() {
        QFETCH(bool, capturing);
        w->chkRemoveASCII_cntrlCharsRX->setChecked(false);
        if (capturing) page().chkSaveRx2File->click();
        rx().AccumulatorHeld = true;  // as in an answer wait, which sees every byte
        QByteArray data(256 * 1024, '\0');
        std::mt19937 rng(42);
        for (char& c : data) c = char(rng());
        QList<QByteArray> blocks;
        auto chained = w->SioComPort1->OnDataRecived;
        w->SioComPort1->OnDataRecived = [&, chained](serial::TSioComPort* s, std::uint32_t n) {
            chained(s, n);
            blocks << rx().LastRxBlock;
        };
        // The longest time the window went without running its timers.
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer heartbeat;
        connect(&heartbeat, &QTimer::timeout, this,
                [&] { longestGap = qMax(longestGap, sinceTick.restart()); });

        // The device writes from its own thread, as fast as the pty takes it.
        std::thread device([&] {
            qsizetype written = 0;
            while (written < data.size()) {
                pollfd p{pty->master, POLLOUT, 0};
                poll(&p, 1, 100);
                const ssize_t n = ::write(pty->master, data.constData() + written,
                                          size_t(qMin<qsizetype>(4096, data.size() - written)));
                if (n > 0) written += n;
            }
        });
        QElapsedTimer clock;
        clock.start();
        sinceTick.start();
        heartbeat.start(10);
        const double cpu0 = cpuSeconds();
        const bool whole =
            pumpUntil([&] { return rx().RxAccumulator.size() >= data.size(); }, 60000);
        const qint64 ms = clock.elapsed();
        const double cpu = cpuSeconds() - cpu0;
        heartbeat.stop();
        device.join();
        QVERIFY2(whole, "the burst did not arrive");
        qInfo(
            "256 KiB burst (%s): %lld ms, %.2f s CPU, %d blocks, longest gap between timer "
            "ticks %lld ms",
            capturing ? "captured" : "shown", ms, cpu, int(blocks.size()), longestGap);

        QCOMPARE(rx().RxAccumulator, data);
        QByteArray joined;
        for (const QByteArray& b : blocks) joined += b;
        QCOMPARE(joined, data);
        if (capturing) {
            page().chkSaveRx2File->click();  // off: end marker
            QByteArray expectedFile;
            for (const QByteArray& b : blocks) expectedFile += b + "\r\n";
            expectedFile += "\r\n====== E N D =========\r\n";
            QFile f(w->capture->RxLogFileName);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), expectedFile);
        } else {
            QCOMPARE(rx().ReceivedCharCount, std::uint32_t(data.size()));
        }
        // The figure above is for reading; the check only catches a window that stalls for
        // the whole burst, which a loaded machine never makes it do.
        QVERIFY2(longestGap < 5000, qPrintable(QString::number(longestGap)));
    }
};

int main(int argc, char** argv) {
    Application app(argc, argv);
    TerminalTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "terminal_test.moc"

#pragma once

// The transmit routine behind "Send Once" and everything on the "Communication" tab that feeds
// it: the send field with its escape language, binary mode, the loop, the sending list and the
// letter case. It is the only path by which the program writes to the port.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QSpinBox;

namespace keldrin {

namespace serial {
class TSioComPort;
}
class CommunicationPage;
class RadioGroup;

// What the transmit routine needs from outside the tab.
struct TransmitLinks {
    serial::TSioComPort* port = nullptr;
    QCheckBox* CheckBoxBeepOnSend = nullptr;   // "CommPort" tab
    QSpinBox* SpinEdit_DelayOnSent = nullptr;  // "Project" tab
    RadioGroup* RadioGroupTransmit = nullptr;  // "Logging" tab
    std::function<QString()> trafficLogFileName;
    std::function<void(const QString&)> showSentCount;  // status-bar panel 2
    std::function<void(const QString&)> showListName;   // status-bar panel 7
    // A send found the port closed: the alert, the expected answer and the answer timer.
    std::function<void()> portNotOpen;
    // The abort operation of a run (bound to BitBtnAbort as well).
    std::function<void()> abort;
    // The filter choice of the save dialog, which "Save Project" shares (1-based).
    std::function<int&()> saveDialogFilterIndex;
};

class Transmitter : public QObject {
    Q_OBJECT
  public:
    Transmitter(CommunicationPage& page, TransmitLinks links, QObject* parent = nullptr);

    // Sent characters since start; never reset.
    std::uint32_t SentCharCount = 0;

    // The transmit routine. A send asked for while another one runs (a loop tick, Enter or a
    // middle click during its event pumping) waits: it runs right after the current send, so
    // the bytes of two sends never interleave on the wire. (A loop tick during a send is
    // skipped instead: the loop sends again at its next tick.)
    void ButtonSendOnceClick();
    void edEditSendDataKeyPress(int key);
    void SynEditSendingMouseDown(Qt::MouseButton button);
    void SynEditSendingDblClick();
    void edEditSendDataDblClick();
    void SynEditSendingChange();
    void ButtonPleaseSaveClick();
    void JvLabel2DblClick();
    void janToggle1ToggleChange();
    void SpinEdit4LoopChange();
    void Timer4LoopTimer();
    void RadioButtonForceLowCaseClick();
    void RadioButton1Click();
    void RadioButton2Enter();
    // What the run uses to send the sending list's current line.
    void ActionSentCommandLineExecute();
    // A File row's send of one line: what putting `line` into the send field and pressing
    // "Send once" does, except that the field is given the line at most 25 times a second
    // (laying the field out for every line cost more than the line's trip to the device).
    // SendFieldText() and every other send see the line; ShowSentLine() puts it in the field.
    void SendLineOnce(const QString& line);
    void ShowSentLine();
    QString SendFieldText() const;

    // Resets the tab after a send or an abort: loop off, send button enabled, abort hidden.
    void resetSending();
    bool isSending() const { return sending_; }

    // The bytes the send field holds (characters past Latin-1 become 0xFF, which is skipped).
    static QByteArray fieldBytes(const QString& text);

  private:
    void sendOnce(const QString* line);
    void transmit(const QString* line);
    void applyCase();
    void writeByte(char byte);

    CommunicationPage& page_;
    TransmitLinks links_;
    bool sending_ = false;
    int pendingSends_ = 0;
    enum class Case { Normal, Lower, Upper } case_ = Case::Normal;
    QTimer loopProgress_;
    QElapsedTimer loopClock_;
    std::optional<QString> unshownLine_;  // what the field holds by now, not given it yet
    QElapsedTimer lineShown_;
};

}  // namespace keldrin

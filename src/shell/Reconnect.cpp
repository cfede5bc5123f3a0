#include "shell/Reconnect.h"

#include <QCheckBox>

#include "platform/Guard.h"
#include "serial/SioComPort.h"
#include "serial/discovery/PortProbe.h"
#include "serial/platform/PortMap.h"
#include "shell/PortControl.h"
#include "shell/TfrmMain.h"
#include "terminal/CommunicationPage.h"
#include "widgets/StatusPanels.h"

namespace keldrin {

PortReconnect::PortReconnect(TfrmMain& window) : QObject(&window), w_(window) {
    connectGuarded(w_.communication->chkReconnect, &QCheckBox::toggled, this, "chkReconnectClick",
                   [this](bool on) {
                       if (!on) stopWaiting();
                   });
}

QString PortReconnect::waitingText() const {
    return com_ ? QStringLiteral("waiting for COM%1...").arg(com_) : QString();
}

void PortReconnect::portClosed() {
    if (opening_) return;
    serial::TSioComPort& port = *w_.SioComPort1;
    if (!port.ClosedByDeviceLoss() || w_.AutoRunMode ||
        !w_.communication->chkReconnect->isChecked()) {
        stopWaiting();
        return;
    }
    com_ = port.ComNumber();
    device_ = serial::PortDeviceName(com_);
    w_.dfsStatusBar1->setPanelText(3, waitingText());
    // Gone and back before the watcher could tell (a fast reset): try at once.
    devicesChanged();
}

void PortReconnect::devicesChanged() {
    if (!waiting() || opening_) return;
    if (!serial::PortPresent(device_)) return;
    tryOpen();
}

void PortReconnect::tryOpen() {
    serial::TSioComPort& port = *w_.SioComPort1;
    if (port.IsOpen()) {
        stopWaiting();
        return;
    }
    opening_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{opening_};
    port.SetComNumber(std::uint16_t(com_));
    try {
        w_.portControl->ActionOpenPortExecute();
    } catch (const std::exception&) {
        // The node is there before udev has given it its group: the change that follows (the
        // node's attributes, its by-id link) brings another try.
        w_.portControl->setOpenedButtons(false);
        w_.dfsStatusBar1->setPanelText(3, waitingText());
        return;
    }
    stopWaiting();
}

void PortReconnect::stopWaiting() {
    if (!com_) return;
    com_ = 0;
    device_.clear();
    if (!w_.SioComPort1->IsOpen()) w_.dfsStatusBar1->setPanelText(3, QStringLiteral("Comm Closed"));
}

}  // namespace keldrin

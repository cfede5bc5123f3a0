#pragma once

// "Reconnect" on the Communication page: when the open port's device goes away (a pulled
// cable, a board that resets and enumerates again), the port closes as always; then the same
// device (the same /dev/serial/by-id name, or the same node) is waited for and the port opened
// again with the settings it had. An unattended run never reconnects: a pulled board fails its
// run.

#include <QObject>
#include <QString>
#include <string>

namespace keldrin {

class TfrmMain;

class PortReconnect : public QObject {
    Q_OBJECT
  public:
    explicit PortReconnect(TfrmMain& window);

    // The port closed: when its device was lost and the switch is on, waiting starts.
    void portClosed();
    // Devices came or went: the device waited for is opened once it is there.
    void devicesChanged();
    // The operator opened, picked or switched off: nothing is waited for any more.
    void stopWaiting();

    bool waiting() const { return com_ != 0; }
    // "waiting for COM3..." while waiting, else empty.
    QString waitingText() const;

  private:
    void tryOpen();

    TfrmMain& w_;
    int com_ = 0;         // the port waited for
    std::string device_;  // its device, as the port map names it
    bool opening_ = false;
};

}  // namespace keldrin

#pragma once

// Follows serial devices as they come and go: USB adapters plugged in and pulled out, boards
// that re-enumerate. The kernel's inotify reports the device nodes appearing in /dev and the
// /dev/serial/by-id links udev makes for them; nothing is polled and nothing is opened.

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

namespace keldrin::serial {

class PortWatcher : public QObject {
    Q_OBJECT
  public:
    // Watches `devRoot` (DevRoot() when empty) and its serial/by-id folder, which udev makes
    // when the first USB adapter appears.
    explicit PortWatcher(QObject* parent = nullptr, const QString& devRoot = QString());
    ~PortWatcher() override;

    bool watching() const { return fd_ >= 0; }

  signals:
    // Serial devices came or went. A burst of changes (the node, then its links) is one
    // signal, given 100 ms after the last of them.
    void devicesChanged();

  private:
    void readEvents();
    void watchByIdFolders();

    int fd_ = -1;
    QString root_;
    int serialWatch_ = -1, byIdWatch_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer settle_;
};

}  // namespace keldrin::serial

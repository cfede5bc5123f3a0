#pragma once

// What names a port beyond its COM number, for the record: the /dev/serial/by-id link that
// points at the device, and the USB serial number of the adapter behind it.

#include <QString>

namespace keldrin::history {

struct PortIdentity {
    QString byIdPath;
    QString usbSerial;
};

// `byIdDir` and `sysClassTty` default to the system's folders (tests give made-up ones).
PortIdentity IdentifyPort(const QString& device, const QString& byIdDir = QString(),
                          const QString& sysClassTty = QString());

}  // namespace keldrin::history

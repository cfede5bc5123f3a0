#include "history/PortIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace keldrin::history {

PortIdentity IdentifyPort(const QString& device, const QString& byIdDir,
                          const QString& sysClassTty) {
    PortIdentity id;
    if (device.isEmpty()) return id;
    const QString real = QFileInfo(device).canonicalFilePath();
    if (real.isEmpty()) return id;
    const QDir links(byIdDir.isEmpty() ? QStringLiteral("/dev/serial/by-id") : byIdDir);
    for (const QFileInfo& link :
         links.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (link.isSymLink() && QFileInfo(link.symLinkTarget()).canonicalFilePath() == real) {
            id.byIdPath = link.absoluteFilePath();
            break;
        }
    }
    // The tty's device is a USB interface; the serial number is a file of the USB device above
    // it (ttyACM, ttyUSB) or, for some drivers, one more level up.
    const QString tty = (sysClassTty.isEmpty() ? QStringLiteral("/sys/class/tty") : sysClassTty) +
                        QLatin1Char('/') + QFileInfo(real).fileName() + QStringLiteral("/device");
    QString dir = QFileInfo(tty).canonicalFilePath();
    for (int up = 0; up < 4 && !dir.isEmpty() && dir != QLatin1String("/"); ++up) {
        QFile serial(dir + QStringLiteral("/serial"));
        if (QFileInfo(dir + QStringLiteral("/idVendor")).exists() &&
            serial.open(QIODevice::ReadOnly)) {
            id.usbSerial = QString::fromLatin1(serial.readAll().trimmed());
            break;
        }
        dir = QFileInfo(dir).path();
    }
    return id;
}

}  // namespace keldrin::history

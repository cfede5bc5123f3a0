// Real serial adapters, made up over pseudo-terminals for the tests: a sysfs tree and a /dev
// folder as the kernel and udev lay them out for a plugged-in adapter (the tty node, its
// driver, the USB device's descriptors, the /dev/serial/by-id link), and the configuration of
// the preloaded driver library (libkeldrin_fakeadapter.so) that answers the adapter's ioctls as
// its kernel driver does. A program run with `environment()` sees the adapters as plugged in.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <map>
#include <string>
#include <vector>

namespace keldrin::testkit {

struct AdapterProfile {
    const char* driver;     // the preloaded library's profile name
    const char* sysDriver;  // the driver's name in sysfs
    const char* node;       // ttyUSB0, ttyACM0, ttyS0
    const char* vendorId;
    const char* productId;
    const char* manufacturer;
    const char* product;
    const char* serial;
};

// One adapter of each kind, with the descriptors a common product of each carries.
inline const std::vector<AdapterProfile>& AdapterProfiles() {
    static const std::vector<AdapterProfile> profiles{
        {"8250", "serial8250", "ttyS0", "", "", "", "", ""},
        {"ftdi_sio", "ftdi_sio", "ttyUSB0", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI"},
        {"cp210x", "cp210x", "ttyUSB1", "10c4", "ea60", "Silicon Labs",
         "CP2102 USB to UART Bridge Controller", "0001"},
        {"ch341", "ch341-uart", "ttyUSB2", "1a86", "7523", "", "USB Serial", ""},
        {"pl2303", "pl2303", "ttyUSB3", "067b", "2303", "Prolific Technology Inc.",
         "USB-Serial Controller", ""},
        {"cdc_acm", "cdc_acm", "ttyACM0", "2e8a", "000a", "Raspberry Pi", "Pico",
         "E660583883265D2F"},
    };
    return profiles;
}

inline const AdapterProfile& AdapterProfileNamed(const std::string& driver) {
    for (const auto& p : AdapterProfiles())
        if (driver == p.driver) return p;
    return AdapterProfiles().front();
}

class FakeAdapters {
  public:
    // Everything lives below `root`: sys/, dev/, adapters.conf and the drivers' state files.
    explicit FakeAdapters(const QString& root) : root_(root) {
        QDir().mkpath(sys("class/tty"));
        QDir().mkpath(sys("dev/char"));
        QDir().mkpath(dev("serial/by-id"));
        writeConfig();
    }

    std::string sysRoot() const { return sys("").toStdString(); }
    std::string devRoot() const { return dev("").toStdString(); }
    std::string configPath() const { return (root_ + "/adapters.conf").toStdString(); }

    // The variables a program needs to see the adapters (the library preloaded).
    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"KELDRIN_SYSFS_ROOT", sysRoot()},
                {"KELDRIN_DEV_ROOT", devRoot()},
                {"KELDRIN_FAKE_ADAPTERS", configPath()},
#ifdef KELDRIN_FAKE_ADAPTER_LIB
                {"LD_PRELOAD", KELDRIN_FAKE_ADAPTER_LIB},
#endif
                // A sanitized program wants its runtime first among the libraries; the driver
                // library comes before it and intercepts nothing the sanitizer needs.
                {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    }
    // Sets them in this process, for the programs it starts (and for its own look-ups).
    void exportEnvironment() const {
        for (const auto& [k, v] : environment())
            if (k.rfind("KELDRIN_", 0) == 0) setenv(k.c_str(), v.c_str(), 1);
    }

    // Plugs the adapter in, over the pseudo-terminal `pty`: the node appears in dev/ (a link
    // to the pty), with its by-id link for a USB adapter, and in sysfs. Returns the node path.
    std::string plug(const AdapterProfile& p, const std::string& pty) {
        struct stat st {};
        if (::stat(pty.c_str(), &st) != 0) return {};
        const QString node = p.node;
        const QString devPath = dev(node);
        QFile::remove(devPath);
        QFile::link(QString::fromStdString(pty), devPath);
        // The tty's class device and the device behind it, as each kind of driver lays it out.
        const bool usb = *p.vendorId != '\0';
        const bool acm = std::string(p.driver) == "cdc_acm";
        const QString usbDev = "devices/pci0000:00/0000:00:14.0/usb1/1-" + index(p);
        const QString iface = usbDev + "/1-" + index(p) + ":1.0";
        QString device, ttyDir;
        if (!usb) {
            device = "devices/platform/serial8250";
            ttyDir = device + "/tty/" + node;
        } else if (acm) {
            device = iface;
            ttyDir = iface + "/tty/" + node;
        } else {
            device = iface + "/" + node;
            ttyDir = device + "/tty/" + node;
        }
        QDir().mkpath(sys(ttyDir));
        const QString drivers = !usb  ? "bus/platform/drivers/"
                                : acm ? "bus/usb/drivers/"
                                      : "bus/usb-serial/drivers/";
        QDir().mkpath(sys(drivers + p.sysDriver));
        link(sys(drivers + p.sysDriver), sys(device + "/driver"));
        link(sys(device), sys(ttyDir + "/device"));
        QDir().mkpath(sys("class/tty"));
        link(sys(ttyDir), sys("class/tty/" + node));
        link(sys("class/tty"), sys(ttyDir + "/subsystem"));
        const QString rdev = QString("%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
        link(sys(ttyDir), sys("dev/char/" + rdev));
        write(sys(ttyDir + "/dev"), rdev);
        if (!usb) {
            write(sys(ttyDir + "/type"), "4");
            write(sys(ttyDir + "/port"), "0x3F8");
            write(sys(ttyDir + "/irq"), "4");
        } else {
            write(sys(usbDev + "/idVendor"), p.vendorId);
            write(sys(usbDev + "/idProduct"), p.productId);
            if (*p.manufacturer) write(sys(usbDev + "/manufacturer"), p.manufacturer);
            write(sys(usbDev + "/product"), p.product);
            if (*p.serial) write(sys(usbDev + "/serial"), p.serial);
            const QString byId = byIdPath(p);
            QFile::remove(byId);
            QFile::link("../../" + node, byId);
        }
        plugged_[p.node] = {p, pty, rdev, ttyDir};
        writeConfig();
        return devPath.toStdString();
    }

    // Pulls it out: the nodes and the sysfs entries go, as udev and the kernel remove them.
    // (The pseudo-terminal's far end closing is what the program sees as the hang-up.)
    void unplug(const std::string& node) {
        auto it = plugged_.find(node);
        if (it == plugged_.end()) return;
        const Plugged& p = it->second;
        QFile::remove(dev(QString::fromStdString(node)));
        if (*p.profile.vendorId) QFile::remove(byIdPath(p.profile));
        QFile::remove(sys("class/tty/" + QString::fromStdString(node)));
        QFile::remove(sys("dev/char/" + p.rdev));
        plugged_.erase(it);
        writeConfig();
    }

    // /dev/serial/by-id name udev gives a USB adapter (usb-<vendor>_<product>_<serial>-if00...).
    std::string byId(const AdapterProfile& p) const {
        return byIdPath(p).toStdString();
    }

    std::string statePath(const std::string& node) const {
        return (root_ + "/" + QString::fromStdString(node) + ".state").toStdString();
    }
    // The driver's state (flags, latency_timer, dtr, rts, ...); empty when never written.
    std::map<std::string, long> state(const std::string& node) const {
        std::map<std::string, long> s;
        QFile f(QString::fromStdString(statePath(node)));
        if (!f.open(QIODevice::ReadOnly)) return s;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const int eq = line.indexOf('=');
            if (eq > 0) s[line.left(eq).toStdString()] = line.mid(eq + 1).toLong();
        }
        return s;
    }
    void setState(const std::string& node, const std::string& key, long value) {
        auto s = state(node);
        s[key] = value;
        QByteArray text;
        for (const auto& [k, v] : s)
            text += QByteArray::fromStdString(k) + "=" + QByteArray::number(qlonglong(v)) + "\n";
        write(QString::fromStdString(statePath(node)), text);
    }

  private:
    struct Plugged {
        AdapterProfile profile;
        std::string pty;
        QString rdev;
        QString ttyDir;
    };

    QString sys(const QString& rel) const {
        return root_ + "/sys" + (rel.isEmpty() ? "" : "/" + rel);
    }
    QString dev(const QString& rel) const {
        return root_ + "/dev" + (rel.isEmpty() ? "" : "/" + rel);
    }
    static QString index(const AdapterProfile& p) {
        return QString::number(&p - &AdapterProfiles().front() + 1);
    }
    QString byIdPath(const AdapterProfile& p) const {
        auto clean = [](QString s) { return s.replace(' ', '_'); };
        const QString vendor = *p.manufacturer ? clean(p.manufacturer) : QString(p.vendorId);
        QString name = "usb-" + vendor + "_" + clean(p.product);
        if (*p.serial) name += "_" + QString(p.serial);
        name += std::string(p.driver) == "cdc_acm" ? "-if00" : "-if00-port0";
        return dev("serial/by-id/" + name);
    }
    static void link(const QString& target, const QString& at) {
        QFile::remove(at);
        QFile::link(target, at);
    }
    static void write(const QString& path, const QByteArray& text) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text);
    }
    static void write(const QString& path, const char* text) {
        write(path, QByteArray(text));
    }
    static void write(const QString& path, const QString& text) {
        write(path, text.toUtf8());
    }
    void writeConfig() {
        QByteArray text;
        for (const auto& [node, p] : plugged_)
            text += QByteArray(p.profile.driver) + " " +
                    dev(QString::fromStdString(node)).toUtf8() + " " +
                    QByteArray::fromStdString(statePath(node)) + "\n";
        write(root_ + "/adapters.conf", text);
    }

    QString root_;
    std::map<std::string, Plugged> plugged_;
};

}  // namespace keldrin::testkit

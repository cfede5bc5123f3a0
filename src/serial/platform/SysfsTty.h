#pragma once

// What the system tells about a serial device without opening it: the kernel driver behind a
// tty node, whether it is a serial-core port (8250 family) and which UART it reports, and for a
// USB adapter the descriptors of its USB device (manufacturer, product, serial number).

#include <sys/types.h>

#include <string>

namespace keldrin::serial {

// Where sysfs and the device nodes are: /sys and /dev, or KELDRIN_SYSFS_ROOT and
// KELDRIN_DEV_ROOT when set (tests give a made-up tree of adapters there).
std::string SysfsRoot();
std::string DevRoot();

struct TtyFacts {
    bool known = false;       // sysfs has a node for the device
    std::string name;         // ttyUSB0, ttyACM0, ttyS0
    std::string driver;       // ftdi_sio, cp210x, ch341-uart, pl2303, cdc_acm, serial8250, ...
    bool serialCore = false;  // a serial-core port: it reports a UART type
    int uartType = -1;        // that type; 0 means no UART answers there
    // The USB device's descriptors, where there is one.
    std::string vendorId, productId, manufacturer, product, serialNumber;
};

// Facts of the character device `rdev` under `sysRoot` (`<root>/dev/char/<major>:<minor>`).
TtyFacts LookUpTty(dev_t rdev, const std::string& sysRoot = SysfsRoot());
// The same for a device path (following links); an empty result when it cannot be stat'ed.
TtyFacts LookUpTtyOfPath(const std::string& path, const std::string& sysRoot = SysfsRoot());

// The /dev/serial/by-id link (below `DevRoot()`) that leads to the same device as `path`;
// empty when there is none (a UART, a pseudo-terminal, a device path given by-id already
// comes back as it is).
std::string ByIdNameOf(const std::string& path);

// "FT232R USB UART (FTDI), serial A50285BI" or the parts of it known; empty without USB facts.
std::string AdapterDescription(const TtyFacts& facts);

}  // namespace keldrin::serial

// The kernel drivers a made-up adapter answers as: what each reports through TIOCGSERIAL and
// which rate it writes back for an asked one. Sources: docs/adapters.md.
#pragma once

#include <string>

namespace keldrin::fakeadapter {

enum class Driver { Serial8250, FtdiSio, Cp210x, Ch341, Pl2303, CdcAcm };

bool DriverByName(const std::string& name, Driver* driver);

struct Serial {
    int type;      // PORT_16550A for a UART; 0 for USB adapters since Linux 5.13
    int baudBase;  // 0 where the driver leaves it
    int xmitFifo;
    bool keepsFlags;  // TIOCSSERIAL's flags are kept and reported back
};
Serial SerialFacts(Driver driver);

// The rate the driver writes back into the terminal settings when `asked` is set while the
// line runs at `before`.
unsigned ReportedRate(Driver driver, unsigned asked, unsigned before);

}  // namespace keldrin::fakeadapter

#pragma once

// The rate a serial line really runs at. Most drivers write the rate they set back into the
// terminal settings, so reading it back tells; some report the asked rate while the chip runs
// at the nearest rate its divisor can make (ftdi_sio, ch341, the 8250 family), and for those the
// chip's divisor is worked out here.

#include <cstdint>
#include <string>

namespace keldrin::serial {

// A line within 2 % of the asked rate works with any UART at the other end.
constexpr double kRateTolerance = 0.02;

// `reported`: the rate the driver holds after the change (read back); `driver`: its sysfs name
// (empty when unknown); `baudBase`: TIOCGSERIAL's baud_base of a serial-core port (0 else).
std::uint32_t AchievedRate(const std::string& driver, std::uint32_t baudBase,
                           std::uint32_t reported);

bool WithinTolerance(std::uint32_t asked, std::uint32_t achieved);

}  // namespace keldrin::serial

#include "serial/platform/LineRates.h"

#include <algorithm>
#include <cmath>

namespace keldrin::serial {

namespace {

// FT232B/R, FT-X and the like: a 3 MHz clock over a divisor in eighths (any eighth from 2 on);
// below 2 only 1 (3 MBd) and 1.5 (2 MBd) exist. 0 where the chip has no divisor for it.
std::uint32_t ftdiRate(std::uint32_t rate) {
    if (rate > 3000000) return 0;  // the driver falls back to 9600
    const long eighths = std::lround(24000000.0 / rate);
    if (eighths < 16 && eighths != 8 && eighths != 12) return 0;
    if (eighths > 16383 * 8 + 7) return 0;
    return static_cast<std::uint32_t>(std::lround(24000000.0 / double(eighths)));
}

// CH340/CH341: 48 MHz over a prescaler (2^(12 - 3 ps - fact)) and a divisor of 2 to 256 (9 to
// 256 with fact 1), the asked rate first held within 46 to 3,000,000: the nearest such rate.
std::uint32_t ch341Rate(std::uint32_t asked) {
    const double rate = std::clamp<double>(asked, 46, 3000000);
    double best = 0;
    for (int ps = 0; ps <= 3; ++ps) {
        for (int fact = 0; fact <= 1; ++fact) {
            const double clock = 48000000.0 / double(1 << (12 - 3 * ps - fact));
            const double div = std::clamp(std::round(clock / rate), fact ? 9.0 : 2.0, 256.0);
            const double got = clock / div;
            if (best == 0 || std::fabs(got - rate) < std::fabs(best - rate)) best = got;
        }
    }
    return static_cast<std::uint32_t>(std::lround(best));
}

// A serial-core UART (the 8250 family): baud_base over a whole divisor, at least 1.
std::uint32_t divisorRate(std::uint32_t baudBase, std::uint32_t rate) {
    const double divisor = std::max(1.0, std::round(double(baudBase) / rate));
    return static_cast<std::uint32_t>(std::lround(baudBase / divisor));
}

}  // namespace

std::uint32_t AchievedRate(const std::string& driver, std::uint32_t baudBase,
                           std::uint32_t reported) {
    if (reported == 0) return 0;
    if (driver == "ftdi_sio") return ftdiRate(reported);
    if (driver == "ch341-uart") return ch341Rate(reported);
    if (baudBase > 0) return divisorRate(baudBase, reported);
    return reported;
}

bool WithinTolerance(std::uint32_t asked, std::uint32_t achieved) {
    if (asked == 0) return false;
    return std::fabs(double(achieved) - double(asked)) <= kRateTolerance * asked;
}

}  // namespace keldrin::serial

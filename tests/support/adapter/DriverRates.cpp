#include "support/adapter/DriverRates.h"

#include <algorithm>

namespace keldrin::fakeadapter {

bool DriverByName(const std::string& name, Driver* driver) {
    static const struct {
        const char* name;
        Driver driver;
    } kNames[] = {{"8250", Driver::Serial8250}, {"ftdi_sio", Driver::FtdiSio},
                  {"cp210x", Driver::Cp210x},   {"ch341", Driver::Ch341},
                  {"pl2303", Driver::Pl2303},   {"cdc_acm", Driver::CdcAcm}};
    for (const auto& n : kNames) {
        if (name == n.name) {
            *driver = n.driver;
            return true;
        }
    }
    return false;
}

Serial SerialFacts(Driver driver) {
    switch (driver) {
        case Driver::Serial8250:
            return {4 /* PORT_16550A */, 115200, 16, true};
        case Driver::FtdiSio:
            return {0, 24000000, 0, true};  // FT232R and the like
        default:
            return {0, 0, 0, false};
    }
}

namespace {

// 8250: rates from baud_base / 65535 to baud_base with 1 % over; out of range the line goes
// back to the rate it had. The rate written back is the asked one, not the divisor's.
unsigned uartRate(unsigned asked, unsigned before) {
    const unsigned clock = 1843200;
    const unsigned low = clock / 16 / 0xFFFF;
    const unsigned high = (clock + clock / 100) / 16;
    if (asked >= low && asked <= high) return asked;
    return before ? before : high - 1;
}

// CP2102: clamped to 300 ... 1,000,000; below 1,000,000 the first rate of the chip's table
// (AN205) whose upper limit the asked rate does not pass. The chip's rate is written back.
unsigned cp210xRate(unsigned asked) {
    static const struct {
        unsigned rate, upTo;
    } kTable[] = {{300, 300},       {600, 600},       {1200, 1200},     {1800, 1800},
                  {2400, 2400},     {4000, 4000},     {4800, 4803},     {7200, 7207},
                  {9600, 9612},     {14400, 14428},   {16000, 16062},   {19200, 19250},
                  {28800, 28912},   {38400, 38601},   {51200, 51558},   {56000, 56280},
                  {57600, 58053},   {64000, 64111},   {76800, 77608},   {115200, 117028},
                  {128000, 129347}, {153600, 156868}, {230400, 237832}, {250000, 254234},
                  {256000, 273066}, {460800, 491520}, {500000, 567138}, {576000, 670254}};
    const unsigned baud = std::clamp(asked, 300u, 1000000u);
    if (baud >= 1000000) return baud;
    for (const auto& row : kTable)
        if (baud <= row.upTo) return row.rate;
    return 921600;
}

// PL2303HX: at most 6 MBd; a rate of the chip's own list is set as it is, any other through
// the divisor (384 MHz over a 9-bit mantissa times a power of four). The chip's rate is
// written back.
unsigned pl2303Rate(unsigned asked) {
    static const unsigned kDirect[] = {75,      150,     300,     600,    1200,   1800,   2400,
                                       3600,    4800,    7200,    9600,   14400,  19200,  28800,
                                       38400,   57600,   115200,  230400, 460800, 614400, 921600,
                                       1228800, 2457600, 3000000, 6000000};
    const unsigned baud = std::min(asked, 6000000u);
    for (unsigned r : kDirect)
        if (r == baud) return baud;
    unsigned mantissa = 384000000u / baud;
    unsigned exp = 0;
    while (mantissa >= 512 && exp < 7) {
        mantissa >>= 2;
        ++exp;
    }
    if (mantissa >= 512) mantissa = 511;
    return (384000000u / mantissa) >> (2 * exp);
}

}  // namespace

unsigned ReportedRate(Driver driver, unsigned asked, unsigned before) {
    switch (driver) {
        case Driver::Serial8250:
            return uartRate(asked, before);
        case Driver::FtdiSio:
            // The asked rate is written back, the divisor's is not; past 3 MBd it is 9600.
            return asked > 3000000 ? 9600 : asked;
        case Driver::Cp210x:
            return cp210xRate(asked);
        case Driver::Pl2303:
            return pl2303Rate(asked);
        case Driver::Ch341:   // nothing is written back: the asked rate stays
        case Driver::CdcAcm:  // the rate goes to the device as it is
            return asked;
    }
    return asked;
}

}  // namespace keldrin::fakeadapter

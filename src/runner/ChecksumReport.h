#pragma once

// Reading the device's checksum report and comparing it with the expected checksum by the
// value both hold, whatever the characters around it.

#include <QByteArray>

namespace keldrin {

// The hexadecimal digits a checksum report holds after the word "CHECKSUM" (any case) and the
// separators a device may write there (":", "=", blanks): "CHECKSUM: 7B5F" gives "7B5F". At
// most eight digits; empty when none follow.
QByteArray ReportedChecksumDigits(const QByteArray& report);

// Whether two checksum texts hold the same value: hexadecimal digits compared as numbers
// ("7b5f" and "7B5F", "0A" and "000A"); texts that are not hexadecimal are compared as they
// are, without regard to case.
bool SameChecksum(const QByteArray& a, const QByteArray& b);

}  // namespace keldrin

#include "runner/ChecksumReport.h"

#include <cctype>

namespace keldrin {

QByteArray ReportedChecksumDigits(const QByteArray& report) {
    const qsizetype word = report.toUpper().indexOf("CHECKSUM");
    if (word < 0) return QByteArray();
    qsizetype at = word + 8;
    while (at < report.size() &&
           (report[at] == ':' || report[at] == '=' || report[at] == ' ' || report[at] == '\t'))
        ++at;
    QByteArray digits;
    while (at < report.size() && digits.size() < 8 &&
           std::isxdigit(static_cast<unsigned char>(report[at])))
        digits += report[at++];
    return digits;
}

bool SameChecksum(const QByteArray& a, const QByteArray& b) {
    bool aHex = false, bHex = false;
    const qulonglong av = a.toULongLong(&aHex, 16);
    const qulonglong bv = b.toULongLong(&bHex, 16);
    if (aHex && bHex) return av == bv;
    return a.toUpper() == b.toUpper();
}

}  // namespace keldrin

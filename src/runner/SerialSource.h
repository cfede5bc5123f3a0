#pragma once

// Where a run's board serial number comes from besides the operator's "Serial No." field and
// the command line's --serial: an optional section of the project file.
//
//   [Serial_Number]
//   Required=1                      no run without a serial number
//   Row=Who is there                the Name of the row whose answer holds it
//   Pattern=SN=([0-9A-F]{12})       found in that answer; the first group is the number
//
// A project without the section runs as it always did.

#include <QByteArray>
#include <QString>

namespace keldrin {

struct SerialRule {
    bool required = false;
    QString row;      // Name of the row; empty: the device is not asked
    QString pattern;  // a regular expression; without a group its whole match counts
};

SerialRule ReadSerialRule(const QString& projectFile);

// The serial number in a row's answer: the pattern's first group (or whole match) at its first
// match, trimmed; empty when the pattern does not match or is not a valid expression.
QString SerialFromAnswer(const QByteArray& answer, const QString& pattern);

}  // namespace keldrin

#include "runner/SerialSource.h"

#include <QRegularExpression>

#include "platform/ProfileStrings.h"

namespace keldrin {

namespace {
const QByteArray kSection = "Serial_Number";
}

SerialRule ReadSerialRule(const QString& projectFile) {
    SerialRule rule;
    if (projectFile.isEmpty()) return rule;
    const QByteArray required =
        platform::ReadProfileString(projectFile, kSection, "Required", "0").trimmed();
    rule.required = required == "1" || required.toLower() == "yes" || required.toLower() == "true";
    rule.row = QString::fromLatin1(
        platform::ReadProfileString(projectFile, kSection, "Row", QByteArray()).trimmed());
    rule.pattern = QString::fromLatin1(
        platform::ReadProfileString(projectFile, kSection, "Pattern", QByteArray()).trimmed());
    return rule;
}

QString SerialFromAnswer(const QByteArray& answer, const QString& pattern) {
    if (pattern.isEmpty()) return QString();
    const QRegularExpression re(pattern);
    if (!re.isValid()) return QString();
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(answer));
    if (!m.hasMatch()) return QString();
    return (re.captureCount() > 0 ? m.captured(1) : m.captured(0)).trimmed();
}

}  // namespace keldrin

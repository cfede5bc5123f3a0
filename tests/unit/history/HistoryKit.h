// Records as a run would leave them, for the history's tests.
#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

#include "history/RunRecord.h"

namespace keldrin::testkit {

// Qt SQL finds its drivers through the application object: a GoogleTest program makes one.
inline void needCoreApp() {
    static int argc = 1;
    static char name[] = "history_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// A record of `rows` rows; the values are awkward on purpose (quotes, a newline, bytes beyond
// ASCII), since a serial number or a path can hold anything.
inline history::RunRecord sampleRecord(const QString& serial, int rows = 3,
                                       const char* verdict = history::VerdictPassed) {
    history::RunRecord r;
    r.uuid = history::NewRunId();
    r.started = QDateTime::currentDateTime().addSecs(-2);
    r.ended = QDateTime::currentDateTime();
    r.version = QStringLiteral("4.0.7");
    r.host = QStringLiteral("station-1");
    r.user = QStringLiteral("op");
    r.com = 3;
    r.device = QStringLiteral("/dev/ttyUSB0");
    r.project = QStringLiteral("/line/it's \"board\";\n--.cmd");
    r.projectSha256 = QString(64, QLatin1Char('a'));
    r.files.append({2, QStringLiteral("firmware"), QStringLiteral("/line/fw ü.hex"),
                    QString(64, QLatin1Char('b'))});
    r.serial = serial;
    for (int i = 1; i <= rows; ++i)
        r.rows.append({i, QStringLiteral("row %1").arg(i), QStringLiteral("Command"),
                       QStringLiteral("OK"), i == 2, QString::number(i)});
    r.expectedChecksum = QStringLiteral("7B5F");
    r.reportedChecksum = QStringLiteral("7B5F");
    r.summary = "\r\nOK\r\nCalculated CHECKSUM:7B5F\r\n";
    r.verdict = QString::fromLatin1(verdict);
    r.exitStatus = r.verdict == QLatin1String(history::VerdictPassed) ? 0 : 1;
    return r;
}

}  // namespace keldrin::testkit

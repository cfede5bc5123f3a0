#include "runner/RunRecording.h"

#include <pwd.h>
#include <unistd.h>

#include <QSysInfo>

#include "runner/CommandTable.h"
#include "runner/Runner.h"
#include "serial/platform/PortMap.h"
#include "serial/platform/SysfsTty.h"

namespace keldrin {

namespace {

QString userName() {
    if (const passwd* pw = getpwuid(geteuid())) return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

}  // namespace

QString VerdictOfRun(bool ranTable, bool passed, const QByteArray& summary) {
    if (!ranTable) return QString::fromLatin1(history::VerdictNotStarted);
    if (passed) return QString::fromLatin1(history::VerdictPassed);
    // A run stopped by the operator (or a signal) leaves a row, or the summary, in "Doing...";
    // a failed row leaves its failing Status.
    const QList<QByteArray> lines = summary.split('\n');
    if (lines.size() >= 3 && lines.at(1).trimmed() == "Doing...")
        return QString::fromLatin1(history::VerdictStopped);
    return QString::fromLatin1(history::VerdictFailed);
}

history::RunRecord RecordOfRun(const FinishedRun& run) {
    history::RunRecord r;
    r.uuid = history::NewRunId();
    r.started = run.started;
    r.ended = QDateTime::currentDateTime();
    r.version = QStringLiteral(KELDRIN_VERSION);
    r.host = QSysInfo::machineHostName();
    r.user = userName();
    r.com = run.com;
    r.device = run.device.isEmpty() && run.com > 0
                   ? QString::fromStdString(serial::PortDeviceName(run.com))
                   : run.device;
    const std::string device = r.device.toLocal8Bit().toStdString();
    r.byIdPath = QString::fromLocal8Bit(serial::ByIdNameOf(device).c_str());
    r.usbSerial = QString::fromLocal8Bit(serial::LookUpTtyOfPath(device).serialNumber.c_str());
    r.project = run.projectFile;
    if (!r.project.isEmpty()) r.projectSha256 = history::FileSha256(r.project);
    r.serial = run.serial;
    r.retest = run.retest;
    const CommandTable& t = *run.table;
    const Runner& runner = *run.runner;
    for (int row = 1; row < t.rowCount(); ++row) {
        const QString name = t.cell(colName, row);
        const QString type = t.cell(colType, row).trimmed();
        const QString issue = t.cell(colIssue, row).trimmed();
        if (name.isEmpty() && type.isEmpty() && issue.isEmpty()) continue;
        r.rows.append({row, name, type, t.cell(colStatus, row), runner.ResentRows.contains(row),
                       t.cell(colRealTime, row)});
        if (type.contains(QLatin1String("File")) && !issue.isEmpty()) {
            const QString firmware = Runner::completeIssuePath(issue, run.projectFolder);
            const QString checksum = Runner::checksumFileName(firmware);
            r.files.append(
                {row, QStringLiteral("firmware"), firmware, history::FileSha256(firmware)});
            r.files.append(
                {row, QStringLiteral("checksum"), checksum, history::FileSha256(checksum)});
        }
    }
    r.expectedChecksum = QString::fromLatin1(runner.ExpectedChecksum);
    r.reportedChecksum = QString::fromLatin1(runner.ReportedChecksum);
    r.summary = run.summary;
    r.verdict = VerdictOfRun(run.ranTable, run.passed, run.summary);
    r.exitStatus = run.exitStatus;
    return r;
}

}  // namespace keldrin

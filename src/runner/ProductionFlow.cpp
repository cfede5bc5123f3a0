#include "runner/ProductionFlow.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QWidget>
#include <cstdio>

#include "history/RunHistory.h"
#include "logging/LogFiles.h"
#include "platform/Convert.h"
#include "platform/EventPump.h"
#include "platform/FileRead.h"
#include "platform/Guard.h"
#include "platform/Seams.h"
#include "runner/ChecksumReport.h"
#include "runner/CommandTable.h"
#include "runner/ProjectFile.h"
#include "runner/RunRecording.h"
#include "runner/Runner.h"
#include "runner/SerialSource.h"
#include "widgets/BlinkingLabel.h"

namespace keldrin {

namespace {

const QByteArray kNoReport = "Device Reported=>: ";

// A text for one line of standard error or of the summary: line breaks become blanks.
QString oneLine(const QString& text) {
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line.simplified();
}

}  // namespace

QByteArray StartSummary() {
    return "\r\nDoing...\r\n" + kNoReport;
}

QByteArray RefusedSummary(const QString& reason) {
    // The reason may name a file: its name keeps the bytes the file system gave it.
    return "\r\n" + oneLine(reason).toLocal8Bit() + "\r\n" + kNoReport;
}

QByteArray RunSummary(const CommandTable& table, const QString& realChecksumCaption) {
    // The last row that has an outcome speaks for the run: rows that send nothing (the mode
    // switches) keep an empty Status and must not hide a failure after them. With none, the
    // line stays, empty: a script reads the same three lines of every summary.
    QByteArray status;
    for (int r = table.rowCount() - 1; r >= 2 && status.isEmpty(); --r)
        status = table.cell(colStatus, r).toLatin1();
    return "\r\n" + status + "\r\n" + realChecksumCaption.toLatin1();
}

QString SummaryFileName(int port) {
    if (port <= 0) return QString();
    return platform::programFolder() + QStringLiteral("/Keldrin-Comm") + QString::number(port) +
           QStringLiteral(".log");
}

bool RunPassed(const QByteArray& summary, const QByteArray& expectedChecksum,
               const QByteArray& reportedChecksum) {
    const QList<QByteArray> lines = summary.split('\n');
    // "\r\n<status>\r\n<checksum caption>": the status is the second of three lines.
    if (lines.size() < 3) return false;
    const QByteArray status = lines.at(1).trimmed();
    if (status != "OK" && status != "Sent") return false;
    // The word "CHECKSUM" alone passes the report row; a line must not pass what the operator
    // would fail by reading the two values.
    if (!expectedChecksum.isEmpty() && !reportedChecksum.isEmpty())
        return SameChecksum(expectedChecksum, reportedChecksum);
    return true;
}

QString ProductionFlow::fileNamePart(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

ProductionFlow::ProductionFlow(ProductionLinks links, QObject* parent)
    : QObject(parent), l_(std::move(links)) {}

void ProductionFlow::refuseLoad(int row, const QString& message, const char* status,
                                const QString& detail) {
    LoadRefusal =
        QStringLiteral("row %1 \"%2\": %3: %4")
            .arg(row)
            .arg(l_.table->cell(colName, row), QString::fromLatin1(status), oneLine(detail));
    platform::ErrorBox(message);
    l_.runner->BitBtnAbortClick();
    l_.table->setCell(colStatus, row, QString::fromLatin1(status));
    l_.runner->CurrentStatusText = status;
    // Unattended, a load that stops here is a run that could not start: the line's history
    // keeps it too.
    if (*l_.AutoRunMode) {
        LastSummary = "\r\n" + QByteArray(status) + "\r\n" + l_.lblRealCheckSum->text().toLatin1();
        LastExitStatus = RunExitNotStarted;
        recordRun(QDateTime::currentDateTime(), false, false, SerialNumber);
    }
}

void ProductionFlow::recordRun(const QDateTime& pressed, bool ranTable, bool passed,
                               const QString& serial) {
    FinishedRun run;
    run.table = l_.table;
    run.runner = l_.runner;
    run.projectFile = l_.project->ProjectFileName;
    run.projectFolder = l_.project->ProjectFolder;
    run.com = l_.requestedPort();
    run.started = pressed;
    run.ranTable = ranTable;
    run.passed = passed;
    run.exitStatus = LastExitStatus;
    run.summary = LastSummary;
    run.serial = serial;
    run.retest = history::SerialPassedBefore(serial);
    LastRecord = RecordOfRun(run);
    if (l_.lblRetest && run.retest) {
        l_.lblRetest->setText(QStringLiteral("Retest: %1 passed before").arg(serial));
        l_.lblRetest->show();
    }
    const history::RecordOutcome outcome = history::RecordRun(LastRecord);
    if (outcome.failsRun && LastExitStatus == RunExitPassed) {
        LastExitStatus = RunExitFailed;
        LastRecord.exitStatus = RunExitFailed;
    }
    // For CI: the record as files of its own, whether or not the history could keep it.
    const auto writeOut = [](const QString& path, const QByteArray& content) {
        if (path.isEmpty()) return;
        QSaveFile f(path);
        if (f.open(QIODevice::WriteOnly) && f.write(content) == content.size() && f.commit())
            return;
        std::fprintf(stderr, "keldrin: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(f.errorString()));
    };
    writeOut(ReportFile, history::RecordJson(LastRecord));
    writeOut(JUnitFile, history::RecordJUnit(LastRecord));
}

bool ProductionFlow::checkFirmwareRow(int r, const QString& path) {
    if (!QFileInfo(path).isFile()) {
        refuseLoad(r, QStringLiteral("File not exist!\r\n\r\n") + path, "file not exist", path);
        return false;
    }
    // A firmware file that is there but cannot be read would go out as nothing.
    QByteArray firmware;
    QString error;
    if (!TryReadWholeFile(path, firmware, &error)) {
        refuseLoad(r, error, "file not readable", error);
        return false;
    }
    l_.table->setCell(colIssue, r, path);
    const QString chk = Runner::checksumFileName(path);
    if (!QFileInfo(chk).isFile()) {
        refuseLoad(r, QStringLiteral("File not exist!\r\n\r\n") + chk, "file not exist", chk);
        return false;
    }
    QByteArray chkText;
    if (!TryReadWholeFile(chk, chkText, &error)) {
        refuseLoad(r, error, "file not readable", error);
        return false;
    }
    l_.Memo4Help->setPlainText(QString::fromLatin1(chkText));
    PumpEvents();
    l_.lblExpectedCheckSum->setText(QStringLiteral("Expected "));
    return true;
}

void ProductionFlow::SpeedButton1Click() {
    LoadRefusal.clear();
    // A cancelled dialog loads nothing, and there is nothing new to check.
    if (!l_.project->ActionOpenCommandSetExecute()) return;
    // The checksum a run compares with comes from this project's files, never an earlier one's.
    l_.runner->ExpectedChecksum.clear();
    const QString folder = QFileInfo(l_.project->ProjectFileName).absolutePath() + QLatin1Char('/');
    CommandTable& t = *l_.table;
    const int n = t.rowCount();
    for (int r = 1; r <= n; ++r) {
        const QString issue = trimControls(t.cell(colIssue, r));
        if (t.cell(colType, r) == QLatin1String("File")) {
            const QString name = fileNamePart(issue);
            if (name.isEmpty()) {
                refuseLoad(r, QStringLiteral("File not exist!\r\n\r\n") + folder, "file not exist",
                           folder);
                return;
            }
            if (!checkFirmwareRow(r, folder + name)) return;
        } else if (trimControls(t.cell(colType, r)).contains(QLatin1String("File_BINary")) &&
                   !issue.isEmpty()) {
            // A copied project sends the firmware beside it, not the one of the folder it came
            // from; a file that lies elsewhere and is not beside the project keeps its path.
            const QString name = fileNamePart(issue);
            QString path = folder + name;
            if (name.isEmpty() || !QFileInfo(path).isFile())
                path = Runner::completeIssuePath(issue, folder.chopped(1));
            if (!checkFirmwareRow(r, path)) return;
        }
        PumpEvents();
    }
    l_.window->update();
    PumpOnce();
    PumpEvents();
    if (*l_.AutoRunMode) {
        // A termination signal during the load: the run never starts.
        const auto stopped = [this] {
            if (!StopRequested && !(l_.terminating && l_.terminating())) return false;
            LoadRefusal = QStringLiteral("stopped by a signal before the run started");
            return true;
        };
        if (stopped()) return;
        if (!l_.CommandLinePort->isEmpty()) {
            PumpOnce();
            l_.selectPort(StrToInt(*l_.CommandLinePort));
            PumpOnce();
            l_.mirrorPicker();
            PumpOnce();
            for (int i = 0; i < 3; ++i) PumpEvents();
            // A port that does not open still goes on to "Program", which says so in the
            // summary.
            guarded("ActionOpenPortExecute", [this] { l_.openPort(); });
            PumpEvents();
        }
        PumpOnce();
        PumpEvents();
        PumpEvents();
        if (stopped()) {
            guarded("ActionClosePortExecute", [this] { l_.closePort(); });
            return;
        }
        SpeedButton3Click();
        PumpEvents();
    }
    PumpOnce();
    PumpOnce();
}

void ProductionFlow::refuseStart(const QString& reason) {
    FailureLine = oneLine(reason);
    LastSummary = RefusedSummary(reason);
    LastExitStatus = RunExitNotStarted;
    writeSummary(SummaryFileName(l_.requestedPort()), LastSummary);
}

void ProductionFlow::writeSummary(const QString& fileName, const QByteArray& summary) {
    // With no port there is no file to write: the writer says so.
    SummaryWritten = WriteWholeFile(fileName, summary);
}

QString ProductionFlow::failureLine(bool started, bool passed) const {
    if (passed) return QString();
    const Runner& runner = *l_.runner;
    if (!started) {
        const QString cause = l_.lastOpenCause ? l_.lastOpenCause() : QString();
        return oneLine(l_.lastOpenError() + (cause.isEmpty() ? QString() : ": " + cause));
    }
    const CommandTable& t = *l_.table;
    int row = 0;
    for (int r = t.rowCount() - 1; r >= 2 && row == 0; --r)
        if (!t.cell(colStatus, r).isEmpty()) row = r;
    const QList<QByteArray> lines = LastSummary.split('\n');
    const QString status =
        lines.size() >= 3 ? QString::fromLatin1(lines.at(1).trimmed()) : QString();
    QString why;
    if (status == QLatin1String("OK") || status == QLatin1String("Sent"))
        why = QStringLiteral("checksum mismatch: expected checksum %1, device reported %2")
                  .arg(QString::fromLatin1(runner.ExpectedChecksum),
                       QString::fromLatin1(runner.ReportedChecksum));
    else if (!runner.FailureReason.isEmpty())
        why = status + QStringLiteral(": ") + runner.FailureReason;
    else if (status == QLatin1String("Doing..."))
        why = QStringLiteral("Doing...: the run was stopped before it ended");
    else
        why = status;
    if (row == 0) return oneLine(why);
    return oneLine(QStringLiteral("row %1 \"%2\": %3").arg(row).arg(t.cell(colName, row), why));
}

void ProductionFlow::SpeedButton3Click() {
    // One run at a time: a second press would close the port under the running one.
    if (Running || l_.runner->isRunning()) return;
    Running = true;
    l_.SpeedButton3->setEnabled(false);
    l_.lblVerdict->hide();
    if (l_.lblRetest) l_.lblRetest->hide();
    const QDateTime pressed = QDateTime::currentDateTime();
    // The board's serial number: typed or scanned, given on the command line, or read from
    // the answer of the row the project names. A project that requires one and names no such
    // row does not run without it.
    const SerialRule serialRule = ReadSerialRule(l_.project->ProjectFileName);
    l_.runner->AnswerRowName = serialRule.row;
    const QString givenSerial = SerialNumber.trimmed();
    const bool serialMissing =
        serialRule.required && serialRule.row.isEmpty() && givenSerial.isEmpty();

    BlinkingLabel* line = l_.JvBehaviorLabel;
    line->setText(
        QStringLiteral(" -----The program will stall for duration of your commands----- "));
    line->show();
    line->setEnabled(true);
    line->startBlinking();
    l_.mirrorPicker();
    PumpOnce();
    PumpOnce();

    // The summary belongs to the port asked for, and from now on it says that a run is going:
    // a run that is killed, or never starts, cannot leave an earlier verdict behind.
    const int port = l_.requestedPort();
    const QString summaryFile = SummaryFileName(port);
    l_.lblRealCheckSum->setText(QStringLiteral("Device Reported=>: "));
    const QByteArray doing = StartSummary();
    if (!summaryFile.isEmpty()) WriteWholeFile(summaryFile, doing);

    // Whatever ends the run (a failed row, an abort, an error such as a pulled device or a
    // Time-Out that is not a number) the port is closed and the summary written; the error
    // still reaches the error log.
    if (serialMissing)
        platform::ErrorBox(QStringLiteral(
            "This project needs the board's serial number: scan or type it into \"Serial No.\"."));
    else
        guarded("SpeedButton3Click", [this] { l_.switchOn(); });
    const bool started = !serialMissing && l_.portIsOpen();
    bool passed = false;
    if (started) {
        // Opening the port removed the file; it says "Doing..." again until the run ends.
        if (!summaryFile.isEmpty()) WriteWholeFile(summaryFile, doing);
        guarded("SpeedButton3Click", [this] { l_.runner->btnGoClick(); });
    }
    PumpOnce();
    guarded("JvSwitch_CommPort_WASOff", [this] { l_.switchOff(); });
    PumpOnce();
    line->stopBlinking();
    line->setEnabled(false);
    line->hide();
    l_.window->setEnabled(true);
    if (started) {
        LastSummary = RunSummary(*l_.table, l_.lblRealCheckSum->text());
        // A run stopped between two rows has no row in "Doing...", and the rows it never
        // reached have no Status: its last outcome must not read as the verdict of the job.
        if (!l_.runner->LastRunCompleted) {
            const QList<QByteArray> lines = LastSummary.split('\n');
            const QByteArray status = lines.size() >= 3 ? lines.at(1).trimmed() : QByteArray();
            if (status.isEmpty() || status == "OK" || status == "Sent")
                LastSummary = "\r\nDoing...\r\n" + l_.lblRealCheckSum->text().toLatin1();
        }
        passed = RunPassed(LastSummary, l_.runner->ExpectedChecksum, l_.runner->ReportedChecksum);
        LastExitStatus = passed ? RunExitPassed : RunExitFailed;
        showVerdict(passed, LastSummary);
    } else {
        QString openError = serialMissing ? QStringLiteral("No serial number") : l_.lastOpenError();
        if (openError.isEmpty()) openError = QStringLiteral("Can't open device COM%1").arg(port);
        LastSummary =
            "\r\n" + openError.toLatin1() + "\r\n" + l_.lblRealCheckSum->text().toLatin1();
        LastExitStatus = RunExitNotStarted;
        showVerdict(false, LastSummary);
    }
    FailureLine = failureLine(started, LastExitStatus == RunExitPassed);
    writeSummary(summaryFile, LastSummary);
    QString serial = givenSerial;
    if (serial.isEmpty() && started && !serialRule.row.isEmpty())
        serial = SerialFromAnswer(l_.runner->RowAnswer, serialRule.pattern);
    recordRun(pressed, started, passed, serial);
    // A record the history settings require and that could not be stored failed the run.
    if (FailureLine.isEmpty() && LastExitStatus != RunExitPassed)
        FailureLine = QStringLiteral("the run's record could not be stored in the history");
    Running = false;
    if (l_.requestedPort() != 0) l_.SpeedButton3->setEnabled(true);
    if (*l_.AutoRunMode) {
        guarded("ActionClosePortExecute", [this] { l_.closePort(); });
        Finished = true;
        l_.window->close();
    }
}

QString ProductionFlow::verdictRowName() const {
    const CommandTable& t = *l_.table;
    for (int r = t.rowCount() - 1; r >= 2; --r)
        if (!t.cell(colStatus, r).isEmpty()) return t.cell(colName, r);
    return QString();
}

void ProductionFlow::showVerdict(bool passed, const QByteArray& summary) {
    const QList<QByteArray> lines = summary.split('\n');
    QString text = lines.size() >= 3 ? QString::fromLatin1(lines.at(1).trimmed()) : QString();
    if (text.isEmpty()) text = QStringLiteral("No outcome");
    const Runner& runner = *l_.runner;
    const bool checksumMismatch =
        !passed && (text == QLatin1String("OK") || text == QLatin1String("Sent"));
    if (checksumMismatch) {
        text = QStringLiteral("Checksum mismatch: expected %1, device %2")
                   .arg(QString::fromLatin1(runner.ExpectedChecksum),
                        QString::fromLatin1(runner.ReportedChecksum));
    } else if (!passed) {
        const QString row = verdictRowName();
        if (!row.isEmpty() && LastExitStatus != RunExitNotStarted)
            text += QStringLiteral("\n") + QStringLiteral("at \"%1\"").arg(row);
    }
    l_.lblVerdict->setText(text);
    l_.lblVerdict->setProperty("passed", passed);
    l_.lblVerdict->setStyleSheet(
        passed ? QStringLiteral("QLabel { background: #1f9d3a; color: white; }")
               : QStringLiteral("QLabel { background: #c62828; color: white; }"));
    l_.lblVerdict->show();
}

}  // namespace keldrin

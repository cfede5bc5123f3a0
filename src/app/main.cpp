#include <unistd.h>

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cstdio>

#include "history/Forwarder.h"
#include "history/HistoryCommand.h"
#include "logging/LogFiles.h"
#include "platform/QtMessages.h"
#include "runner/CommandLine.h"
#include "runner/ProductionFlow.h"
#include "shell/Application.h"
#include "shell/Startup.h"

namespace {

// The port of an unattended start, once its argument names one ("COM3"), and its summary.
QString gPort;
QString gSummaryFile;

// Says why an unattended start ends before its window, in one line (with the port and the
// summary when there is one), and puts the reason into the summary. The exit status.
int refuseStart(const QString& reason) {
    if (gSummaryFile.isEmpty()) {
        std::fprintf(stderr, "keldrin: %s\n", reason.toLocal8Bit().constData());
        return keldrin::RunExitNotStarted;
    }
    std::fprintf(stderr, "keldrin: %s: %s\n", qPrintable(gPort), reason.toLocal8Bit().constData());
    int status = keldrin::RunExitNotStarted;
    QString error;
    if (!keldrin::TryWriteWholeFile(gSummaryFile, keldrin::RefusedSummary(reason), &error)) {
        std::fprintf(stderr, "keldrin: %s: the run summary could not be written (%s): %s\n",
                     qPrintable(gPort), error.toLocal8Bit().constData(),
                     gSummaryFile.toLocal8Bit().constData());
        status = keldrin::RunExitSummaryNotWritten;
    }
    std::fprintf(stderr, "%s\n", gSummaryFile.toLocal8Bit().constData());
    return status;
}

// A platform that cannot start (no display, a plugin that does not load): one line instead of
// Qt's advice and an abort.
[[noreturn]] void windowCannotStart(const QString& reason) {
    const int status = refuseStart(QStringLiteral("the window cannot start: ") + reason);
    std::fflush(stderr);
    ::_exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    // Arguments of an unattended start that cannot work are said in one line before anything
    // else starts, and the line gets its answer at once.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const QString information = keldrin::InformationRequested(arguments);
    if (!information.isEmpty()) {
        std::fputs(information.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (arguments.size() == 2 && arguments.at(1) == QLatin1String("--history-sync")) {
        keldrin::platform::InstallQtMessageFilter();
        QCoreApplication core(argc, argv);
        return keldrin::history::RunHistorySync(stdout, stderr);
    }
    if (keldrin::history::IsHistoryCommand(arguments)) {
        // No window: the records go to standard output for a script.
        keldrin::platform::InstallQtMessageFilter();
        QCoreApplication core(argc, argv);
        return keldrin::history::RunHistoryCommand(arguments, stdout, stderr);
    }
    const keldrin::CommandLine line = keldrin::parseCommandLine(arguments);
    if (line.autoRun()) {
        // From the moment the port is known its summary cannot pass: a start refused or ended
        // from here on never leaves the verdict of an earlier run behind.
        const int port = keldrin::CommandLinePortNumber(line);
        if (port != 0) {
            gPort = QStringLiteral("COM%1").arg(port);
            gSummaryFile = keldrin::SummaryFileName(port);
            keldrin::TryWriteWholeFile(gSummaryFile, keldrin::StartSummary(), nullptr);
        }
        const QString problem = keldrin::unattendedArgumentProblem(line);
        if (!problem.isEmpty()) return refuseStart(problem);
    }
    const bool noDisplay =
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (noDisplay && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // A production PC without a screen runs unattended as it would with one.
        if (line.autoRun()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        } else {
            std::fprintf(stderr,
                         "keldrin: there is no display to show the window on (neither DISPLAY "
                         "nor WAYLAND_DISPLAY is set)\n");
            return keldrin::RunExitNotStarted;
        }
    }
    keldrin::platform::InstallQtMessageFilter();
    keldrin::platform::SetStartFailureHandler(windowCannotStart);
    keldrin::Application app(argc, argv);
    keldrin::platform::SetStartFailureHandler(nullptr);
    return keldrin::runProgram(app);
}

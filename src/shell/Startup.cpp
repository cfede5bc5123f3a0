#include "shell/Startup.h"

#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "platform/EventPump.h"
#include "platform/Guard.h"
#include "platform/Seams.h"
#include "runner/CommandLine.h"
#include "runner/ProductionFlow.h"
#include "runner/ProjectFile.h"
#include "runner/Runner.h"
#include "shell/Application.h"
#include "shell/SignalHandling.h"
#include "shell/TfrmMain.h"

namespace keldrin {

namespace {

// A termination signal: a run is stopped as "Abort" stops it and finishes as "Program"
// finishes (an unattended "Program" then closes the window itself); then the window closes as
// its close button would, and the event loop ends.
void endInOrder(TfrmMain& window) {
    const auto runGoing = [&window] {
        return window.runner->isRunning() || window.production->Running;
    };
    if (runGoing()) window.btnAbort->click();
    auto* poll = new QTimer(&window);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, runGoing] {
        if (runGoing()) return;
        poll->stop();
        window.close();
        QCoreApplication::exit(0);
    });
    poll->start();
}

// The end of an unattended run on standard error: why it did not pass (the port, the row and
// its Status, the reason), that its summary could not be written, and last the summary's full
// path, so that a production script can find it. The exit status stays the contract.
int reportEnd(const TfrmMain& window, int status) {
    const ProductionFlow& flow = *window.production;
    const QString port = QStringLiteral("COM") + window.CommandLinePort;
    const QString summary = SummaryFileName(window.CommandLinePort.toInt());
    if (!flow.FailureLine.isEmpty())
        std::fprintf(stderr, "keldrin: %s: %s\n", qPrintable(port),
                     flow.FailureLine.toLocal8Bit().constData());
    if (!flow.SummaryWritten) {
        // Whatever the run did, its file tells an older story: the line must not read it.
        std::fprintf(stderr, "keldrin: %s: the run summary could not be written: %s\n",
                     qPrintable(port), summary.toLocal8Bit().constData());
        status = RunExitSummaryNotWritten;
    }
    std::fprintf(stderr, "%s\n", summary.toLocal8Bit().constData());
    return status;
}

}  // namespace

int runProgram(Application& app) {
    Application::setApplicationName(QStringLiteral("Keldrin"));
    platform::setApplicationTitle(QStringLiteral("Keldrin"));
    const QStringList arguments = Application::arguments();

    // Watched from before the window exists: a signal during start-up waits in the pipe
    // until the event loop, or a run's event pumping, reads it.
    // The window's own creation pumps events; a signal read then is acted on once it exists.
    TfrmMain* target = nullptr;
    bool pending = false;
    TerminationSignals terminationSignals([&target, &pending](int) {
        if (!target) {
            pending = true;
            return;
        }
        target->production->StopRequested = true;
        endInOrder(*target);
    });
    TfrmMain window(arguments);
    target = &window;
    if (pending) {
        window.production->StopRequested = true;
        endInOrder(window);
    }
    window.show();
    // Every way out closes the window first, so that the instance is counted out.
    const auto leave = [&window](int status) {
        window.close();
        return status;
    };
    if (window.AutoRunMode) {
        guarded("SpeedButton1Click", [&] { window.production->SpeedButton1Click(); });
        PumpOnce();
        ProductionFlow& flow = *window.production;
        if (flow.Finished) return reportEnd(window, leave(flow.LastExitStatus));
        // Refused before "Program": the summary says why, and never the verdict of a run
        // before this one.
        QString reason = window.project->LoadError;
        if (reason.isEmpty()) reason = flow.LoadRefusal;
        if (reason.isEmpty()) reason = QStringLiteral("the unattended run could not start");
        flow.refuseStart(reason);
        // A project that stopped loading half way must not be run with what it left behind;
        // with a window the operator could still act on a missing file, without one the line
        // must hear of it.
        if (!window.project->LoadError.isEmpty() || platform::isHeadless() || window.isHidden() ||
            flow.StopRequested)
            return reportEnd(window, leave(RunExitNotStarted));
    }
    const int status = app.exec();
    // An unattended start ends with its run's status; one whose window was closed without a
    // run (a refused start the operator saw in a desktop session) never passed.
    if (window.AutoRunMode)
        return reportEnd(window, window.production->Finished ? window.production->LastExitStatus
                                                             : RunExitNotStarted);
    return status;
}

}  // namespace keldrin

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cstdio>

#include "history/Forwarder.h"
#include "history/HistoryCommand.h"
#include "platform/QtMessages.h"
#include "runner/CommandLine.h"
#include "shell/Application.h"
#include "shell/Startup.h"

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
        const QString problem = keldrin::unattendedArgumentProblem(line);
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "keldrin: %s\n", problem.toLocal8Bit().constData());
            return 2;
        }
    }
    keldrin::platform::InstallQtMessageFilter();
    keldrin::Application app(argc, argv);
    return keldrin::runProgram(app);
}

#include "runner/CommandLine.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "serial/platform/PortMap.h"

namespace keldrin {

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine line;
    if (arguments.size() > 1) line.port = arguments.at(1);
    if (arguments.size() > 2) line.project = arguments.at(2);
    if (line.port.startsWith(QLatin1Char('/'))) {
        line.device = line.port;
        const int com = serial::ComNumberOfDevice(line.device.toLocal8Bit().toStdString());
        if (com > 0) line.port = QString::number(com);
    }
    return line;
}

int CommandLinePortNumber(const CommandLine& line) {
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,3}$"));
    const int port = decimal.match(line.port).hasMatch() ? line.port.toInt() : 0;
    return port >= 1 && port <= 255 ? port : 0;
}

QString unattendedArgumentProblem(const CommandLine& line) {
    const bool portOk = CommandLinePortNumber(line) != 0;
    if (!portOk && line.port.startsWith(QLatin1Char('/')))
        return QFileInfo::exists(line.port)
                   ? QStringLiteral("the port map has no number for the device \"%1\"")
                         .arg(line.port)
                   : QStringLiteral("the device \"%1\" does not exist").arg(line.port);
    if (!portOk)
        return QStringLiteral("the port must be a COM number from 1 to 255, not \"%1\"")
            .arg(line.port);
    const QFileInfo project(line.project);
    if (line.project.isEmpty()) return QStringLiteral("no project file was given");
    if (!project.exists())
        return QStringLiteral("the project file \"%1\" does not exist").arg(line.project);
    if (!project.isFile() || !project.isReadable())
        return QStringLiteral("the project file \"%1\" cannot be read").arg(line.project);
    return QString();
}

QString InformationRequested(const QStringList& arguments) {
    if (arguments.size() != 2) return QString();
    const QString& option = arguments.at(1);
    if (option == QLatin1String("--help") || option == QLatin1String("-h")) return UsageText();
    if (option == QLatin1String("--version")) return VersionText() + QLatin1Char('\n');
    return QString();
}

QString VersionText() {
    return QStringLiteral("Keldrin " KELDRIN_VERSION " (build %1)").arg(KELDRIN_BUILD);
}

QString UsageText() {
    return QStringLiteral(
        "Usage: keldrin                       open the window\n"
        "       keldrin <port> <project.cmd>  program a device unattended and end\n"
        "       keldrin --help | --version\n"
        "\n"
        "An unattended run loads the project, opens COM <port> (a number from 1 to 255, or\n"
        "a device such as /dev/ttyUSB0, which stands for its number in the port map),\n"
        "runs every row, writes the run summary and ends. It needs no display: without\n"
        "one it runs offscreen; in a desktop session QT_QPA_PLATFORM=offscreen keeps it\n"
        "from waiting for the operator on an error box. After a run that did not pass,\n"
        "one line on standard error says why; the last line is the run summary's path.\n"
        "\n"
        "Exit status of an unattended run:\n"
        "  0  the run passed: the summary's second line is \"OK\" or \"Sent\", every row\n"
        "     ran, and the device's checksum equals the expected one\n"
        "  1  a row failed, the device was pulled, the run was stopped, or the checksums\n"
        "     differ\n"
        "  2  the run could not start: arguments that cannot work, a firmware or checksum\n"
        "     file that is missing or unreadable, a project that does not load (a Time-Out\n"
        "     outside 0 to 3600 seconds among them), a port that cannot be opened, or a\n"
        "     window that cannot start; the summary's second line says why\n"
        "  3  the run summary could not be written (a full disk): it does not tell this run\n"
        "\n"
        "Files: the settings (Keldrin.xml), the run summary (Keldrin-Comm<port>.log), the\n"
        "capture logs, the error log (_errors_log.txt) with its screenshots and the port map\n"
        "(Keldrin.ports) live in one folder:\n"
        "  $KELDRIN_HOME when it is set;\n"
        "  else the program's own folder when it can be written to and is not a system\n"
        "  folder (a build tree);\n"
        "  else $XDG_DATA_HOME/keldrin (~/.local/share/keldrin), created on first use.\n"
        "KELDRIN_PORTS names another port map. The port map gives each COM number its\n"
        "device: lines such as COM3=/dev/ttyUSB0. See keldrin(1).\n");
}

}  // namespace keldrin

#include "runner/CommandLine.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "serial/platform/PortMap.h"

namespace keldrin {

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine line;
    QStringList positional;
    const QList<std::pair<QString, QString*>> options{
        {QStringLiteral("--serial"), &line.serial},
        {QStringLiteral("--report"), &line.reportFile},
        {QStringLiteral("--junit"), &line.junitFile}};
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        bool taken = false;
        for (const auto& [name, value] : options) {
            if (a == name) {
                if (i + 1 >= arguments.size()) {
                    line.problem = QStringLiteral("%1 needs a value").arg(name);
                } else {
                    *value = arguments.at(++i);
                }
                taken = true;
            } else if (a.startsWith(name + QLatin1Char('='))) {
                *value = a.mid(name.size() + 1);
                taken = true;
            }
            if (taken) break;
        }
        if (!taken) positional << a;
    }
    // Arguments past the project are left alone, as they always were.
    if (!positional.isEmpty()) line.port = positional.at(0);
    if (positional.size() > 1) line.project = positional.at(1);
    // An option alone still asks for an unattended run, which then says what is missing.
    if (line.project.isEmpty() && line.port.isEmpty() &&
        !(line.serial + line.reportFile + line.junitFile).isEmpty() && line.problem.isEmpty())
        line.problem = QStringLiteral("--serial, --report and --junit need a port and a project");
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
    if (!line.problem.isEmpty()) return line.problem;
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
        "               [--serial SN] [--report FILE.json] [--junit FILE.xml]\n"
        "       keldrin --history [--since DATE] [--serial SN] [--format csv|json]\n"
        "                                     print the recorded runs\n"
        "       keldrin --history-sync        send the records the line's server lacks\n"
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
        "Every run leaves a record in the history (Keldrin-history.sqlite): the station,\n"
        "the port, the project and firmware files with their SHA-256, every row's outcome,\n"
        "the verdict. --serial binds the run to a board's serial number (a serial number\n"
        "that passed before makes the run a retest); --report writes the record as JSON,\n"
        "--junit as JUnit XML (a test case per row). --history prints the records,\n"
        "newest first, from DATE on (2026-05-04, or a time with its offset) and of one\n"
        "serial number. Keldrin-history.conf holds \"required = yes\" when a run whose\n"
        "record cannot be stored must fail (the default is a warning).\n"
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

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace keldrin {

// The two optional arguments of an unattended start: `keldrin <port> <project.cmd>`.
struct CommandLine {
    QString port;        // CommandLinePort: COM number in decimal ("3" is COM3), empty when absent
    QString device;      // the device path the port was given as, if it was
    QString project;     // CommandLineProject: full name of the project file, empty when absent
    QString serial;      // --serial: the board's serial number
    QString reportFile;  // --report: the run's record as JSON
    QString junitFile;   // --junit: the run's rows as JUnit XML
    QString problem;     // an option the parser could not take, in one line
    // AutoRunMode: the two joined give a non-empty text.
    bool autoRun() const { return !(port + project).isEmpty() || !problem.isEmpty(); }
};

// `arguments` as QCoreApplication::arguments() gives them, the program itself first. The
// options --serial, --report and --junit (each "--name value" or "--name=value") may stand
// anywhere; the rest are the port and the project, in this order. A port
// given as a device path (/dev/ttyUSB0, /dev/serial/by-id/...) stands for the COM number the
// port map gives that device; a device the map does not know yet gets the lowest free one.
CommandLine parseCommandLine(const QStringList& arguments);

// The COM number the port argument names (1 to 255, in decimal); 0 when it names none.
int CommandLinePortNumber(const CommandLine& line);

// Why an unattended start with these arguments cannot work, in one line; empty when it can:
// the port must be a decimal COM number from 1 to 255 and the project a readable file.
QString unattendedArgumentProblem(const CommandLine& line);

// `keldrin --help` and `keldrin --version` (the option alone on the command line): the text to
// print before ending with status 0. Empty for every other command line, which keeps the rules
// above.
QString InformationRequested(const QStringList& arguments);
QString UsageText();
QString VersionText();  // "Keldrin 4.0.7 (build 420)"

}  // namespace keldrin

#pragma once

// The operator's path on the production panel: "Load Project=>" loads a project and checks
// that every firmware file and its checksum file lie in the project's folder; "Program" opens
// the port, runs the table, closes the port and writes the run summary. An unattended start
// drives the same two operations.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

#include "history/RunRecord.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace keldrin {

class BlinkingLabel;
class CommandTable;
class ProjectFile;
class Runner;

struct ProductionLinks {
    QWidget* window = nullptr;
    CommandTable* table = nullptr;
    ProjectFile* project = nullptr;
    Runner* runner = nullptr;
    QLabel* lblExpectedCheckSum = nullptr;
    QLabel* lblRealCheckSum = nullptr;
    QLabel* lblVerdict = nullptr;         // the verdict of the last run, until the next starts
    QLabel* lblRetest = nullptr;          // shown after a run whose serial number passed before
    QPushButton* SpeedButton3 = nullptr;  // "Program"
    QPlainTextEdit* Memo4Help = nullptr;
    BlinkingLabel* JvBehaviorLabel = nullptr;
    const bool* AutoRunMode = nullptr;
    const QString* CommandLinePort = nullptr;
    // Sets the port number of the production picker and of the port object.
    std::function<void(int)> selectPort;
    // Gives the project page's picker the production picker's selection.
    std::function<void()> mirrorPicker;
    std::function<void()> openPort;   // the open action
    std::function<void()> closePort;  // the close action
    std::function<void()> switchOn;   // the port switch turned on
    std::function<void()> switchOff;  // the port switch turned off
    // The port number chosen in the production picker (0: none).
    std::function<int()> requestedPort;
    std::function<bool()> portIsOpen;
    std::function<QString()> lastOpenError;  // why the last open failed
    // What lay behind it ("permission denied: add your user to the dialout group"), if known.
    std::function<QString()> lastOpenCause;
    // True once the program is closing (a termination signal): an unattended start stops.
    std::function<bool()> terminating;
};

// The run summary: an empty line, the Status of the last row from row 2 on whose Status is not
// empty (an empty line when there is none), and the device checksum caption.
QByteArray RunSummary(const CommandTable& table, const QString& realChecksumCaption);

// The summary of a run from the moment it is asked for until it ends: it cannot pass.
QByteArray StartSummary();
// The summary of a start refused before "Program": the reason, on one line, as its second line.
QByteArray RefusedSummary(const QString& reason);

// Where "Program" writes the summary of a run on COM `port`: beside the program,
// "Keldrin-Comm<port>.log". Empty for no port.
QString SummaryFileName(int port);

// Whether a run passed: the summary's second line is "OK" or "Sent" and, when the run has an
// expected checksum and the device reported one whole, the two hold the same value.
bool RunPassed(const QByteArray& summary, const QByteArray& expectedChecksum,
               const QByteArray& reportedChecksum);

// Exit status of an unattended run: 0 passed, 1 failed, 2 could not start, 3 its summary could
// not be written (whatever the run did, the file does not tell it).
enum RunExit {
    RunExitPassed = 0,
    RunExitFailed = 1,
    RunExitNotStarted = 2,
    RunExitSummaryNotWritten = 3
};
class ProductionFlow : public QObject {
    Q_OBJECT
  public:
    explicit ProductionFlow(ProductionLinks links, QObject* parent = nullptr);

    void SpeedButton1Click();  // "Load Project=>"
    void SpeedButton3Click();  // "Program"

    // The summary of the last "Program" run; empty before one.
    QByteArray LastSummary;
    // Exit status the last "Program" run stands for.
    int LastExitStatus = RunExitFailed;
    // Set when an unattended "Program" has finished and the program is to end.
    bool Finished = false;
    // A "Program" run is going: another press is ignored.
    bool Running = false;
    // Why the last run failed or its start was refused, on one line for standard error
    // ("row 4 \"flash\": RxNAck: ..."); empty after a run that passed.
    QString FailureLine;
    // Why the last "Load Project=>" refused the project (a missing or unreadable file).
    QString LoadRefusal;
    // The last summary written reached its file (false: its file tells an older story).
    bool SummaryWritten = true;
    // A termination signal came: an unattended start that has not begun its run stops.
    bool StopRequested = false;

    // An unattended start refused before "Program": the port's summary gets the reason as its
    // second line, and the program is to end with exit status 2.
    void refuseStart(const QString& reason);
    // The board's serial number for the next runs (the command line's --serial); empty: none.
    QString SerialNumber;
    // Where the record of each run goes as JSON and as JUnit XML (the command line's --report
    // and --junit); empty: nowhere.
    QString ReportFile;
    QString JUnitFile;
    // The record of the last run, as handed to the history.
    history::RunRecord LastRecord;

    // The file-name part of a path written on Linux or Windows ("C:\dir\fw.hex" gives fw.hex).
    static QString fileNamePart(const QString& path);

  private:
    // Shows the verdict of a finished run on the operator's panel.
    void showVerdict(bool passed, const QByteArray& summary);
    // The failing row's name for the verdict: the last row from row 2 on that has a Status.
    QString verdictRowName() const;
    // Stops a load whose firmware or checksum file is missing or unreadable.
    // `detail` (the file, or why it cannot be read) is what standard error says of it.
    void refuseLoad(int row, const QString& message, const char* status, const QString& detail);
    // Checks a firmware row's file and its checksum file at load; false when the load stops.
    bool checkFirmwareRow(int row, const QString& path);
    // Writes the summary of the port asked for; remembers whether it reached its file.
    void writeSummary(const QString& fileName, const QByteArray& summary);
    // The line for standard error after a run that did not pass.
    QString failureLine(bool started, bool passed) const;
    // Hands the finished run to the history; a record the settings require and that cannot be
    // stored fails the run.
    void recordRun(const QDateTime& pressed, bool ranTable, bool passed, const QString& serial);

    ProductionLinks l_;
};

}  // namespace keldrin

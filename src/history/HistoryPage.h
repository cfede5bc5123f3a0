#pragma once

// The "History" page (Advanced mode): the station's runs with filters, the rows of the run
// picked, per day the number of runs and the first-pass and final yield (table and chart), the
// rows that failed most, and the shown runs exported as CSV.

#include <QList>
#include <QWidget>

#include "history/RunRecord.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QChartView;

namespace keldrin::history {

class HistoryPage : public QWidget {
    Q_OBJECT
  public:
    explicit HistoryPage(QWidget* parent = nullptr);

    // Reads the database again with the filters as they stand.
    void refresh();
    // Writes the runs shown as CSV; false (with the reason in `error`) when it cannot.
    bool exportCsv(const QString& path, QString* error) const;

    QDateEdit* dtHistoryFrom = nullptr;
    QDateEdit* dtHistoryTo = nullptr;
    QLineEdit* edHistoryStation = nullptr;
    QLineEdit* edHistoryProject = nullptr;
    QLineEdit* edHistorySerial = nullptr;
    QComboBox* cmbHistoryVerdict = nullptr;
    QPushButton* btnHistoryRefresh = nullptr;
    QPushButton* btnHistoryExport = nullptr;
    QLabel* lblHistorySummary = nullptr;
    QTableWidget* tblHistoryRuns = nullptr;
    QTableWidget* tblHistoryRows = nullptr;
    QTableWidget* tblHistoryYield = nullptr;
    QTableWidget* tblHistoryPareto = nullptr;
    QChartView* chtHistoryYield = nullptr;

    // The runs the table shows, newest first.
    QList<RunRecord> Shown;

  private:
    void showRows(int tableRow);
    void showYield(const QList<RunRecord>& failing);
    void exportClick();
};

}  // namespace keldrin::history

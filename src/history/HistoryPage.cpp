#include "history/HistoryPage.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include "history/HistoryStore.h"
#include "history/YieldFigures.h"
#include "platform/Guard.h"
#include "platform/Seams.h"

namespace keldrin::history {

namespace {

template <typename T>
T* named(T* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QTableWidget* table(const char* name, const QStringList& headers) {
    auto* t = named(new QTableWidget(0, int(headers.size())), name);
    t->setHorizontalHeaderLabels(headers);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

void setRow(QTableWidget* t, int row, const QStringList& cells) {
    for (int c = 0; c < cells.size(); ++c) t->setItem(row, c, new QTableWidgetItem(cells.at(c)));
}

constexpr int kListedRuns = 2000;

QString percent(double v) {
    return QString::number(v * 100.0, 'f', 1) + QLatin1Char('%');
}

}  // namespace

HistoryPage::HistoryPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HistoryPage"));
    auto* filters = new QHBoxLayout;
    dtHistoryFrom = named(new QDateEdit(QDate::currentDate().addDays(-30)), "dtHistoryFrom");
    dtHistoryTo = named(new QDateEdit(QDate::currentDate()), "dtHistoryTo");
    for (QDateEdit* d : {dtHistoryFrom, dtHistoryTo}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    edHistoryStation = named(new QLineEdit, "edHistoryStation");
    edHistoryProject = named(new QLineEdit, "edHistoryProject");
    edHistorySerial = named(new QLineEdit, "edHistorySerial");
    edHistoryStation->setPlaceholderText(QStringLiteral("station"));
    edHistoryProject->setPlaceholderText(QStringLiteral("project"));
    edHistorySerial->setPlaceholderText(QStringLiteral("serial number"));
    cmbHistoryVerdict = named(new QComboBox, "cmbHistoryVerdict");
    cmbHistoryVerdict->addItems({QStringLiteral("all verdicts"), VerdictPassed, VerdictFailed,
                                 VerdictStopped, VerdictNotStarted});
    btnHistoryRefresh = named(new QPushButton(QStringLiteral("Show")), "btnHistoryRefresh");
    btnHistoryExport = named(new QPushButton(QStringLiteral("Export CSV...")), "btnHistoryExport");
    filters->addWidget(new QLabel(QStringLiteral("From")));
    filters->addWidget(dtHistoryFrom);
    filters->addWidget(new QLabel(QStringLiteral("to")));
    filters->addWidget(dtHistoryTo);
    for (QWidget* w :
         std::initializer_list<QWidget*>{edHistoryStation, edHistoryProject, edHistorySerial,
                                         cmbHistoryVerdict, btnHistoryRefresh, btnHistoryExport})
        filters->addWidget(w);

    tblHistoryRuns = table("tblHistoryRuns", {"Started", "Verdict", "Serial No.", "Retest",
                                              "Station", "Port", "Project", "Exit"});
    tblHistoryRows =
        table("tblHistoryRows", {"Row", "Name", "Type", "Status", "Resent", "Real-Time"});
    tblHistoryYield =
        table("tblHistoryYield", {"Day", "Runs", "Boards", "First-pass yield", "Final yield"});
    tblHistoryPareto = table("tblHistoryPareto", {"Failing row", "Failures"});
    lblHistorySummary = named(new QLabel, "lblHistorySummary");
    lblHistorySummary->setTextFormat(Qt::PlainText);

    chtHistoryYield = named(new QChartView, "chtHistoryYield");
    chtHistoryYield->setRenderHint(QPainter::Antialiasing);
    chtHistoryYield->setMinimumHeight(200);

    auto* top = new QSplitter(Qt::Horizontal);
    top->addWidget(tblHistoryRuns);
    top->addWidget(tblHistoryRows);
    top->setStretchFactor(0, 3);
    top->setStretchFactor(1, 2);
    auto* bottom = new QSplitter(Qt::Horizontal);
    bottom->addWidget(chtHistoryYield);
    bottom->addWidget(tblHistoryYield);
    bottom->addWidget(tblHistoryPareto);
    bottom->setStretchFactor(0, 3);
    auto* all = new QSplitter(Qt::Vertical);
    all->addWidget(top);
    all->addWidget(bottom);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(lblHistorySummary);
    layout->addWidget(all, 1);

    connectGuarded(btnHistoryRefresh, &QPushButton::clicked, this, "btnHistoryRefreshClick",
                   [this] { refresh(); });
    connectGuarded(btnHistoryExport, &QPushButton::clicked, this, "btnHistoryExportClick",
                   [this] { exportClick(); });
    connectGuarded(tblHistoryRuns, &QTableWidget::currentCellChanged, this, "tblHistoryRunsChange",
                   [this](int row, int, int, int) { showRows(row); });
}

void HistoryPage::refresh() {
    HistoryFilter f;
    f.since = dtHistoryFrom->date().startOfDay();
    f.until = dtHistoryTo->date().addDays(1).startOfDay();
    f.station = edHistoryStation->text().trimmed();
    f.project = edHistoryProject->text().trimmed();
    f.serial = edHistorySerial->text().trimmed();
    if (cmbHistoryVerdict->currentIndex() > 0) f.verdict = cmbHistoryVerdict->currentText();
    f.withDetails = false;
    Shown.clear();
    QList<RunRecord> failing;
    QString error;
    if (QFileInfo::exists(LocalHistoryPath())) {
        auto store = OpenSqliteStore(LocalHistoryPath());
        Shown = store->runs(f, &error);
        // Only runs that did not pass have failing rows: the Pareto reads just their rows.
        for (const char* verdict : {VerdictFailed, VerdictStopped}) {
            if (!f.verdict.isEmpty() && f.verdict != QLatin1String(verdict)) continue;
            HistoryFilter bad = f;
            bad.verdict = QString::fromLatin1(verdict);
            bad.withDetails = true;
            failing += store->runs(bad, &error);
        }
    }
    // A month of a busy line is tens of thousands of runs: the table lists the newest of them,
    // the figures and the export take them all.
    const int listed = int(qMin<qsizetype>(Shown.size(), kListedRuns));
    tblHistoryRuns->setUpdatesEnabled(false);
    tblHistoryRuns->setRowCount(listed);
    for (int i = 0; i < listed; ++i) {
        const RunRecord& r = Shown.at(i);
        setRow(tblHistoryRuns, i,
               {r.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), r.verdict, r.serial,
                r.retest ? QStringLiteral("retest") : QString(), r.host,
                QStringLiteral("COM%1").arg(r.com), QFileInfo(r.project).fileName(),
                QString::number(r.exitStatus)});
    }
    tblHistoryRuns->setUpdatesEnabled(true);
    tblHistoryRows->setRowCount(0);
    lblHistorySummary->setText(error.isEmpty() ? QStringLiteral("%1 runs").arg(Shown.size())
                                               : error);
    showYield(failing);
}

void HistoryPage::showRows(int tableRow) {
    tblHistoryRows->setRowCount(0);
    if (tableRow < 0 || tableRow >= Shown.size()) return;
    HistoryFilter one;
    one.uuid = Shown.at(tableRow).uuid;
    QString error;
    const QList<RunRecord> got = OpenSqliteStore(LocalHistoryPath())->runs(one, &error);
    if (got.isEmpty()) return;
    const QList<RecordedRow>& rows = got.first().rows;
    tblHistoryRows->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const RecordedRow& row = rows.at(i);
        setRow(tblHistoryRows, i,
               {QString::number(row.number), row.name, row.type, row.status,
                row.resent ? QStringLiteral("yes") : QString(), row.realTime});
    }
}

void HistoryPage::showYield(const QList<RunRecord>& failing) {
    const QList<DayYield> days = YieldPerDay(Shown);
    tblHistoryYield->setRowCount(int(days.size()));
    auto* runs = new QBarSet(QStringLiteral("Runs"));
    auto* firstPass = new QLineSeries;
    auto* final = new QLineSeries;
    firstPass->setName(QStringLiteral("First-pass yield %"));
    final->setName(QStringLiteral("Final yield %"));
    QStringList categories;
    int most = 1;
    for (int i = 0; i < days.size(); ++i) {
        const DayYield& d = days.at(i);
        setRow(tblHistoryYield, i,
               {d.day.toString(QStringLiteral("yyyy-MM-dd")), QString::number(d.runs),
                QString::number(d.boards), percent(d.firstPassYield()), percent(d.finalYield())});
        categories << d.day.toString(QStringLiteral("MM-dd"));
        *runs << d.runs;
        most = qMax(most, d.runs);
        firstPass->append(i, d.firstPassYield() * 100.0);
        final->append(i, d.finalYield() * 100.0);
    }
    const QList<FailingRow> pareto = FailingRowPareto(failing);
    tblHistoryPareto->setRowCount(int(pareto.size()));
    for (int i = 0; i < pareto.size(); ++i)
        setRow(tblHistoryPareto, i, {pareto.at(i).name, QString::number(pareto.at(i).count)});

    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("Runs and yield per day"));
    auto* bars = new QBarSeries;
    bars->append(runs);
    chart->addSeries(bars);
    chart->addSeries(firstPass);
    chart->addSeries(final);
    auto* x = new QBarCategoryAxis;
    x->append(categories);
    auto* count = new QValueAxis;
    count->setRange(0, most);
    count->setLabelFormat(QStringLiteral("%d"));
    count->setTitleText(QStringLiteral("runs"));
    auto* yield = new QValueAxis;
    yield->setRange(0, 100);
    yield->setTitleText(QStringLiteral("yield %"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(count, Qt::AlignRight);
    chart->addAxis(yield, Qt::AlignLeft);
    bars->attachAxis(x);
    bars->attachAxis(count);
    for (QLineSeries* line : {firstPass, final}) {
        line->setPointsVisible(true);  // a single day is a point, not a line
        line->attachAxis(x);
        line->attachAxis(yield);
    }
    QChart* old = chtHistoryYield->chart();
    chtHistoryYield->setChart(chart);
    delete old;
}

bool HistoryPage::exportCsv(const QString& path, QString* error) const {
    QSaveFile f(path);
    const QByteArray csv = RecordsCsv(Shown);
    if (f.open(QIODevice::WriteOnly) && f.write(csv) == csv.size() && f.commit()) return true;
    if (error) *error = f.errorString();
    return false;
}

void HistoryPage::exportClick() {
    platform::FileDialogRequest request;
    request.title = QStringLiteral("Export runs");
    request.filter = QStringLiteral("CSV (*.csv)|*.csv|All files|*.*");
    request.fileName = QStringLiteral("keldrin-runs.csv");
    request.askOverwrite = true;
    const std::optional<QString> path = platform::fileDialogs().saveFile(this, request);
    if (!path) return;
    QString error;
    if (!exportCsv(*path, &error))
        platform::ErrorBox(QStringLiteral("error saving the file:\r\n\r\n") + *path +
                           QStringLiteral("\r\n") + error);
}

}  // namespace keldrin::history

// The desktop seams as an operator meets them: the file dialogs the program opens and the
// alerts at the bottom right of the screen.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "platform/DesktopAlert.h"
#include "platform/Seams.h"
#include "support/TestKit.h"

using namespace keldrin;

namespace {

// The names the open dialog lists in its folder.
QStringList listedNames(QFileDialog* dialog) {
    QStringList names;
    auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    if (!list || !list->model()) return names;
    const QModelIndex root = list->rootIndex();
    for (int r = 0; r < list->model()->rowCount(root); ++r)
        names << list->model()->index(r, 0, root).data().toString();
    return names;
}

// Plays the operator in a modal dialog: each step runs once the one before it is done, polled
// from inside the dialog's own event loop; a dialog still open after the time limit is
// cancelled, so a failure ends the test instead of hanging it.
class DialogOperator : public QObject {
  public:
    using Step = std::function<bool(QFileDialog*)>;  // true once done
    explicit DialogOperator(std::vector<Step> steps) : steps_(std::move(steps)) {
        clock_.start();
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        timer_.start();
    }
    bool finished() const { return next_ == steps_.size(); }

  private:
    void tick() {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        if (clock_.elapsed() > 15000) {
            timer_.stop();
            dialog->reject();
            return;
        }
        while (next_ < steps_.size() && steps_[next_](dialog)) ++next_;
        if (finished()) timer_.stop();
    }
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QTimer timer_;
    QElapsedTimer clock_;
};

std::vector<QWidget*> shownAlerts() {
    std::vector<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("DesktopAlert") && w->isVisible()) out.push_back(w);
    return out;
}

}  // namespace

class DesktopSeamsTest : public QObject {
    Q_OBJECT

  private slots:
    // "All files" shows every file, those without a dot in their name too, and the filter the
    // operator picked comes back with the file, for the settings file to keep.
    void allFilesShowsEveryFileAndThePickComesBack() {
        QTemporaryDir folder;
        for (const char* name : {"firmware", "image", "board.hex", "notes.txt"})
            QVERIFY(testkit::writeFile(folder.filePath(QLatin1String(name)), "x"));
        platform::FileDialogRequest request;
        request.title = QStringLiteral("Browse for your File");
        request.filter =
            QStringLiteral("HEX and Bin|*.hex;*.bin;*.HX|TEXT|*.txt|*.cmd|*.cmd|All files|*.*");
        request.filterIndex = 1;
        request.initialDir = folder.path();

        QStringList seen;
        DialogOperator op({
            [](QFileDialog* d) {
                auto* types = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                if (!types) return false;
                types->setFocus();
                QTest::keyClick(types, Qt::Key_End);  // "All files"
                return types->currentIndex() == 3;
            },
            [&](QFileDialog* d) {
                seen = listedNames(d);
                return seen.contains(QStringLiteral("board.hex")) &&
                       seen.contains(QStringLiteral("notes.txt"));
            },
            [](QFileDialog* d) {
                auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (!name) return false;
                name->setFocus();
                QTest::keyClicks(name, QStringLiteral("firmware"));
                QTest::keyClick(name, Qt::Key_Return);
                return true;
            },
        });
        const std::optional<QString> chosen = platform::fileDialogs().openFile(nullptr, request);
        QVERIFY(op.finished());
        QVERIFY2(
            seen.contains(QStringLiteral("firmware")) && seen.contains(QStringLiteral("image")),
            qPrintable(seen.join(QLatin1Char(' '))));
        QVERIFY(chosen.has_value());
        QCOMPARE(*chosen, folder.filePath(QStringLiteral("firmware")));
        QCOMPARE(request.filterIndex, 4);

        // A cancelled dialog leaves the filter as it was.
        platform::FileDialogRequest again = request;
        again.filterIndex = 2;
        DialogOperator cancel({[](QFileDialog* d) {
            auto* types = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            if (!types) return false;
            types->setFocus();
            QTest::keyClick(types, Qt::Key_End);
            QTest::keyClick(d, Qt::Key_Escape);
            return true;
        }});
        QVERIFY(!platform::fileDialogs().openFile(nullptr, again).has_value());
        QVERIFY(cancel.finished());
        QCOMPARE(again.filterIndex, 2);
    }

    // Alerts shown at the same time stand one above the other, each as wide as its header and
    // its text need, inside the screen.
    void alertsShownTogetherStackAndFitTheirText() {
        platform::DesktopAlerts alerts;
        const QString header = QStringLiteral("Keldrin Hint:   (Set/Unset Hint In Help Menu)");
        alerts.show(header, QStringLiteral("CommPort Closed"), platform::AlertPicture::Information,
                    60000);
        alerts.show(header, QStringLiteral("Error!"), platform::AlertPicture::Error, 60000);
        alerts.show(header,
                    QStringLiteral("All your commands had been executed!... see you later..."),
                    platform::AlertPicture::Information, 60000);
        const std::vector<QWidget*> shown = shownAlerts();
        QCOMPARE(shown.size(), std::size_t(3));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        for (std::size_t i = 0; i < shown.size(); ++i) {
            QVERIFY(screen.contains(shown[i]->frameGeometry()));
            for (std::size_t j = i + 1; j < shown.size(); ++j)
                QVERIFY2(!shown[i]->frameGeometry().intersects(shown[j]->frameGeometry()),
                         qPrintable(QStringLiteral("%1 and %2").arg(i).arg(j)));
            for (QLabel* label : shown[i]->findChildren<QLabel*>()) {
                if (label->text().isEmpty()) continue;  // the picture
                const QFontMetrics metrics(label->font());
                const QString longest = label->text() == header ? header : label->text();
                QVERIFY2(label->width() >= metrics.horizontalAdvance(longest),
                         qPrintable(label->text()));
            }
        }
        for (QWidget* w : shown) w->close();
        QTRY_VERIFY(shownAlerts().empty());
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    DesktopSeamsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_seams_test.moc"

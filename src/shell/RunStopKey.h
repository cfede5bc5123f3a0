#pragma once

// Escape stops a run from the operator's panel, which has no "Cancel" of its own: while a run
// goes, the key does what "Cancel" on the "Project" page does, and a line on the panel says so.

#include <QObject>
#include <functional>

class QLabel;
class QPushButton;
class QShortcut;
class QWidget;

namespace keldrin {

class RunStopKey : public QObject {
    Q_OBJECT
  public:
    // `panel` is the operator's panel (the key works while it is shown), `cancel` the "Project"
    // page's "Cancel", which a run shows while it goes, and `notice` the panel's line about the
    // key, shown just as long. `runGoing` tells whether a run is going.
    RunStopKey(QWidget* panel, QPushButton* cancel, QLabel* notice, std::function<bool()> runGoing);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPushButton* cancel_;
    QLabel* notice_;
    QShortcut* key_;
    std::function<bool()> runGoing_;
};

}  // namespace keldrin

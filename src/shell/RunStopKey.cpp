#include "shell/RunStopKey.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

#include "platform/Guard.h"

namespace keldrin {

RunStopKey::RunStopKey(QWidget* panel, QPushButton* cancel, QLabel* notice,
                       std::function<bool()> runGoing)
    : QObject(panel), cancel_(cancel), notice_(notice), runGoing_(std::move(runGoing)) {
    // Anywhere in the window, while the panel is shown; off between runs, so that Escape keeps
    // its usual meaning in the panel's lists.
    key_ = new QShortcut(QKeySequence(Qt::Key_Escape), panel);
    key_->setContext(Qt::WindowShortcut);
    key_->setEnabled(false);
    notice_->hide();
    connectGuarded(key_, &QShortcut::activated, this, "RunStopKeyPress", [this] {
        if (runGoing_()) cancel_->click();
    });
    // A run shows "Cancel" when it starts and hides it when it ends, whatever ends it.
    cancel_->installEventFilter(this);
}

bool RunStopKey::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cancel_ &&
        (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
        const bool going = event->type() == QEvent::ShowToParent;
        key_->setEnabled(going);
        notice_->setVisible(going);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace keldrin

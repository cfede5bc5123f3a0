#include "platform/DesktopAlert.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace keldrin::platform {

namespace {

constexpr int kScreenMargin = 12;
constexpr int kGap = 6;
// A longer message wraps at this width rather than running across the screen.
constexpr int kMaxTextWidth = 420;

// The alerts on the screen now, in the order they were shown.
QList<QPointer<QWidget>>& shownAlerts() {
    static QList<QPointer<QWidget>> alerts;
    return alerts;
}

// The top edge for an alert of `height` pixels: above every alert still shown, so that a later
// alert ("Error!") never hides an earlier one ("CommPort Closed"); when the column is full up
// to the top of the screen, at the bottom again.
int stackedTop(const QRect& area, int height) {
    int bottom = area.bottom() - kScreenMargin;
    QList<QPointer<QWidget>>& alerts = shownAlerts();
    alerts.removeAll(nullptr);
    for (const QPointer<QWidget>& alert : alerts)
        if (alert->isVisible()) bottom = qMin(bottom, alert->y() - kGap);
    const int top = bottom - height + 1;
    return top >= area.top() ? top : area.bottom() - kScreenMargin - height + 1;
}

}  // namespace

void DesktopAlerts::show(const QString& header, const QString& message, AlertPicture picture,
                         int visibleMs) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    auto* w = new QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint |
                                       Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    w->setObjectName(QStringLiteral("DesktopAlert"));
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setStyleSheet(
        QStringLiteral("QWidget#DesktopAlert { background: #fffbe6; border: 1px solid #8a7a3a; }"));

    auto* icon = new QLabel(w);
    QStyle::StandardPixmap sp = picture == AlertPicture::Error ? QStyle::SP_MessageBoxCritical
                                : picture == AlertPicture::Warning
                                    ? QStyle::SP_MessageBoxWarning
                                    : QStyle::SP_MessageBoxInformation;
    icon->setPixmap(w->style()->standardIcon(sp).pixmap(32, 32));
    // Both texts are shown as they stand; the header on one line, whole.
    auto* head = new QLabel(header, w);
    head->setTextFormat(Qt::PlainText);
    QFont bold = head->font();
    bold.setBold(true);
    head->setFont(bold);
    auto* text = new QLabel(message, w);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    int textWidth = 0;
    const QFontMetrics metrics(text->font());
    for (const QString& line : message.split(QLatin1Char('\n')))
        textWidth = qMax(textWidth, metrics.horizontalAdvance(line));
    text->setMinimumWidth(qMin(textWidth, kMaxTextWidth));

    auto* column = new QVBoxLayout;
    column->addWidget(head);
    column->addWidget(text);
    auto* row = new QHBoxLayout(w);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(column, 1);
    w->adjustSize();

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        w->move(area.right() - kScreenMargin - w->width() + 1, stackedTop(area, w->height()));
    }
    shownAlerts().append(w);
    w->show();
    QTimer::singleShot(visibleMs > 0 ? visibleMs : 3000, w, &QWidget::close);
}

}  // namespace keldrin::platform

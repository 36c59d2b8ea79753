/*
 * Places a top-level window wholly within a screen's available area, frame included, shrinking it
 * when it is larger and keeping its top no higher than a shown owner's top.
 */
#include "platform/onscreen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace korin {

void fitOnScreen(QWidget* window, const QWidget* owner) {
    // The owner's screen when the owner is shown, else the window's own, else the primary screen.
    QScreen* screen = owner && owner->isVisible() ? owner->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect inner = window->geometry();
    // Frame widths come from the gap between frame and client geometry; they are all zero before
    // the window manager frames the window.
    QMargins frame(inner.left() - window->frameGeometry().left(),
                   inner.top() - window->frameGeometry().top(),
                   window->frameGeometry().right() - inner.right(),
                   window->frameGeometry().bottom() - inner.bottom());
    if (frame.isNull() && !(window->windowFlags() & Qt::FramelessWindowHint))
        frame.setTop(kTitleBarAllowance);

    const QRect room = area - frame;
    // Never shrunk below the window's minimum size, even when that exceeds the room.
    inner.setWidth(std::min(inner.width(), std::max(window->minimumWidth(), room.width())));
    inner.setHeight(std::min(inner.height(), std::max(window->minimumHeight(), room.height())));
    QPoint at = inner.topLeft();
    if (owner && owner->isVisible())
        at.setY(std::max(at.y() - frame.top(), owner->geometry().top()) + frame.top());
    at.setX(
        std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - inner.width() + 1)));
    at.setY(
        std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - inner.height() + 1)));
    if (inner.size() != window->size())
        window->resize(inner.size());
    // move takes the frame's top-left, so the frame offsets are subtracted back.
    window->move(at - QPoint(frame.left(), frame.top()));
}

} // namespace korin

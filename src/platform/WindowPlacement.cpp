#include "platform/WindowPlacement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// What the window manager's frame takes around the client area. Before a window is first shown
// its frame is not known, and a window manager may put either the client area or the frame at
// the position asked for: the room kept is enough for the title bar above the client area and
// for a frame that pushes the client area down by its title bar.
constexpr int TitleBar = 32, Border = 8;

} // namespace

QRect ClientRoom(const QWidget *w)
{
    const QScreen *screen = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return screen->availableGeometry().adjusted(Border, TitleBar, -Border, -TitleBar);
}

void FitOnScreen(QWidget *w)
{
    const QRect room = ClientRoom(w);
    if (room.isEmpty())
        return;
    w->resize(w->size().boundedTo(room.size()).expandedTo(w->minimumSize()));
    if (!w->testAttribute(Qt::WA_Moved) || !room.contains(QRect(w->pos(), w->size())))
        w->move(room.x() + std::max(0, (room.width() - w->width()) / 2),
                room.y() + std::max(0, (room.height() - w->height()) / 2));
}

void MoveOnScreen(QWidget *w, const QPoint &pos)
{
    const QRect room = ClientRoom(w);
    if (room.isEmpty())
        return w->move(pos);
    w->move(std::clamp(pos.x(), room.left(), std::max(room.left(), room.right() + 1 - w->width())),
            std::clamp(pos.y(), room.top(), std::max(room.top(), room.bottom() + 1 - w->height())));
}

#include "platform/WindowPlacement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

void FitOnScreen(QWidget *w)
{
    const QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    constexpr int frame = 48; // title bar and borders
    const QRect room = screen->availableGeometry();
    const QSize fit = w->size().boundedTo(QSize(room.width() - frame / 4, room.height() - frame));
    w->resize(fit.expandedTo(w->minimumSize()));
    const QRect place(w->pos(), w->size());
    if (!w->testAttribute(Qt::WA_Moved) || !room.contains(place.adjusted(0, 0, 0, frame)))
        w->move(room.x() + std::max(0, (room.width() - w->width()) / 2),
                room.y() + std::max(0, (room.height() - w->height() - frame) / 2));
}

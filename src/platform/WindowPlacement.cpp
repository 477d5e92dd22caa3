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
    constexpr int titleBar = 32, frame = 48; // the title bar; it and the borders
    const QRect room = screen->availableGeometry();
    const QSize fit = w->size().boundedTo(QSize(room.width() - frame / 4, room.height() - frame));
    w->resize(fit.expandedTo(w->minimumSize()));
    const QRect place(w->pos(), w->size());
    if (!w->testAttribute(Qt::WA_Moved) || !room.contains(place.adjusted(0, -titleBar, 0, frame - titleBar))) {
        // centred, and low enough for the title bar where the height leaves room for it
        const int spare = std::max(0, room.height() - w->height() - frame);
        w->move(room.x() + std::max(0, (room.width() - w->width()) / 2),
                room.y() + std::max(spare / 2, std::min(titleBar, spare)));
    }
}

// Drives modal windows in tests: steps run one by one from a timer whenever the window they
// wait for is visible; a watchdog closes every modal window after a few seconds, so a failing
// test never blocks.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

class TDialogDriver {
public:
    // window() is asked anew each time: the window may be created by the code under test.
    explicit TDialogDriver(std::function<QWidget *()> window) : Window(std::move(window))
    {
        Timer.setInterval(10);
        QObject::connect(&Timer, &QTimer::timeout, [this] { Tick(); });
        Timer.start();
        Clock.start();
    }
    ~TDialogDriver() { Timer.stop(); }

    void Step(std::function<void(QWidget *)> f) { Steps.push_back(std::move(f)); }
    int Left() const { return int(Steps.size()); }

private:
    void Tick()
    {
        if (Clock.elapsed() > 8000) {
            while (QWidget *m = QApplication::activeModalWidget())
                m->close();
            Steps.clear();
            return;
        }
        QWidget *w = Window();
        if (Steps.empty() || !w || !w->isVisible())
            return;
        auto f = std::move(Steps.front());
        Steps.pop_front();
        f(w);
    }

    std::function<QWidget *()> Window;
    std::deque<std::function<void(QWidget *)>> Steps;
    QTimer Timer;
    QElapsedTimer Clock;
};

inline void SendKey(QWidget *w, int key, const QString &text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(w, &release);
}

inline void TypeText(QWidget *w, const QString &text)
{
    for (QChar c : text)
        SendKey(w, c.isLetter() ? int(c.toUpper().unicode()) : int(c.unicode()), QString(c));
}

inline void DoubleClick(QWidget *w, QPoint at = {5, 5})
{
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &dbl);
}

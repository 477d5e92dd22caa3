/*
 * Keeps the wheel from changing a spin box or combo box without focus. One filter, a child of the
 * window found by name, serves its boxes, so repeated calls reuse it and pick up boxes added
 * since.
 */
#include "platform/WheelGuard.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

namespace {

class TWheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() != QEvent::Wheel)
            return false;
        auto *box = qobject_cast<QWidget *>(watched);
        if (!box || box->hasFocus())
            return false;
        // True keeps the event from the box; left ignored, it can propagate.
        e->ignore();  // on to the parent
        return true;
    }
};

void Guard(QWidget *box, TWheelGuard *guard)
{
    // Under WheelFocus the turn itself would focus the box, and the filter would then let it
    // through.
    if (box->focusPolicy() == Qt::WheelFocus)
        box->setFocusPolicy(Qt::StrongFocus);
    box->removeEventFilter(guard);
    box->installEventFilter(guard);
}

} // namespace

void GuardWheelOfBoxes(QWidget *window)
{
    if (!window)
        return;
    static const QString name = QStringLiteral("WheelGuard");
    auto *guard = static_cast<TWheelGuard *>(window->findChild<QObject *>(name, Qt::FindDirectChildrenOnly));
    if (!guard) {
        guard = new TWheelGuard(window);
        guard->setObjectName(name);
    }
    // findChildren leaves out the window itself.
    if (qobject_cast<QAbstractSpinBox *>(window) || qobject_cast<QComboBox *>(window))
        Guard(window, guard);
    for (QAbstractSpinBox *box : window->findChildren<QAbstractSpinBox *>())
        Guard(box, guard);
    for (QComboBox *box : window->findChildren<QComboBox *>())
        Guard(box, guard);
}

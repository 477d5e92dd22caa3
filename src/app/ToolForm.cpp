/*
 * Turns a requested result into a refused, hiding or freeing close, with closeEvent deciding for
 * visible and hidden windows alike.
 */
#include "app/ToolForm.h"

#include <QCloseEvent>

TToolForm::TToolForm(QWidget *parent) : QDialog(parent)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

bool TToolForm::CloseWith(int result)
{
    ModalResult = result;
    if (isVisible())
        return close();
    QCloseEvent event;
    closeEvent(&event);
    return event.isAccepted();
}

void TToolForm::closeEvent(QCloseEvent *event)
{
    const int result = ModalResult;
    // Reset at once, so a result serves one close and can't affect the next.
    ModalResult = mrNone;
    if (result == int(TExitResult::KeepOpen)) {
        event->ignore();
        return;
    }
    const bool exiting = result == int(TExitResult::ApplicationExiting);
    FormClose(exiting);
    QDialog::closeEvent(event);
    // Deletion is deferred because this object's own handler is still running.
    if (exiting)
        deleteLater();
}

// Base of the tool windows the main window opens from its menu: single instances kept by their
// getters, where a plain close only hides the window and the exit protocol's result frees it.
#pragma once

#include "platform/Dialogs.h"

#include <QDialog>

class QCloseEvent;

class TToolForm : public QDialog {
    Q_OBJECT
public:
    explicit TToolForm(QWidget *parent = nullptr);

    // Set before a close: TExitResult::ApplicationExiting makes the window save its settings and
    // free itself, TExitResult::KeepOpen refuses the close; anything else only hides it.
    int ModalResult = mrNone;

    // Closes with the given result, also when the window is hidden (a hidden window gets no
    // close event from close()): the exit protocol calls CloseWith(ApplicationExiting). True
    // when the window closed.
    bool CloseWith(int result);

protected:
    // Called on every accepted close; exiting is true for the exit protocol's result. A window
    // that is being freed forgets its global instance here.
    virtual void FormClose(bool exiting) = 0;
    void closeEvent(QCloseEvent *event) override;
};

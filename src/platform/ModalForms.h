// Modal windows built in code (the program's own forms, not message boxes) are shown through
// this seam. The program runs them with an event loop; tests install a hook that answers them
// at once, so no test ever blocks on a modal window.
#pragma once

#include <QDialog>

#include <functional>

// Shows the form modally and returns its modal result. With a hook installed the form is shown
// (without a local event loop), the hook decides the result, and the form is hidden again.
int ShowModalForm(QDialog &form);

using TModalFormHook = std::function<int(QDialog &form)>;
// Installs a hook (empty: the real modal loop); returns the previous one.
TModalFormHook SetModalFormHook(TModalFormHook hook);

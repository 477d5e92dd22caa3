#include "platform/ModalForms.h"

namespace {

TModalFormHook &Hook()
{
    static TModalFormHook hook;
    return hook;
}

} // namespace

int ShowModalForm(QDialog &form)
{
    if (!Hook())
        return form.exec();
    // The hook may install another hook or show another form: call a copy.
    TModalFormHook hook = Hook();
    form.show();
    int result = hook(form);
    if (form.isVisible())
        form.hide();
    return result;
}

TModalFormHook SetModalFormHook(TModalFormHook hook)
{
    TModalFormHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

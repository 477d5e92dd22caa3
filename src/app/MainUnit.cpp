#include "app/MainUnit.h"

#include "app/DocSpecialSet.h"
#include "platform/AnsiString.h"
#include "platform/Dialogs.h"

#include <QApplication>

int RunScriptorix(int argc, char **argv)
{
    QApplication app(argc, argv);
    SetDialogs(MakeQtDialogs());
    TFormDocSpecialSet form;
    form.show();
    return app.exec();
}

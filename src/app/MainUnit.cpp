#include "app/MainUnit.h"

#include "app/DocSpecialSet.h"
#include "gif/GIFImage.h"
#include "platform/AnsiString.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>

int RunScriptorix(int argc, char **argv)
{
    QApplication app(argc, argv);
    SetDialogs(MakeQtDialogs());
    RegisterGIFImage();
    TFormDocSpecialSet form;
    form.show();
    // Test hook: SCRIPTORIX_QUIT_AFTER_MS closes the main window after that many milliseconds.
    if (const char *ms = std::getenv("SCRIPTORIX_QUIT_AFTER_MS"))
        QTimer::singleShot(std::atoi(ms), &form, &QWidget::close);
    const int result = app.exec();
    UnregisterGIFImage();
    return result;
}

#include "app/MainUnit.h"

#include "app/DocSpecialSet.h"
#include "app/ULogoEd.h"
#include "gif/GIFImage.h"
#include "platform/AnsiString.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

namespace {

// Errors that reach the message loop are shown in an error box; the program goes on.
class TScriptorixApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *e) override
    {
        try {
            return QApplication::notify(receiver, e);
        } catch (const std::exception &ex) {
            Report(ex.what());
        } catch (...) {
            Report("unknown error");
        }
        return false;
    }

private:
    static void Report(const char *what)
    {
        if (FormDocSpecialSet)
            FormDocSpecialSet->EventsException(what);
        else
            ShowError(what);
    }
};

} // namespace

int RunScriptorix(int argc, char **argv)
{
    bool splash = true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--no-splash") == 0)
            splash = false;
    TScriptorixApplication app(argc, argv);
    SetDialogs(MakeQtDialogs());
    LoadQtTranslations();
    RegisterGIFImage();
    std::unique_ptr<TFormULogoEd> logo;
    if (splash) {
        logo = std::make_unique<TFormULogoEd>();
        logo->show();
        logo->raise();
        logo->repaint();
        QApplication::processEvents();
    }
    int result = 0;
    {
        TFormDocSpecialSet form;
        form.show();
        // the splash stays until the main window is ready: its first idle moment
        if (logo)
            QTimer::singleShot(0, &form, [&logo] { logo.reset(); });
        // Test hook: SCRIPTORIX_QUIT_AFTER_MS closes the main window after that many milliseconds.
        if (const char *ms = std::getenv("SCRIPTORIX_QUIT_AFTER_MS"))
            QTimer::singleShot(std::atoi(ms), &form, &QWidget::close);
        result = app.exec();
    }
    UnregisterGIFImage();
    return result;
}

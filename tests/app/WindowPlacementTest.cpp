// The main window and the windows it opens come up wholly on the screen, title bar included,
// and can be made small enough for it. The suite also runs these on screens of 800 x 600 (the
// smallest served) and 1024 x 768, named by SCX_TEST_SCREEN.
#include "MainWindowFixture.h"

#include "app/ConvertUnicodeHtml.h"
#include "formula/MathFormulEdit.h"
#include "app/FileMerge.h"
#include "app/ShowTabSymb.h"
#include "generator/SelectDocShow.h"
#include "generator/ShowfileC.h"
#include "generator/SpecSetParamsWindow.h"
#include "generator/SpecSetScaleRect.h"
#include "generator/Ufunc5s.h"
#include "platform/ModalForms.h"
#include "table/UtableExtr.h"
#include "util/SpecSetScaleEdit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdlib>

namespace {

// The frame a window manager adds: a title bar above, borders around.
constexpr int TitleBar = 24, Border = 4;

void ExpectOnScreen(QWidget *w, const char *name)
{
    ASSERT_NE(w, nullptr) << name;
    ASSERT_TRUE(w->isVisible()) << name;
    const QRect room = w->screen()->availableGeometry();
    if (const char *screen = std::getenv("SCX_TEST_SCREEN")) {
        ASSERT_EQ(QString("%1x%2").arg(room.width()).arg(room.height()), QString(screen));
    }
    const QRect at = w->frameGeometry();
    EXPECT_GE(at.top(), room.top() + TitleBar) << name << ": no room for the title bar above";
    EXPECT_GE(at.left(), room.left()) << name;
    EXPECT_LE(at.right(), room.right()) << name << " runs past the right edge";
    EXPECT_LE(at.bottom(), room.bottom()) << name;
    const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
    EXPECT_LE(least.width() + 2 * Border, room.width()) << name << " cannot be made narrow enough";
    EXPECT_LE(least.height() + TitleBar + Border, room.height()) << name << " cannot be made low enough";
}

// Checks the modal window that the action opens with its own event loop, then closes it.
void ExpectModalOnScreen(QAction *opens, const char *name)
{
    bool seen = false;
    QTimer::singleShot(0, [&] {
        QWidget *w = QApplication::activeModalWidget();
        ExpectOnScreen(w, name);
        seen = true;
        if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
    });
    opens->trigger();
    EXPECT_TRUE(seen) << name;
}

} // namespace

TEST_F(MainWindowTest, WindowsOpenOnTheScreenAndFitIt)
{
    TFormDocSpecialSet &f = Make();
    f.show();
    ExpectOnScreen(&f, "main window");
    f.ActSrch->trigger();
    ExpectOnScreen(f.FindDialog, "find");
    f.FindDialog->hide();
    f.ActRepl->trigger();
    ExpectOnScreen(f.ReplaceDialog, "replace");
    f.ReplaceDialog->hide();

    OpenDoc("doc.txt", "[p]text[/p]\r\n");
    f.mmTabl->trigger();
    ExpectOnScreen(FormUTable, "table editor");
    f.mmFormuls->trigger();
    ExpectOnScreen(FormMathFormulEdit, "formula editor");
    f.mmConvCode->trigger();
    ExpectOnScreen(FormConvertUnicodeHtml, "code converter");

    TModalFormHook old = SetModalFormHook([](QDialog &) { return int(mrOk); });
    f.mmShow->trigger();
    ExpectOnScreen(FormShowFileC, "preview");
    // a resize keeps the width on the screen
    FormShowFileC->resize(FormShowFileC->width() + 100, FormShowFileC->height() - 20);
    ExpectOnScreen(FormShowFileC, "resized preview");
    // the line zoom, opened by a double click on the page
    SetModalFormHook([](QDialog &d) {
        d.show();
        QApplication::processEvents();
        ExpectOnScreen(&d, "line zoom");
        d.hide();
        return int(mrOk);
    });
    QTest::mouseDClick(FormShowFileC->Image, Qt::LeftButton, {}, QPoint(100, 100));
    SetModalFormHook(old);
    EXPECT_NE(FormSpecSetScaleRect, nullptr);
    FormUTable->Editor.SetModified(false);
    EXPECT_TRUE(f.close());  // the exit protocol frees the tool windows
}

TEST_F(MainWindowTest, ModalWindowsOpenOnTheScreenAndFitIt)
{
    TFormDocSpecialSet &f = Make();
    f.show();
    OpenDoc("doc.txt", "[p]text[/p]\r\n");
    ExpectModalOnScreen(f.mmFileMerg, "PDF merge");
    ExpectModalOnScreen(f.mmTab1, "symbol table");

    // The parameters window and, from a double click on the header text, the header editor.
    bool editorSeen = false, pagesSeen = false;
    TModalFormHook old = SetModalFormHook([&](QDialog &d) {
        if (auto *params = dynamic_cast<TFormSpecSetParams *>(&d)) {
            ExpectOnScreen(params, "parameters");
            params->pcParams->setCurrentWidget(params->tsColont);
            params->cbTopColont->setChecked(true);
            QTest::mouseDClick(params->cmbTopColont->lineEdit(), Qt::LeftButton);
        } else if (dynamic_cast<TFormSpecSetScaleEdit *>(&d)) {
            ExpectOnScreen(&d, "header editor");
            editorSeen = true;
        } else if (dynamic_cast<TFormSelectDocShow *>(&d)) {
            ExpectOnScreen(&d, "page selection");
            pagesSeen = true;
        }
        return int(mrCancel);
    });
    f.mmPar1->trigger();
    f.mmShow->trigger();
    SetModalFormHook(old);
    EXPECT_TRUE(editorSeen);
    EXPECT_TRUE(pagesSeen);
}

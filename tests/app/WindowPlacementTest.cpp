// The main window and the windows it opens come up wholly on the screen, title bar included,
// and can be made small enough for a 1024 x 768 screen.
#include "MainWindowFixture.h"

#include "app/ConvertUnicodeHtml.h"
#include "formula/MathFormulEdit.h"
#include "generator/ShowfileC.h"
#include "generator/SpecSetScaleRect.h"
#include "generator/Ufunc5s.h"
#include "platform/ModalForms.h"
#include "table/UtableExtr.h"

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QTest>

namespace {

// The frame a window manager adds: a title bar above, borders around.
constexpr int TitleBar = 24, Border = 4;

// keepsWidth: the window takes the width of its content (the preview, of its pages).
void ExpectOnScreen(QWidget *w, const char *name, bool keepsWidth = false)
{
    ASSERT_NE(w, nullptr) << name;
    ASSERT_TRUE(w->isVisible()) << name;
    const QRect room = w->screen()->availableGeometry();
    const QRect at = w->frameGeometry();
    EXPECT_GE(at.top(), room.top() + TitleBar) << name << ": no room for the title bar above";
    EXPECT_GE(at.left(), room.left()) << name;
    if (!keepsWidth || at.width() <= room.width())
        EXPECT_LE(at.right(), room.right()) << name;
    EXPECT_LE(at.bottom(), room.bottom()) << name;
    const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
    EXPECT_LE(least.width() + 2 * Border, 1024) << name << " cannot be made narrow enough";
    EXPECT_LE(least.height() + TitleBar + Border, 768) << name << " cannot be made low enough";
}

} // namespace

TEST_F(MainWindowTest, WindowsOpenOnTheScreenAndFitA1024By768Screen)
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
    ExpectOnScreen(FormShowFileC, "preview", true);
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

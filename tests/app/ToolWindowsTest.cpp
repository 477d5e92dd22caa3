// The tool windows working with the main window through the real wiring.
#include "MainWindowFixture.h"

#include "app/DocSpecialSetTools.h"
#include "app/FileMerge.h"
#include "formula/MathFormulEdit.h"
#include "generator/SpecSetParamsWindow.h"
#include "platform/Clipboard.h"
#include "table/LoadTblOptions.h"
#include "util/QueryInfo.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QStackedWidget>
#include <QWheelEvent>
#include <QTest>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QMenuBar>
#include <QStatusBar>

using ::testing::ElementsAre;

namespace {

void CloseToolWindows()
{
    for (const TToolWindowLink &w : DefaultToolWindows())
        if (w.Exists())
            w.CloseForExit();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A notch of the mouse wheel over a widget, as the window system delivers it: what the widget
// leaves goes on to its parents.
void TurnWheel(QWidget *w, int notch)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, notch * 120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

QString BoxState(QWidget *w)
{
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
        return spin->text();
    auto *combo = qobject_cast<QComboBox *>(w);
    return QString::number(combo->currentIndex()) + ":" + combo->currentText();
}

} // namespace

// The wheel passing over a number or choice box of any window changes nothing unless the box
// has the focus (a parameter, a size, an archive name changed unseen would be saved so).
TEST_F(MainWindowTest, TheWheelTurnsOnlyTheFocusedBoxOfEveryWindow)
{
    MathFormulEditCloseDelayMs = 0;
    Make();
    const std::vector<QWidget *> windows = {GetFormSpecSetParams(), GetFormMathFormulEdit(), GetFormUTable(),
                                            GetFormLoadTblOptions(), GetFormFileMerge(), GetFormQueryInfo(false)};
    for (QWidget *window : windows) {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << window->objectName().toStdString();
        std::vector<QWidget *> boxes;
        for (QAbstractSpinBox *b : window->findChildren<QAbstractSpinBox *>())
            boxes.push_back(b);
        for (QComboBox *b : window->findChildren<QComboBox *>())
            boxes.push_back(b);
        ASSERT_FALSE(boxes.empty()) << window->objectName().toStdString();
        int turnedWithFocus = 0;
        for (QWidget *box : boxes) {
            const std::string name = window->objectName().toStdString() + "." + box->objectName().toStdString();
            window->setFocus();
            for (int notch : {1, -1, -1, 1}) {
                const QString before = BoxState(box);
                TurnWheel(box, notch);
                EXPECT_EQ(BoxState(box), before) << name;
            }
            // with the focus the wheel turns it (when it has anywhere to go), on its page
            for (QWidget *p = box; p && p != window; p = p->parentWidget())
                if (auto *pages = qobject_cast<QStackedWidget *>(p->parentWidget()))
                    pages->setCurrentWidget(p);
            if (!box->isVisibleTo(window) || !box->isEnabled())
                continue;
            box->setFocus();
            ASSERT_TRUE(box->hasFocus()) << name;
            const QString before = BoxState(box);
            bool turned = false;
            for (int notch : {1, -1, -1}) {
                TurnWheel(box, notch);
                turned = turned || BoxState(box) != before;
            }
            turnedWithFocus += turned;
        }
        EXPECT_GT(turnedWithFocus, 0) << window->objectName().toStdString();
        window->hide();
    }
    CloseToolWindows();
    CloseTableWindowForGood();
}

TEST_F(MainWindowTest, FormulaEditorInsertsItsFormulaIntoTheActivePageAtTheCaret)
{
    MathFormulEditCloseDelayMs = 0;
    TFormDocSpecialSet &f = Make();
    TZevSyntaxMemo *e = OpenDoc("doc.txt", "first\r\nHere: .\r\n");
    e->Range->SetCaret({6, 1});
    f.mmFormuls->trigger();
    ASSERT_NE(FormMathFormulEdit, nullptr);
    TFormMathFormulEdit &m = *FormMathFormulEdit;
    m.edTxtFormul->setText("a/b");
    m.bbBuff->click();
    ASSERT_TRUE(m.bbBufToText->isVisible());
    m.bbBufToText->click();
    EXPECT_EQ(e->Lines->Get(1), "Here: [s]a/b[/s].");
    EXPECT_EQ(e->Range->GetSelStart(), 7 + 6 + 10);
    EXPECT_TRUE(e->Lines->Modified());
    EXPECT_FALSE(m.isVisible());
    EXPECT_TRUE(Dlg->Messages.empty());
    e->Range->Undo();
    EXPECT_EQ(e->Lines->Get(1), "Here: .");

    // The start page takes no text from the formula editor either.
    f.SelectEditorByIndex(0);
    f.Pages->setCurrentIndex(0);
    f.mmFormuls->trigger();
    m.bbBuff->click();
    m.bbBufToText->click();
    EXPECT_EQ(f.GetEditor(0)->Lines->GetText(), "");
    EXPECT_THAT(MessageTexts(), ElementsAre(Ansi("Задайте файл спецнабора")));
    CloseToolWindows();
}

TEST_F(MainWindowTest, TheStartPageTakesNoTextByAnyKey)
{
    TFormDocSpecialSet &f = Make();
    f.show();
    QApplication::setActiveWindow(&f);
    TZevSyntaxMemo *start = f.GetEditor(0);
    start->setFocus();
    SetClipboardText("pasted text");
    // the keys the user has for pasting, typing and editing
    QTest::keyClick(start, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(start, Qt::Key_Insert, Qt::ShiftModifier);
    QTest::keyClicks(start, "ab");
    QTest::keyClick(start, Qt::Key_Return);
    QTest::keyClick(start, Qt::Key_Tab);
    EXPECT_EQ(start->Lines->GetText(), "");
    EXPECT_FALSE(start->Lines->Modified());
    const AnsiString refusal = Ansi("Задайте файл спецнабора");
    EXPECT_THAT(MessageTexts(), ElementsAre(refusal, refusal));
    // a document with a name takes them
    Dlg->Messages.clear();
    TZevSyntaxMemo *e = OpenDoc("doc.txt", "");
    e->setFocus();
    QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(e->Lines->GetText(), "pasted text\r\n");
    EXPECT_TRUE(Dlg->Messages.empty());
    f.hide();
}

// The long hints of the main window's items appear in the status bar of a visible tool window;
// with none visible, the main window's status panels stay as they are.
TEST_F(MainWindowTest, LongHintsOfTheMainWindowGoToAVisibleToolWindow)
{
    MathFormulEditCloseDelayMs = 0;
    TFormDocSpecialSet &f = Make();
    QAction *tag = f.TagActions.at(12);
    std::vector<AnsiString> panels;
    for (int i = 0; i < 5; ++i)
        panels.push_back(f.StatusText(i));
    tag->showStatusText(f.MainMenu1); // what hovering the item in its menu does
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(f.StatusText(i), panels[size_t(i)]) << i;

    f.mmFormuls->trigger();
    ASSERT_NE(FormMathFormulEdit, nullptr);
    tag->showStatusText(f.MainMenu1);
    EXPECT_EQ(FormMathFormulEdit->sbMesg->currentMessage(),
              QString::fromUtf8("Вставка тега в позицию курсора в начале отдельной строки, параметр - имя графического файла"));
    CloseToolWindows();
}

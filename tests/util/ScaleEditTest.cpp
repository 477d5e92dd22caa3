// The enlarged-text editor: write-back per caller key, long texts, document lines with sections,
// the size buttons and the modal path driven by a timer.
#include "util/SpecSetScaleEdit.h"

#include "DialogDriver.h"
#include "editor/UnitSyntaxMemo.h"
#include "util/QueryInfo.h"
#include "util/UfuncExtr.h"
#include "util/UfuncExtrContext.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <gtest/gtest.h>

#include <map>

namespace {

// TTargets registers and clears its callbacks by this one list, so a key added here is covered
// both ways.
const char *const AllKeys[] = {ScaleEditKeyFormula,  ScaleEditKeyTableTitle, ScaleEditKeyTablePattern,
                               ScaleEditKeyTopTitle, ScaleEditKeyDownTitle,  ScaleEditKeyDocument};

// Records what each caller key receives.
struct TTargets {
    std::map<std::string, std::vector<AnsiString>> Got;
    int Closed = 0;
    TTargets()
    {
        // The callbacks hold a pointer to this object, so the destructor has to replace them with
        // empty ones before it goes.
        for (const char *k : AllKeys)
            SetScaleEditTarget(k, {[this, k](const AnsiString &t) { Got[k].push_back(t); }, [this] { ++Closed; }});
    }
    ~TTargets()
    {
        for (const char *k : AllKeys)
            SetScaleEditTarget(k, {});
    }
};

// Shows the window without a modal loop, as a caller would after handing the text over.
TFormSpecSetScaleEdit *Open(const AnsiString &key, const AnsiString &text)
{
    // The caller key and the text are handed over before the window is fetched and shown: the
    // window displays that text, and the key decides who receives the result.
    GeneratorContext().ScaleEditCaller = key;
    SetScaleEditText(text);
    TFormSpecSetScaleEdit *f = GetFormSpecSetScaleEdit();
    f->show();
    return f;
}

TEST(ScaleEdit, WriteBackByCallerKey)
{
    TGeneratorContextGuard guard;
    TTargets targets;
    // Blanks at both ends and a line break inside reveal which keys trim. Trimming takes the outer
    // blanks only.
    const AnsiString text = Ansi("  строка\r\nвторая  ");
    const AnsiString edited = Ansi("  новая\r\nстрока ");
    struct Case {
        const char *key;
        bool trimmed, onlyWhenChanged;
    };
    const Case cases[] = {{ScaleEditKeyFormula, true, false},  {ScaleEditKeyTableTitle, false, false},
                          {ScaleEditKeyTablePattern, false, false}, {ScaleEditKeyTopTitle, true, false},
                          {ScaleEditKeyDownTitle, true, false}, {ScaleEditKeyDocument, false, true}};
    for (const Case &c : cases) {
        for (bool change : {false, true}) {
            SCOPED_TRACE(std::string(c.key) + (change ? " changed" : " unchanged"));
            targets.Got.clear();
            // Three lines with the middle one being edited. A write for the document key must
            // replace "old" alone and pass on the whole text, each line ended by a line break.
            DocLinesBuffer() = {"first", "old", "last"};
            DocLineIndex() = 1;
            TFormSpecSetScaleEdit *f = Open(c.key, text);
            EXPECT_FALSE(f->lbInfo->isVisibleTo(f));
            if (change)
                f->mmInfo->setPlainText(ToQString(edited));
            EXPECT_EQ(f->lbInfo->isVisibleTo(f), change);
            f->WriteBack();
            EXPECT_FALSE(f->isVisible());
            // The result is mrCancel even when text was written, so it cannot tell a caller
            // whether anything changed.
            EXPECT_EQ(f->result(), mrCancel);
            const AnsiString shown = change ? edited : text;
            std::vector<AnsiString> expect;
            // Compared as strings, since == on two character pointers would compare addresses.
            if (c.key == std::string(ScaleEditKeyDocument)) {
                // The document is the only key that gets nothing for an unchanged text; the others
                // receive theirs either way.
                if (change)
                    expect = {"first\r\n" + edited + "\r\nlast\r\n"};
            } else {
                expect = {c.trimmed ? Trim(shown) : shown};
            }
            EXPECT_EQ(targets.Got[c.key], expect);
            for (const auto &[k, v] : targets.Got)
                if (k != c.key) {
                    EXPECT_TRUE(v.empty()) << k;
                }
        }
    }
    // An unknown key writes nothing; the text stays handed over.
    targets.Got.clear();
    TFormSpecSetScaleEdit *f = Open("FormNobody", "abc");
    f->WriteBack();
    for (const auto &[k, v] : targets.Got)
        EXPECT_TRUE(v.empty()) << k;
    EXPECT_EQ(ScaleEditText(), "abc");
    // Closing without a double click writes nothing.
    targets.Got.clear();
    f = Open(ScaleEditKeyFormula, "abc");
    f->mmInfo->setPlainText("changed");
    f->close();
    EXPECT_TRUE(targets.Got[ScaleEditKeyFormula].empty());
    // The second callback counts closings, which shows that it runs apart from any writing.
    EXPECT_GT(targets.Closed, 0);
}

TEST(ScaleEdit, LongTextComesBackWhole)
{
    TGeneratorContextGuard guard;
    TTargets targets;
    AnsiString text;
    for (int i = 0; text.size() < 12000; ++i)
        text += Ansi("слово") + std::to_string(i) + " ";
    // The text is in a single-byte code page, so cutting at 12000 bytes splits no letter, and the
    // editor must then hold exactly 12000 characters. The final z makes a lost tail visible and
    // keeps the text from ending in a blank.
    text.resize(12000);
    text.back() = 'z';
    TFormSpecSetScaleEdit *f = Open(ScaleEditKeyTableTitle, text);
    EXPECT_EQ(f->mmInfo->toPlainText().size(), 12000);
    f->WriteBack();
    ASSERT_EQ(targets.Got[ScaleEditKeyTableTitle].size(), 1u);
    EXPECT_EQ(targets.Got[ScaleEditKeyTableTitle][0], text);
}

TEST(ScaleEdit, DocumentLineBreakKeepsSections)
{
    TGeneratorContextGuard guard;
    TZevCustomSyntaxMemo memo;
    memo.Lines->LoadFromFile(std::string(SCX_FIXTURES) + "/editor/sections.txt");
    // Fatal, because the lines below index into the memo and rely on this count.
    ASSERT_EQ(memo.Lines->Count(), 11);
    // The callback refers to the local memo, so it must be removed before the memo is destroyed.
    SetScaleEditTarget(ScaleEditKeyDocument, {[&](const AnsiString &t) { memo.Lines->SetText(t); }, {}});
    DocLinesBuffer() = memo.Lines->Strings();
    DocLineIndex() = 2;
    const AnsiString line = (*memo.Lines)[2];

    // Unchanged: nothing is written.
    TFormSpecSetScaleEdit *f = Open(ScaleEditKeyDocument, line);
    f->WriteBack();
    EXPECT_EQ(memo.Lines->Count(), 11);

    f = Open(ScaleEditKeyDocument, line);
    f->mmInfo->setPlainText(ToQString(line + "\r\n" + Ansi("вставка")));
    f->WriteBack();
    // Removed ahead of the fatal check below, which could leave the test early with the callback
    // still tied to a dead memo.
    SetScaleEditTarget(ScaleEditKeyDocument, {});
    ASSERT_EQ(memo.Lines->Count(), 12);
    EXPECT_EQ((*memo.Lines)[2], line);
    EXPECT_EQ((*memo.Lines)[3], Ansi("вставка"));
    // The whole text was replaced, yet the innermost section is still collapsed and the ranges fit
    // the twelve lines.
    EXPECT_EQ(memo.Sections->DumpSections(),
              "Sections\r\n-1..12 \r\n    1..7 \r\n        4..6 Collapsed\r\n    9..10 \r\nEnd of sections\r\n");
}

TEST(ScaleEdit, SizeButtonsKeepEditsAndResetRestoresSizes)
{
    TGeneratorContextGuard guard;
    if (FormSpecSetScaleEdit) { // a window of its own, made at the default size
        FormSpecSetScaleEdit->CloseWithResult(TExitResult::ApplicationExiting);
        // The old window is really gone after this, so Open has to build a new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    TTargets targets;
    TFormSpecSetScaleEdit *f = Open(ScaleEditKeyTableTitle, "abc");
    const QSize first = f->size();
    EXPECT_EQ(f->FontSize(), 10);
    f->bbMinusClick();
    // 10 is the smallest size: the minus button has no effect there.
    EXPECT_EQ(f->FontSize(), 10);
    f->mmInfo->setPlainText("typed");
    for (int i = 0; i < 4; ++i)
        f->bbPlusClick();
    EXPECT_EQ(f->FontSize(), 12);
    EXPECT_EQ(f->mmInfo->font().pointSize(), 12);
    EXPECT_EQ(f->mmInfo->toPlainText(), "typed"); // edits survive a change of size
    EXPECT_TRUE(f->Changed());
    // Layout follows the window.
    f->resize(600, 300);
    // The text box leaves 42 pixels of the width free, and the button is centred in the height.
    EXPECT_EQ(f->mmInfo->width(), f->ScrollBox1->width() - 42);
    EXPECT_EQ(f->bbMinus->y(), (f->ScrollBox1->height() - 26) / 2);
    f->close();
    // Size and font size stay for the next opening...
    f = Open(ScaleEditKeyTableTitle, "abc");
    EXPECT_EQ(f->FontSize(), 12);
    EXPECT_EQ(f->size(), QSize(600, 300));
    EXPECT_EQ(f->mmInfo->toPlainText(), "abc");
    f->close();
    // ...unless a reset was asked for.
    ZoomEditReset() = true;
    f = Open(ScaleEditKeyTableTitle, "abc");
    EXPECT_EQ(f->FontSize(), 10);
    EXPECT_EQ(f->size(), first);
    // The reset works once: opening the window clears the flag.
    EXPECT_FALSE(ZoomEditReset());
    f->CloseWithResult(TExitResult::ApplicationExiting);
    // The global pointer is already null here, before the deferred deletion on the next line is
    // flushed.
    EXPECT_EQ(FormSpecSetScaleEdit, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ScaleEdit, ModalDoubleClickWritesBack)
{
    TGeneratorContextGuard guard;
    TTargets targets;
    // Looked up at every tick, because ShowScaleEdit may create the window only after the driver
    // has started.
    TDialogDriver d([] { return static_cast<QWidget *>(FormSpecSetScaleEdit); });
    d.Step([](QWidget *) {
        FormSpecSetScaleEdit->mmInfo->setPlainText(QStringLiteral(" формула "));
        // A text editor gets its mouse events through its viewport, so the click goes there and
        // not to mmInfo itself.
        DoubleClick(FormSpecSetScaleEdit->mmInfo->viewport());
    });
    // Blocks until the double click closes the window. The formula key trims, so " формула "
    // arrives without its blanks.
    EXPECT_EQ(ShowScaleEdit(ScaleEditKeyFormula, "a+b"), mrCancel);
    EXPECT_EQ(targets.Got[ScaleEditKeyFormula], (std::vector<AnsiString>{Ansi("формула")}));

    // OpenScaleEdit names the main window and keeps the mode; the label writes back too.
    DocLinesBuffer() = {"x"};
    DocLineIndex() = 0;
    TDialogDriver d2([] { return static_cast<QWidget *>(FormSpecSetScaleEdit); });
    d2.Step([](QWidget *) {
        FormSpecSetScaleEdit->mmInfo->setPlainText("y");
        DoubleClick(FormSpecSetScaleEdit->lbInfo);
    });
    OpenScaleEdit("x", 7);
    EXPECT_EQ(GeneratorContext().ScaleEditCaller, ScaleEditKeyDocument);
    EXPECT_EQ(GeneratorContext().ScaleEditCallerMode, 7);
    EXPECT_EQ(targets.Got[ScaleEditKeyDocument], (std::vector<AnsiString>{"y\r\n"}));
    // The window outlives its modal run, so it is closed for good here and the deletion is
    // flushed.
    FormSpecSetScaleEdit->CloseWithResult(TExitResult::ApplicationExiting);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

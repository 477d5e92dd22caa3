// The formula editor window: clipboard hand-over, formula at the caret, archives and their
// settings, the preview of large formulas and the reference with its drawn examples.
#include "formula/MathFormulEdit.h"

#include "../common/FileSizeLimit.h"
#include "../util/DialogDriver.h"
#include "editor/UnitSyntaxMemo.h"
#include "formula/ExprMake.h"
#include "platform/Clipboard.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "platform/QtCanvas.h"
#include "util/SpecSetScaleEdit.h"
#include "util/UfuncExtrContext.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path &p, const std::string &bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

const fs::path ShippedArchive = fs::path(SCX_SOURCE_DIR) / "data/INFILES/SpaceSymbol.dot";

// A program folder of its own with INFILES, scripted dialogs and no pause on closing.
class MathFormulEdit : public ::testing::Test {
protected:
    fs::path Folder;
    TScriptedDialogsGuard Dialogs;
    TGeneratorContextGuard Context;

    void SetUp() override
    {
        Folder = fs::temp_directory_path() / ("scx_mfe_" + std::to_string(::getpid()) + "_" + std::to_string(rand()));
        fs::create_directories(Folder / "INFILES");
        SetProgramFolder(Folder.string() + "/");
        MathFormulEditCloseDelayMs = 0;
        MathFormulEditHost() = {};
    }
    void TearDown() override
    {
        Free();
        MathFormulEditHost() = {};
        SetProgramFolder("");
        fs::remove_all(Folder);
    }
    static void Free()
    {
        delete FormMathFormulEdit;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void Ini(const std::vector<std::pair<AnsiString, AnsiString>> &keys)
    {
        TIniFile ini(SettingsFileName());
        for (const auto &[k, v] : keys)
            ini.WriteString("MathFormulEdit", k, v);
        ini.UpdateFile();
    }
    static std::vector<std::string> Items(const QComboBox *c)
    {
        std::vector<std::string> v;
        for (int i = 0; i < c->count(); ++i)
            v.push_back(FromQStringRaw(c->itemText(i)));
        return v;
    }
    // Dark pixels in a rectangle of the picture.
    static int Ink(const QImage &img, int x0, int y0, int x1, int y1)
    {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(img.height(), y1); ++y)
            for (int x = std::max(0, x0); x < std::min(img.width(), x1); ++x)
                n += qGray(img.pixel(x, y)) < 128;
        return n;
    }
};

TEST_F(MathFormulEdit, FormulaTagsAndTheFormulaAtTheCaret)
{
    struct Strip {
        const char *in, *out;
    };
    for (const Strip &c : {Strip{"[s]a+b[/s]", "a+b"}, Strip{"s]a+b[/", "a+b"}, Strip{" ]a+b[ ", "a+b"},
                           Strip{"[s]a[/s]b[/s]", "a[/s]b[/s]"}, Strip{"a[b", "a[b"}, Strip{"x[/s", "x"}, Strip{"", ""}})
        EXPECT_EQ(StripFormulaTag(c.in), c.out) << c.in;

    const AnsiString line = "t [s]a+b[/s] u [s]x/y[/s] v [s]open";
    struct At {
        int pos;
        const char *formula;
    };
    for (const At &c : {At{6, "a+b"}, At{3, ""}, At{5, "a+b"}, At{11, "a+b"}, At{20, "x/y"}, At{34, "open"}})
        EXPECT_EQ(FormulaAtPosition(line, c.pos), c.formula) << c.pos;

    EditFormulaAtCaret(line, 20);
    TFormMathFormulEdit *f = FormMathFormulEdit;
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->edTxtFormul->text(), "x/y");
    EXPECT_FALSE(f->PreviewImage.isNull());
    EXPECT_TRUE(ZoomEditReset());
    EXPECT_TRUE(Dialogs->Messages.empty());
}

TEST_F(MathFormulEdit, ClipboardHandOver)
{
    TFormMathFormulEdit *f = GetFormMathFormulEdit();
    f->edTxtFormul->setText("a/b");
    f->bbBuffClick();
    EXPECT_EQ(GetClipboardText(), "[s]a/b[/s]");
    EXPECT_EQ(f->sbMesg->currentMessage(), QStringLiteral("Текстовый набор формулы записан в буфер обмена"));
    EXPECT_FALSE(f->bbBufToText->isHidden());
    f->edTxtFormul->setText("x=");
    EXPECT_TRUE(f->bbBufToText->isHidden()); // a change hides it

    SetClipboardText("s]a+b[/");
    f->edTxtFormul->setCursorPosition(2);
    f->bbFromBuffClick();
    EXPECT_EQ(f->edTxtFormul->text(), "x=a+b");

    // Into the main window's editor at its caret, keeping the other lines.
    TZevCustomSyntaxMemo memo;
    memo.Lines->SetText("first\r\nsecond line\r\n");
    bool activated = false;
    TMathFormulEditHost &h = MathFormulEditHost();
    h.HasEditor = [] { return true; };
    h.GetEditorText = [&] { return memo.Lines->GetText(); };
    h.SetEditorText = [&](const AnsiString &t) { memo.Lines->SetText(t); };
    h.GetSelStart = [&] { return memo.Range->GetSelStart(); };
    h.SetSelStart = [&](int64_t p) { memo.Range->SetSelStart(p); };
    h.ActivateMainWindow = [&] { activated = true; };
    f->show();
    f->edTxtFormul->setText("c^2");
    f->bbBuffClick();
    memo.Range->SetSelStart(7 + 6); // "first" CR LF "second| line"
    f->bbBufToTextClick();
    EXPECT_TRUE(activated);
    EXPECT_EQ(memo.Lines->Strings(), (std::vector<AnsiString>{"first", "second[s]c^2[/s] line"}));
    EXPECT_EQ(memo.Range->GetSelStart(), 13 + 10);
    EXPECT_FALSE(f->isVisible());
    // An empty document gets the text as its only line.
    memo.Lines->SetText("");
    f->bbBufToTextClick();
    EXPECT_EQ(memo.Lines->Strings(), (std::vector<AnsiString>{"[s]c^2[/s]"}));
}

TEST_F(MathFormulEdit, TypingHistoryAndEnlargedEditing)
{
    TFormMathFormulEdit *f = GetFormMathFormulEdit();
    f->edTxtFormul->setText("ab");
    f->edTxtFormul->setCursorPosition(1);
    f->cmbExmList->setEditText("X");
    f->ListDblClick(f->cmbExmList);
    EXPECT_EQ(f->edTxtFormul->text(), "aXb");
    EXPECT_FALSE(f->bbRetArr->isHidden());
    f->bbDelimClick();
    EXPECT_EQ(f->edTxtFormul->text(), "aX & space(15) & b");
    f->bbClearClick();
    EXPECT_EQ(f->edTxtFormul->text(), "");
    EXPECT_TRUE(ZoomEditReset());
    EXPECT_EQ(f->FormulaHistory, (std::vector<AnsiString>{"ab", "aXb", "aX & space(15) & b"}));
    f->bbRetArrClick();
    f->bbRetArrClick();
    EXPECT_EQ(f->edTxtFormul->text(), "aXb");
    f->bbRetArrClick();
    EXPECT_EQ(f->edTxtFormul->text(), "ab");
    EXPECT_TRUE(f->bbRetArr->isHidden());

    // Double click, then a click: the enlarged editor opens on the formula and writes it back
    // trimmed, emptying the status bar.
    f->show();
    f->sbMesg->showMessage("x");
    TDialogDriver d([] { return static_cast<QWidget *>(FormSpecSetScaleEdit); });
    AnsiString handed;
    d.Step([&](QWidget *) {
        handed = FromQString(FormSpecSetScaleEdit->mmInfo->toPlainText());
        FormSpecSetScaleEdit->mmInfo->setPlainText("  Sqrt(x)  ");
        DoubleClick(FormSpecSetScaleEdit->mmInfo->viewport());
    });
    DoubleClick(f->edTxtFormul);
    EXPECT_TRUE(f->ScaleEditArmed);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), f->edTxtFormul->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f->edTxtFormul, &press);
    EXPECT_EQ(d.Left(), 0);
    EXPECT_FALSE(f->ScaleEditArmed);
    EXPECT_EQ(handed, "ab");
    EXPECT_EQ(GeneratorContext().ScaleEditCaller, ScaleEditKeyFormula);
    EXPECT_EQ(f->edTxtFormul->text(), "Sqrt(x)");
    EXPECT_TRUE(f->sbMesg->currentMessage().isEmpty());
    FormSpecSetScaleEdit->CloseWithResult(TExitResult::ApplicationExiting);

    // A title-bar close only hides: the formula and history stay.
    f->show();
    f->close();
    EXPECT_EQ(FormMathFormulEdit, f);
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(GetFormMathFormulEdit()->edTxtFormul->text(), "Sqrt(x)");
}

TEST_F(MathFormulEdit, PreviewShowsLargeFormulasWhole)
{
    TFormMathFormulEdit *f = GetFormMathFormulEdit();
    f->edTxtFormul->setText("");
    f->bbGrafFormulClick();
    ASSERT_EQ(Dialogs->Messages.size(), 1u);
    EXPECT_EQ(Dialogs->Messages[0].Text, Ansi("Нет текста формулы"));

    // Wider than 2000 and higher than 1000 pixels at size 26: the last term and the bottom row
    // must be drawn too.
    AnsiString wide = "a";
    for (int i = 0; i < 60; ++i)
        wide += "+b" + std::to_string(i);
    AnsiString tall = "Matrix(1,30";
    for (int i = 0; i < 30; ++i)
        tall += ",x" + std::to_string(i);
    tall += ")";
    f->seSize->setValue(26);
    for (const AnsiString &text : {wide, tall}) {
        f->edTxtFormul->setText(ToQStringRaw(text));
        f->bbGrafFormulClick();
        const QImage &img = f->PreviewImage;
        PExpr e = BuildExpr(text);
        QImage probe(1, 1, QImage::Format_RGB32);
        TQtCanvas c(&probe, 96);
        e->SetCanvas(&c);
        e->SetFontSize(26);
        EXPECT_EQ(img.size(), QSize(e->GetWidth() + 10, e->GetHeight() + 13));
        e->SetCanvas(nullptr);
        EXPECT_GT(std::max(img.width() - 2000, img.height() - 1000), 0);
        EXPECT_GT(Ink(img, img.width() - 60, 0, img.width(), img.height()), 0) << "right end";
        EXPECT_GT(Ink(img, 0, img.height() - 60, img.width(), img.height()), 0) << "bottom";
        EXPECT_EQ(f->ImageFormul->size(), img.size());
    }
    // A syntax error names the formula and the position of the fault.
    f->edTxtFormul->setText("a< =b");
    f->bbGrafFormulClick();
    ASSERT_EQ(Dialogs->Messages.size(), 2u);
    EXPECT_EQ(Dialogs->Messages[1].Type, TMsgDlgType::mtError);
    EXPECT_EQ(Dialogs->Messages[1].Text,
              Ansi("Ошибка в текстовой записи формулы") + "\r\na< =b\r\n" + Ansi("Недопустимый символ в позиции 3"));
    EXPECT_EQ(f->PreviewImage.size(), QSize(10, 5));
}

TEST_F(MathFormulEdit, StartWithoutSettings)
{
    // No default archive in the folder: the default entry is still listed first.
    {
        TFormMathFormulEdit *f = GetFormMathFormulEdit();
        EXPECT_EQ(Items(f->cmbArhFile), (std::vector<std::string>{DefaultArchiveEntry()}));
        EXPECT_EQ(f->cmbArhFormul->count(), 0);
        Free();
    }
    fs::copy_file(ShippedArchive, Folder / "INFILES/SpaceSymbol.dot");
    TFormMathFormulEdit *f = GetFormMathFormulEdit();
    EXPECT_EQ(Items(f->cmbArhFile), (std::vector<std::string>{DefaultArchiveEntry()}));
    EXPECT_EQ(f->cmbArhFile->currentIndex(), -1);
    EXPECT_EQ(f->cmbArhFormul->count(), 0);
    // "В архив" refuses the default archive.
    f->edTxtFormul->setText("x+y");
    f->cmbArhFile->setCurrentIndex(0);
    f->bbInArhiveClick();
    EXPECT_EQ(Dialogs->Messages.back().Text, Ansi("Нет записи в текущий архив"));
    f->bbLoadClick();
    EXPECT_EQ(f->cmbArhFormul->count(), int(SplitLines(ReadBytes(ShippedArchive)).size()));
    EXPECT_EQ(f->cmbArhFormul->currentIndex(), 0);
}

TEST_F(MathFormulEdit, SettingsAndArchiveRoundTrip)
{
    // An archive file with Cyrillic text, empty lines and CR LF, chosen as entry 1 of the ini
    // list (which does not start with the default entry).
    const fs::path dot = Folder / "my.dot";
    const std::string bytes = Ansi("a+b\r\n\r\nальфа=Alpha\r\nSqrt(x)\r\n");
    WriteBytes(dot, bytes);
    std::vector<std::pair<AnsiString, AnsiString>> keys = {{"Arhfile00", "other.dot"}, {"Arhfile01", dot.string()},
                                                           {"ArhfileInd", "1"}};
    Ini(keys);
    TFormMathFormulEdit *f = GetFormMathFormulEdit();
    EXPECT_EQ(Items(f->cmbArhFile), (std::vector<std::string>{DefaultArchiveEntry(), "other.dot", dot.string()}));
    EXPECT_EQ(f->cmbArhFile->currentIndex(), 2);
    EXPECT_EQ(Items(f->cmbArhFormul), (std::vector<std::string>{"a+b", "", Ansi("альфа=Alpha"), "Sqrt(x)"}));

    // Adding a formula that differs only in case does nothing; a new one marks the archive.
    f->edTxtFormul->setText("A+B");
    f->bbInArhiveClick();
    EXPECT_FALSE(f->ArchiveIsModified());
    f->edTxtFormul->setText("x^2");
    f->bbInArhiveClick();
    EXPECT_TRUE(f->ArchiveIsModified());
    EXPECT_FALSE(f->shArhFile->isHidden());
    f->shArhFileMouseDown();
    EXPECT_FALSE(f->ArchiveIsModified());
    EXPECT_TRUE(f->shArhFile->isHidden());

    // Saved as the current archive (Yes): the file comes back byte for byte plus the new line.
    Dialogs->MessageAnswers = {mrYes};
    f->bbSaveArhClick();
    EXPECT_EQ(ReadBytes(dot), bytes + "x^2\r\n");
    // Saved elsewhere (No, then a file name).
    const fs::path copy = Folder / "copy.dot";
    Dialogs->MessageAnswers = {mrNo};
    Dialogs->SaveAnswers = {copy.string()};
    f->bbSaveArhClick();
    EXPECT_EQ(ReadBytes(copy), bytes + "x^2\r\n");
    EXPECT_EQ(FromQStringRaw(f->cmbArhFile->currentText()), copy.string());
    // A removed formula marks the archive changed.
    f->cmbArhFormul->setCurrentIndex(0);
    f->DeleteFormulaClick();
    EXPECT_TRUE(f->ArchiveIsModified());
    f->SetArchiveModified(false);

    // More than eight archive entries: at most eight are written at exit.
    for (int i = 0; i < 7; ++i) {
        f->cmbArhFile->setEditText(QString("extra%1.dot").arg(i));
        f->AddArchiveClick();
    }
    EXPECT_EQ(f->cmbArhFile->itemText(0).toStdString(), DefaultArchiveEntry());
    EXPECT_EQ(f->cmbArhFile->itemText(1).toStdString(), "extra6.dot");
    f->cmbArhFile->addItem("x9.dot");
    f->cmbArhFile->addItem("x10.dot");
    ASSERT_EQ(f->cmbArhFile->count(), 10);
    f->cmbArhFile->setCurrentIndex(3);
    f->CloseWithResult(TExitResult::ApplicationExiting);
    EXPECT_EQ(FormMathFormulEdit, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TIniFile ini(SettingsFileName());
    EXPECT_EQ(ini.ReadInteger("MathFormulEdit", "ArhfileInd", -5), 3);
    EXPECT_EQ(ini.ReadSection("MathFormulEdit").size(), 9u);
    EXPECT_EQ(ini.ReadString("MathFormulEdit", "Arhfile00", ""), DefaultArchiveEntry());
    EXPECT_EQ(ini.ReadString("MathFormulEdit", "Arhfile07", ""), "extra0.dot");
    EXPECT_FALSE(ini.ValueExists("MathFormulEdit", "Arhfile08"));
}

TEST_F(MathFormulEdit, DeclinedNewFileKeepsTheShownArchive)
{
    const fs::path dot = Folder / "cur.dot";
    WriteBytes(dot, "a\r\n");
    Ini({{"Arhfile00", dot.string()}, {"ArhfileInd", "0"}});
    TFormMathFormulEdit *f = GetFormMathFormulEdit();
    ASSERT_EQ(f->cmbArhFormul->count(), 1);
    f->edTxtFormul->setText("b");
    f->bbInArhiveClick();
    ASSERT_TRUE(f->ArchiveIsModified());
    // "Выбрать" a missing file: save the change (Yes), then decline to create it (No).
    const fs::path missing = Folder / "missing.dot";
    Dialogs->OpenAnswers = {{missing.string()}};
    Dialogs->MessageAnswers = {mrYes, mrOk, mrNo};
    f->bbArhFileClick();
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(FromQStringRaw(f->cmbArhFile->currentText()), dot.string());
    EXPECT_EQ(ReadBytes(dot), "a\r\nb\r\n");
    // A later change saved on "Загрузить" goes to the archive shown, not to the declined name.
    f->edTxtFormul->setText("c");
    f->bbInArhiveClick();
    Dialogs->MessageAnswers = {mrYes, mrOk};
    f->bbLoadClick();
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(ReadBytes(dot), "a\r\nb\r\nc\r\n");
    // Accepted: the new file is made empty and shown, with an empty formula list.
    Dialogs->OpenAnswers = {{missing.string()}};
    Dialogs->MessageAnswers = {mrYes};
    f->bbArhFileClick();
    EXPECT_TRUE(fs::exists(missing));
    EXPECT_EQ(FromQStringRaw(f->cmbArhFile->currentText()), missing.string());
    EXPECT_EQ(f->cmbArhFormul->count(), 0);
}

TEST_F(MathFormulEdit, DefaultArchiveIsSavedInTheProgramFolder)
{
    fs::copy_file(ShippedArchive, Folder / "INFILES/SpaceSymbol.dot");
    Ini({{"Arhfile00", DefaultArchiveEntry()}, {"ArhfileInd", "0"}});
    const fs::path work = Folder / "work";
    fs::create_directories(work);
    const AnsiString cwd = GetCurrentDir();
    SetCurrentDir(work.string());
    TFormMathFormulEdit *f = GetFormMathFormulEdit();
    ASSERT_GT(f->cmbArhFormul->count(), 0);
    f->cmbArhFormul->setEditText("q+1");
    f->AddFormulaClick();
    ASSERT_TRUE(f->ArchiveIsModified());
    Dialogs->MessageAnswers = {mrYes};
    f->CloseWithResult(TExitResult::ApplicationExiting);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetCurrentDir(cwd);
    EXPECT_TRUE(fs::is_empty(work));
    EXPECT_FALSE(fs::exists(Folder / "INFILES/INFILES"));
    EXPECT_EQ(ReadBytes(Folder / "INFILES/SpaceSymbol.dot"), ReadBytes(ShippedArchive) + "q+1\r\n");
}

// A save the user asked for fails (the disk is full): the list keeps the added formula and its
// mark, the file stays as it was, and "Загрузить", "Выбрать" and the exit stop where they are.
// The exit's question offers Cancel.
TEST_F(MathFormulEdit, AFailedSaveKeepsTheListAndStopsWhatAskedForIt)
{
    const fs::path dot = Folder / "cur.dot", other = Folder / "other.dot";
    WriteBytes(dot, "a\r\n");
    WriteBytes(other, "z\r\n");
    Ini({{"Arhfile00", dot.string()}, {"ArhfileInd", "0"}});
    TFormMathFormulEdit *f = GetFormMathFormulEdit();
    f->edTxtFormul->setText("b");
    f->bbInArhiveClick();
    ASSERT_TRUE(f->ArchiveIsModified());
    const AnsiString question = Ansi("Текущий архив был изменен.Cохранить изменения?");
    const struct {
        const char *What;
        std::function<void()> Run;
        TMsgDlgButtons Buttons;
    } cases[] = {
        {"load", [&] { f->bbLoadClick(); }, mbYes | mbNo},
        {"choose", [&] { Dialogs->OpenAnswers = {{other.string()}}; f->bbArhFileClick(); }, mbYes | mbNo},
        {"exit question", [&] { EXPECT_FALSE(f->ConfirmExit()); }, mbYes | mbNo | mbCancel},
        {"exit", [&] { f->CloseWithResult(TExitResult::ApplicationExiting); }, mbYes | mbNo | mbCancel},
    };
    for (const auto &c : cases) {
        Dialogs->Messages.clear();
        Dialogs->MessageAnswers = {mrYes};
        {
            TFileSizeLimit full(3);
            ASSERT_TRUE(full.Active());
            c.Run();
        }
        ASSERT_EQ(Dialogs->Messages.size(), 2u) << c.What << ": the question and the error, no \"сохранен\"";
        EXPECT_EQ(Dialogs->Messages[0].Text, question) << c.What;
        EXPECT_EQ(Dialogs->Messages[0].Buttons, c.Buttons) << c.What;
        EXPECT_EQ(Dialogs->Messages[1].Type, TMsgDlgType::mtError) << c.What;
        EXPECT_EQ(Items(f->cmbArhFormul), (std::vector<std::string>{"a", "b"})) << c.What;
        EXPECT_TRUE(f->ArchiveIsModified()) << c.What;
        EXPECT_FALSE(f->shArhFile->isHidden()) << c.What;
        EXPECT_EQ(FromQStringRaw(f->cmbArhFile->currentText()), dot.string()) << c.What;
        EXPECT_EQ(ReadBytes(dot), "a\r\n") << c.What;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(FormMathFormulEdit, f) << c.What << ": the window is kept";
    }
    // Cancel at exit writes nothing and keeps all.
    Dialogs->Messages.clear();
    Dialogs->MessageAnswers = {mrCancel};
    f->CloseWithResult(TExitResult::ApplicationExiting);
    EXPECT_EQ(Dialogs->Messages.size(), 1u);
    EXPECT_TRUE(f->ArchiveIsModified());
    EXPECT_EQ(ReadBytes(dot), "a\r\n");
    ASSERT_EQ(FormMathFormulEdit, f);
    // With room on the disk the exit saves and frees the window.
    Dialogs->MessageAnswers = {mrYes};
    f->CloseWithResult(TExitResult::ApplicationExiting);
    EXPECT_EQ(FormMathFormulEdit, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ReadBytes(dot), "a\r\nb\r\n");
}

// Every example of the reference and every formula of the shipped archive builds, and its ink
// stays inside the box it reports (accents and horizontal braces reach out by design).
TEST_F(MathFormulEdit, ReferenceExamplesBuildAndStayInTheirBoxes)
{
    const std::vector<TArticle> &a = FormulaArticles();
    ASSERT_EQ(a.size(), 125u);
    EXPECT_EQ(a[0].Name, Ansi("Простые выражения"));
    EXPECT_EQ(a[4].Name, Ansi("Токен ..."));
    EXPECT_EQ(a[5].Name, Ansi("Токен Alpha"));
    EXPECT_EQ(a[5].Description, Ansi("Греческая буква альфа"));
    EXPECT_EQ(a[5].Examples, (std::vector<AnsiString>{"Alpha", "alpha"}));
    EXPECT_EQ(a[41].Name, Ansi("Токен Nabla"));
    EXPECT_EQ(a[42].Name, Ansi("Скобки ()"));
    EXPECT_EQ(a[47].Name, Ansi("Символ \"+\""));
    EXPECT_EQ(a[67].Name, Ansi("Символ \"-+"));
    EXPECT_EQ(a[81].Name, Ansi("Символ \"$\""));
    EXPECT_EQ(a[82].Name, Ansi("Функция Sqrt"));
    EXPECT_EQ(a[124].Name, Ansi("Функция Angle"));
    std::vector<AnsiString> formulas;
    for (const TArticle &e : a) {
        EXPECT_GE(e.Examples.size(), 1u);
        EXPECT_LE(e.Examples.size(), 7u);
        if (e.Name.rfind(Ansi("Функция "), 0) == 0) {
            EXPECT_EQ(e.Description.rfind(Ansi("Синтаксис: ") + e.Name.substr(Ansi("Функция ").size()) + "(", 0), 0u)
                << AnsiToUtf8(e.Name);
        }
        formulas.insert(formulas.end(), e.Examples.begin(), e.Examples.end());
    }
    for (const AnsiString &line : SplitLines(ReadBytes(ShippedArchive)))
        formulas.push_back(line);

    for (const AnsiString &text : formulas) {
        SCOPED_TRACE(AnsiToUtf8(text));
        PExpr e;
        ASSERT_NO_THROW(e = BuildExpr(text));
        const std::string dump = DumpExpr(e.get());
        if (dump.find("Cap") != std::string::npos || dump.find(",6)") != std::string::npos ||
            dump.find("(6,") != std::string::npos || dump.find("(5,") != std::string::npos)
            continue;
        int W, H;
        QImage probe(1, 1, QImage::Format_RGB32);
        {
            TQtCanvas c(&probe, 96);
            e->SetCanvas(&c);
            e->SetFontSize(11);
            W = e->GetWidth();
            H = e->GetHeight();
            e->SetCanvas(nullptr);
        }
        const int M = 20 + H;
        QImage img(W + 2 * M, H + 2 * M, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            TQtCanvas c(&img, 96);
            e->SetCanvas(&c);
            e->Draw(M, M, 0, 0);
            e->SetCanvas(nullptr);
        }
        const int all = Ink(img, 0, 0, img.width(), img.height());
        EXPECT_EQ(Ink(img, M - 1, M - 1, M + W + 1, M + H + 1), all);
    }

    // The window draws each entry's examples on a picture that holds them all.
    TFormMathFormulEdit *f = GetFormMathFormulEdit();
    EXPECT_EQ(f->ListBox->count(), 125);
    for (int i = 0; i < int(a.size()); ++i) {
        f->ShowArticle(i);
        EXPECT_EQ(f->cmbExmList->count(), int(a[size_t(i)].Examples.size()));
        EXPECT_EQ(f->Memo->toPlainText(), ToQString(a[size_t(i)].Description));
        const QImage &img = f->ExamplesImage;
        EXPECT_GT(Ink(img, 0, 0, img.width(), img.height()), 0);
        // No line reaches the picture's right or bottom edge.
        EXPECT_EQ(Ink(img, img.width() - 3, 0, img.width(), img.height()), 0) << AnsiToUtf8(a[size_t(i)].Name);
        EXPECT_EQ(Ink(img, 0, img.height() - 3, img.width(), img.height()), 0) << AnsiToUtf8(a[size_t(i)].Name);
    }
    // The list is sorted and each item leads to its own entry.
    f->ListBox->setCurrentRow(3);
    const int shown = f->ArticleIndex;
    EXPECT_EQ(ToQStringRaw(a[size_t(shown)].Name), f->ListBox->item(3)->text());
    f->cmbExmList->setCurrentIndex(f->cmbExmList->count() - 1);
    EXPECT_EQ(f->lbNumer->text(), QString::number(f->cmbExmList->count()) + ") ");
}

} // namespace

// Every file the program writes, written onto a disk that fills up part-way (the file size limit
// makes the write fail with EFBIG), small enough to sit in a write buffer and larger: the old
// file keeps its bytes, no success is reported, and the message names the system's cause.
#include "MainWindowFixture.h"

#include "../common/FileSizeLimit.h"
#include "app/DocSpecialSetTools.h"
#include "app/FileMerge.h"
#include "editor/Debug.h"
#include "formula/MathFormulEdit.h"
#include "generator/SpecSetParamsWindow.h"
#include "gif/GIFImage.h"
#include "platform/Clipboard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <functional>
#include <random>

using ::testing::ElementsAre;

namespace {

// A settings file of about `size` bytes with a section the program does not know.
AnsiString PaddedSettings(size_t size)
{
    AnsiString text = "[Other]\r\n";
    for (int k = 0; text.size() < size; ++k)
        text += "key" + std::to_string(k) + "=" + std::string(60, 'v') + "\r\n";
    return text;
}

// A picture whose GIF stream takes at least `size` bytes: noise does not compress.
QImage Noise(size_t size)
{
    int side = 8;
    while (size_t(side) * size_t(side) < size)
        side += 8;
    QImage image(side, side, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, qRgb(int(random() % 8) * 32, int(random() % 8) * 32, int(random() % 4) * 64));
    return image;
}

} // namespace

TEST_F(MainWindowTest, AWriteThatFailsPartWayKeepsTheOldFileAndNamesTheCause)
{
    MathFormulEditCloseDelayMs = 0;
    std::vector<AnsiString> thrown; // what a writer raised rather than showed
    struct Writer {
        const char *What;
        AnsiString File;
        // Leaves the old file and gives the writer at least `size` bytes to write.
        std::function<void(size_t)> Prepare;
        // The write as the program makes it; true when it reported success.
        std::function<bool()> Save;
        // Undoes what Prepare made, with the limit gone.
        std::function<void()> Finish = [] {};
    };
    const AnsiString settings = SettingsFileName();
    TFormSpecSetParams *params = nullptr;
    TFormMathFormulEdit *formulas = nullptr;
    TFormFileMerge *merge = nullptr;
    TFormDebug *debug = nullptr;
    TGIFImage picture;
    const Writer writers[] = {
        {"parameters at exit", settings,
         [&](size_t size) {
             ASSERT_TRUE(WriteWholeFile(settings, PaddedSettings(size)));
             params = GetFormSpecSetParams();
         },
         [&] {
             params->CloseWith(int(TExitResult::ApplicationExiting));
             return false;
         }},
        {"main settings at exit", MainSettingsFileName(),
         [&](size_t size) {
             ASSERT_TRUE(WriteWholeFile(MainSettingsFileName(), PaddedSettings(size)));
             Make();
         },
         [&] { return !Form->close(); }},
        {"formula archive", Folder + "my.dot",
         [&](size_t size) {
             ASSERT_TRUE(WriteWholeFile(Folder + "my.dot", "a+b\r\n"));
             formulas = GetFormMathFormulEdit();
             formulas->cmbArhFile->setEditText(ToQStringRaw(Folder + "my.dot"));
             formulas->cmbArhFormul->clear();
             for (size_t n = 0; n < size; n += 24)
                 formulas->cmbArhFormul->addItem(QString("Sqrt(x%1) + Sqr(y%1) - z").arg(n));
             formulas->SetArchiveModified(true);
             Dlg->MessageAnswers = {mrYes}; // "Сохранить как текущий архив?"
         },
         [&] {
             formulas->bbSaveArhClick();
             return !formulas->ArchiveIsModified();
         },
         [&] {
             formulas->SetArchiveModified(false);
             formulas->CloseWithResult(TExitResult::ApplicationExiting);
         }},
        {"merge list at exit", settings,
         [&](size_t size) {
             ASSERT_TRUE(WriteWholeFile(settings, PaddedSettings(size)));
             merge = GetFormFileMerge();
             merge->edInpdir->setText(ToQStringRaw(Folder));
             merge->SetRowCount(41); // 39 names and the empty row
             for (int r = 1; r < 40; ++r)
                 merge->SetCells(1, r, "part" + std::to_string(r) + ".pdf");
         },
         [&] {
             merge->CloseWith(int(TExitResult::ApplicationExiting));
             return false;
         }},
        {"document from a template", Folder + "MAKETS/tMaket1.txt",
         [&](size_t size) {
             ASSERT_TRUE(WriteWholeFile(Folder + "MAKETS/tMaket1.txt", "Font: Rom#L\r\nold\r\n"));
             ASSERT_TRUE(WriteWholeFile(Folder + "MAKETS/tMaket1.pdf", "%PDF old"));
             Make();
             // A template takes at most 10,000 characters: its larger case is that.
             std::string text;
             while (text.size() < std::min<size_t>(size, 10000))
                 text += "[p]line\r\n";
             SetClipboardText(text);
         },
         [&] {
             const int pages = Form->Pages->count();
             Form->actNewtMaket1->trigger();
             return Form->Pages->count() != pages;
         }},
        {"GIF picture", Folder + "p.gif",
         [&](size_t size) {
             ASSERT_TRUE(WriteWholeFile(Folder + "p.gif", "GIF89a old"));
             picture.Clear();
             picture.Add(Noise(size));
         },
         [&] {
             try {
                 picture.SaveToFile(Folder + "p.gif");
                 return true;
             } catch (const GIFException &e) {
                 thrown.push_back(e.what());
                 return false;
             }
         }},
        {"editor log", Folder + "scx.log",
         [&](size_t size) {
             ASSERT_TRUE(WriteWholeFile(Folder + "scx.log", "old log\r\n"));
             debug = GetFormDebug();
             debug->LogFileName = Folder + "scx.log";
             debug->CheckSaveLog->setChecked(true);
             debug->MemoLog->setPlainText(QString(int(size), 'l'));
         },
         [&] { return debug->FormDestroy(); },
         [&] {
             debug->CheckSaveLog->setChecked(false);
             delete debug;
         }},
    };
    for (const Writer &w : writers)
        for (size_t size : {3000u, 24000u}) {
            SCOPED_TRACE(std::string(w.What) + ", " + std::to_string(size) + " bytes");
            Dlg->Messages.clear();
            thrown.clear();
            w.Prepare(size);
            const std::optional<std::string> old = ReadWholeFile(w.File);
            ASSERT_TRUE(old);
            bool succeeded;
            {
                TFileSizeLimit limit(size / 8);
                ASSERT_TRUE(limit.Active());
                succeeded = w.Save();
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_FALSE(succeeded);
            EXPECT_EQ(ReadWholeFile(w.File), old);
            std::vector<AnsiString> told = thrown;
            for (const auto &m : Dlg->Messages)
                if (m.Type == TMsgDlgType::mtError)
                    told.push_back(m.Text);
            const AnsiString cause = Ansi("нельзя записать: файл слишком велик");
            EXPECT_THAT(told, ElementsAre(Ansi("Файл ") + w.File + "\r\n" + cause));
            w.Finish();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            Form.reset();
        }
    // The template's old companion stays with its old text.
    EXPECT_TRUE(FileExists(Folder + "MAKETS/tMaket1.pdf"));
}

// Ctrl+Q with a changed formula archive that cannot be written: the program does not end, and
// the formula list keeps what was added; Cancel keeps it too; with room the exit saves and ends.
TEST_F(MainWindowTest, ExitStopsWhenTheChangedFormulaArchiveCannotBeSaved)
{
    TFormDocSpecialSet &f = Make();
    MathFormulEditCloseDelayMs = 0;
    const AnsiString dot = Folder + "my.dot";
    ASSERT_TRUE(WriteWholeFile(dot, "a\r\n"));
    TFormMathFormulEdit *formulas = GetFormMathFormulEdit();
    formulas->cmbArhFile->setEditText(ToQStringRaw(dot));
    formulas->bbLoadClick();
    formulas->edTxtFormul->setText("b");
    formulas->bbInArhiveClick();
    ASSERT_TRUE(formulas->ArchiveIsModified());
    for (const int answer : {mrYes, mrCancel}) {
        Dlg->Messages.clear();
        Dlg->MessageAnswers = {answer};
        {
            TFileSizeLimit full(3);
            ASSERT_TRUE(full.Active());
            EXPECT_FALSE(f.close()) << answer;
        }
        ASSERT_FALSE(Dlg->Messages.empty());
        EXPECT_EQ(Dlg->Messages[0].Buttons, mbYes | mbNo | mbCancel);
        EXPECT_EQ(Dlg->Messages.size(), answer == mrYes ? 2u : 1u) << "the question, and the error after Yes";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(FormMathFormulEdit, formulas) << answer;
        EXPECT_TRUE(formulas->ArchiveIsModified()) << answer;
        EXPECT_EQ(formulas->cmbArhFormul->count(), 2) << answer;
        EXPECT_EQ(ReadWholeFile(dot).value_or(""), "a\r\n") << answer;
        EXPECT_FALSE(FileExists(MainSettingsFileName())) << "still running";
    }
    Dlg->Messages.clear();
    Dlg->MessageAnswers = {mrYes};
    EXPECT_TRUE(f.close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FormMathFormulEdit, nullptr);
    EXPECT_EQ(ReadWholeFile(dot).value_or(""), "a\r\nb\r\n");
}

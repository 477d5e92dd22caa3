#include "MainWindowFixture.h"

#include "../common/ToolRunner.h"

#include <QAction>
#include <QApplication>
#include <QTabWidget>
#include <QTest>

#include <vector>

using ::testing::ElementsAre;

TEST_F(MainWindowTest, StartsWithCaptionStartPageAndHelpPanel)
{
    TFormDocSpecialSet &f = Make();
    EXPECT_EQ(FromQStringRaw(f.windowTitle()), Ansi("РЕДАКТОР   НЕТЕКСТОВЫХ   PDF_ ДОКУМЕНТОВ  Scriptorix 4.0"));
    ASSERT_EQ(f.Pages->count(), 1);
    ASSERT_EQ(f.EditorList.size(), 1u);
    EXPECT_EQ(f.ActiveEditor, f.EditorList[0]);
    EXPECT_EQ(f.ActiveEditor->Lines->FileName(), "");
    EXPECT_TRUE(f.wbInform->source().toLocalFile().endsWith("INFILES/_annot.htm"));
    // the page is read as Windows-1251
    EXPECT_TRUE(f.wbInform->toPlainText().contains(QString::fromUtf8("О редакторе")));
    EXPECT_TRUE(Dlg->Messages.empty());
    // the idle moment comes once
    f.EventsIdle();
    EXPECT_EQ(f.Pages->count(), 1);
}

TEST_F(MainWindowTest, MissingAboutPageWarnsOnceAndStartGoesOn)
{
    DeleteFile(Folder + "INFILES/_annot.htm");
    TFormDocSpecialSet &f = Make();
    ASSERT_EQ(Dlg->Messages.size(), 1u);
    EXPECT_EQ(Dlg->Messages[0].Text, Ansi("Нет файла загрузки: ") + "\r\n" + Folder + "INFILES/_annot.htm");
    EXPECT_EQ(Dlg->Messages[0].Type, TMsgDlgType::mtWarning);
    EXPECT_EQ(f.Pages->count(), 1);
}

TEST_F(MainWindowTest, SameFileOpensOnceAndCaseDifferentNamesAreDistinct)
{
    TFormDocSpecialSet &f = Make();
    const AnsiString a = WriteDoc("docs/a.txt", "one\r\n");
    const AnsiString upper = WriteDoc("docs/A.txt", "two\r\n");
    ASSERT_TRUE(f.OpenFile(a));
    f.ActiveEditor->Lines->SetText("edited\r\n");
    ASSERT_TRUE(f.OpenFile(Folder + "docs/../docs/a.txt"));  // same file, other spelling
    EXPECT_EQ(f.Pages->count(), 2);
    EXPECT_EQ(f.ActiveEditor->Lines->Get(0), "edited");  // not read again
    ASSERT_TRUE(f.OpenFile(upper)) << (Dlg->Messages.empty() ? "" : Dlg->Messages[0].Text);
    EXPECT_EQ(f.Pages->count(), 3);
    EXPECT_TRUE(f.RecentActions[0]->isVisible());
    EXPECT_TRUE(f.RecentActions[1]->isVisible());
    EXPECT_FALSE(f.RecentActions[2]->isVisible());
}

TEST_F(MainWindowTest, RecentFilesKeepFiveNewestFirstAndSkipExemptFiles)
{
    TFormDocSpecialSet &f = Make();
    std::vector<AnsiString> names;
    for (int i = 1; i <= 6; ++i)
        names.push_back(WriteDoc("d" + std::to_string(i) + ".txt", "x\r\n"));
    for (const AnsiString &n : names)
        ASSERT_TRUE(f.OpenFile(n));
    auto recents = [&] {
        std::vector<AnsiString> r;
        for (QAction *a : f.RecentActions)
            r.push_back(FromLocalFileName(a->text()));
        return r;
    };
    EXPECT_THAT(recents(), ElementsAre(names[5], names[4], names[3], names[2], names[1]));
    // a listed file keeps its place when opened again
    f.CloseAllPages();
    ASSERT_TRUE(f.OpenFile(names[3]));
    EXPECT_THAT(recents(), ElementsAre(names[5], names[4], names[3], names[2], names[1]));
    // examples, the archive and templates never enter the list
    for (const char *n : {"INFILES/_demofl1.txt", "INFILES/_archfl3.txt", "MAKETS/tMaket1.txt"})
        ASSERT_TRUE(f.OpenFile(WriteDoc(n, "x\r\n")));
    EXPECT_EQ(recents()[0], names[5]);
    f.ClearRecents();
    for (QAction *a : f.RecentActions)
        EXPECT_FALSE(a->isVisible());
}

TEST_F(MainWindowTest, ClosingAsksOnlyForModifiedDocumentsThatAreNotExamples)
{
    TFormDocSpecialSet &f = Make();
    TZevSyntaxMemo *demo = OpenDoc("INFILES/_demofl2.txt", "demo\r\n");
    demo->Lines->SetText("changed\r\n");
    ASSERT_TRUE(demo->Lines->Modified());
    EXPECT_TRUE(f.ClosePage());
    EXPECT_TRUE(Dlg->Messages.empty());
    EXPECT_EQ(f.Pages->count(), 1);

    TZevSyntaxMemo *arch = OpenDoc("INFILES/_archfl3.txt", "arch\r\n");
    arch->Lines->SetText("changed\r\n");
    Dlg->MessageAnswers = {mrNo};
    EXPECT_TRUE(f.ClosePage());
    EXPECT_THAT(MessageTexts(), ElementsAre(Ansi("Сохранить изменения в ") + Folder + "INFILES/_archfl3.txt ?"));
    EXPECT_EQ(*ReadWholeFile(Folder + "INFILES/_archfl3.txt"), "arch\r\n");  // No: not saved

    // the start page is never closed
    EXPECT_TRUE(f.ClosePage());
    EXPECT_EQ(f.Pages->count(), 1);
    EXPECT_NE(f.ActiveEditor, nullptr);
}

TEST_F(MainWindowTest, CloseAllGoesFromTheLastPageAndStopsAtCancel)
{
    TFormDocSpecialSet &f = Make();
    TZevSyntaxMemo *a = OpenDoc("a.txt", "a\r\n");
    TZevSyntaxMemo *b = OpenDoc("b.txt", "b\r\n");
    a->Lines->SetText("a2\r\n");
    b->Lines->SetText("b2\r\n");
    Dlg->MessageAnswers = {mrYes, mrCancel};
    EXPECT_FALSE(f.CloseAllPages());
    EXPECT_THAT(MessageTexts(), ElementsAre(Ansi("Сохранить изменения в ") + Folder + "b.txt ?",
                                            Ansi("Сохранить изменения в ") + Folder + "a.txt ?"));
    EXPECT_EQ(*ReadWholeFile(Folder + "b.txt"), "b2\r\n");  // Yes saved it
    ASSERT_EQ(f.Pages->count(), 2);                        // a.txt stays open, unsaved
    EXPECT_EQ(f.ActiveEditor, a);
    EXPECT_TRUE(a->Lines->Modified());
}

TEST_F(MainWindowTest, SaveAllSavesEveryModifiedPageAndTheStartPageRefusesSaving)
{
    TFormDocSpecialSet &f = Make();
    EXPECT_FALSE(f.SaveDocument());
    EXPECT_THAT(MessageTexts(), ElementsAre(Ansi("Задайте файл спецнабора")));
    TZevSyntaxMemo *a = OpenDoc("a.txt", "a\r\n");
    OpenDoc("b.txt", "b\r\n");
    TZevSyntaxMemo *c = OpenDoc("c.txt", "c\r\n");
    a->Lines->SetText("a2\r\n");
    c->Lines->SetText("c2\r\n");
    f.UpdateActions();
    EXPECT_TRUE(f.ActSaveAll->isEnabled());
    EXPECT_TRUE(f.SaveAllDocuments());
    EXPECT_EQ(*ReadWholeFile(Folder + "a.txt"), "a2\r\n");
    EXPECT_EQ(*ReadWholeFile(Folder + "c.txt"), "c2\r\n");
    EXPECT_EQ(f.ActiveEditor, c);  // the shown page's editor again
    f.UpdateActions();
    EXPECT_FALSE(f.ActSaveAll->isEnabled());

    // a new document is saved through the dialog
    f.NewPage();
    f.ActiveEditor->Lines->SetText("new\r\n");
    Dlg->SaveAnswers = {Folder + "new.txt"};
    EXPECT_TRUE(f.SaveDocument());
    EXPECT_EQ(Dlg->FileRequests.size(), 1u);
    EXPECT_EQ(*ReadWholeFile(Folder + "new.txt"), "new\r\n");
}

// Save as onto the file of another page: refused with a word, nothing written, both pages keep
// their files; saving under the page's own name still works.
TEST_F(MainWindowTest, SaveAsRefusesTheFileOfAnotherPage)
{
    TFormDocSpecialSet &f = Make();
    TZevSyntaxMemo *a = OpenDoc("docs/a.txt", "a\r\n");
    a->Lines->SetText("a edited\r\n");
    TZevSyntaxMemo *b = OpenDoc("docs/b.txt", "b\r\n");
    b->Lines->SetText("b edited\r\n");
    for (const AnsiString &name : {Folder + "docs/a.txt", Folder + "docs/../docs/a.txt"}) {
        Dlg->Messages.clear();
        Dlg->SaveAnswers = {name};
        f.ActFileSaveAs->trigger();
        ASSERT_EQ(Dlg->Messages.size(), 1u) << name;
        EXPECT_EQ(Dlg->Messages[0].Type, TMsgDlgType::mtWarning);
        EXPECT_EQ(AnsiToUtf8(Dlg->Messages[0].Text),
                  AnsiToUtf8(Ansi("Файл ") + name + Ansi(" открыт на другой странице.") + "\r\n" +
                             Ansi("Закройте её или выберите другое имя.")));
        EXPECT_EQ(*ReadWholeFile(Folder + "docs/a.txt"), "a\r\n");
        EXPECT_EQ(b->Lines->FileName(), Folder + "docs/b.txt");
        EXPECT_TRUE(b->Lines->Modified());
    }
    // Save all then writes each page into its own file
    EXPECT_TRUE(f.SaveAllDocuments());
    EXPECT_EQ(*ReadWholeFile(Folder + "docs/a.txt"), "a edited\r\n");
    EXPECT_EQ(*ReadWholeFile(Folder + "docs/b.txt"), "b edited\r\n");
    b->Lines->SetText("b again\r\n");
    Dlg->Messages.clear();
    Dlg->SaveAnswers = {Folder + "docs/b.txt"};
    f.ActFileSaveAs->trigger();
    EXPECT_TRUE(Dlg->Messages.empty());
    EXPECT_EQ(*ReadWholeFile(Folder + "docs/b.txt"), "b again\r\n");
}

// A file written by another program after the page read it is not overwritten unasked: No
// keeps the other program's text and the page's edits; Yes writes the page.
TEST_F(MainWindowTest, SaveAsksBeforeItOverwritesAFileChangedOnDisk)
{
    TFormDocSpecialSet &f = Make();
    TZevSyntaxMemo *e = OpenDoc("docs/a.txt", "first\r\n");
    e->setFocus();
    QTest::keyClicks(e, "mine ");
    ASSERT_TRUE(e->Lines->Modified());
    const AnsiString mine = e->Lines->GetText();
    WriteDoc("docs/a.txt", "theirs\r\n");

    // Save; close with Yes at the save question; save again. The last question is the one about
    // the file on disk.
    struct Step { QAction *action; std::vector<int> answers; const char *file; };
    const Step steps[] = {
        {f.ActFileSave, {mrNo}, "theirs\r\n"},
        {f.ActClosePage, {mrYes, mrNo}, "theirs\r\n"},
        {f.ActFileSave, {mrYes}, nullptr},
    };
    for (const Step &s : steps) {
        Dlg->Messages.clear();
        for (int a : s.answers)
            Dlg->MessageAnswers.push_back(a);
        s.action->trigger();
        ASSERT_FALSE(Dlg->Messages.empty());
        EXPECT_EQ(AnsiToUtf8(Dlg->Messages.back().Text),
                  AnsiToUtf8(Ansi("Файл ") + Folder + "docs/a.txt" + Ansi(" изменён на диске после того, как страница его прочла.") +
                             "\r\n" + Ansi("Записать текст страницы поверх него?")));
        EXPECT_EQ(*ReadWholeFile(Folder + "docs/a.txt"), s.file ? AnsiString(s.file) : mine);
        ASSERT_EQ(Dlg->Messages.size(), s.answers.size());
        ASSERT_EQ(f.PageIndexOfFile(Folder + "docs/a.txt"), f.Pages->count() - 1) << "the page stays";
        EXPECT_EQ(e->Lines->GetText(), mine);
        EXPECT_EQ(e->Lines->Modified(), s.file != nullptr);
    }
    // Once written, later saves ask nothing; a file deleted meanwhile is written again.
    QTest::keyClicks(e, "more ");
    Dlg->Messages.clear();
    f.ActFileSave->trigger();
    ASSERT_TRUE(DeleteFile(Folder + "docs/a.txt"));
    QTest::keyClicks(e, "again ");
    f.ActFileSave->trigger();
    EXPECT_TRUE(Dlg->Messages.empty());
    EXPECT_EQ(*ReadWholeFile(Folder + "docs/a.txt"), e->Lines->GetText());
}

// Back in the window after another program wrote the files: an unchanged page shows the file's
// new text, its caret kept; a page with edits keeps them (its save asks, see above); the page of
// a deleted file counts as edited.
TEST_F(MainWindowTest, UnchangedPagesShowTheirFilesAsAnotherProgramLeftThem)
{
    TFormDocSpecialSet &f = Make();
    f.show();
    QApplication::setActiveWindow(&f);
    TZevSyntaxMemo *a = OpenDoc("a.txt", "one\r\ntwo\r\n");
    a->Range->SetCaret({2, 1});
    TZevSyntaxMemo *c = OpenDoc("c.txt", "sea\r\n");
    TZevSyntaxMemo *b = OpenDoc("b.txt", "bee\r\n");
    b->setFocus();
    QTest::keyClicks(b, "mine ");
    const AnsiString edited = b->Lines->GetText();

    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    WriteDoc("a.txt", "one\r\ntwo changed\r\nthree\r\n");
    WriteDoc("b.txt", "outside\r\n");
    ASSERT_TRUE(DeleteFile(Folder + "c.txt"));
    QApplication::setActiveWindow(&f);
    QApplication::processEvents();
    EXPECT_EQ(a->Lines->GetText(), "one\r\ntwo changed\r\nthree\r\n");
    EXPECT_FALSE(a->Lines->Modified());
    EXPECT_EQ(a->Range->Caret.y, 1);
    EXPECT_EQ(b->Lines->GetText(), edited);
    EXPECT_TRUE(b->Lines->Modified());
    EXPECT_EQ(f.ActiveEditor, b);
    EXPECT_TRUE(Dlg->Messages.empty());

    // The page of a deleted file is its only copy: closing it asks.
    EXPECT_EQ(c->Lines->GetText(), "sea\r\n");
    EXPECT_TRUE(c->Lines->Modified());
    f.SelectEditorByIndex(f.PageIndexOfFile(Folder + "c.txt"));
    Dlg->MessageAnswers.push_back(mrYes);
    f.ActClosePage->trigger();
    ASSERT_EQ(Dlg->Messages.size(), 1u);
    EXPECT_EQ(*ReadWholeFile(Folder + "c.txt"), "sea\r\n");
}

TEST_F(MainWindowTest, StatusPanelsFollowTheActiveEditor)
{
    TFormDocSpecialSet &f = Make();
    AnsiString text;
    for (int i = 0; i < 15; ++i)
        text += "line number\r\n";
    TZevSyntaxMemo *e = OpenDoc("a.txt", text);
    e->Range->SetCaret({4, 11});
    EXPECT_EQ(f.StatusText(0), "5:12");
    EXPECT_EQ(f.StatusText(1), "");
    EXPECT_EQ(f.StatusText(2), "Insert");
    e->Range->SetSelText("x");
    EXPECT_EQ(f.StatusText(1), "Modif");
    EXPECT_EQ(f.StatusText(0), "6:12");
}

TEST_F(MainWindowTest, MissingFileGivesAnErrorAndNoPage)
{
    TFormDocSpecialSet &f = Make();
    EXPECT_FALSE(f.OpenFile(Folder + "nothing.txt"));
    EXPECT_EQ(f.Pages->count(), 1);
    ASSERT_EQ(Dlg->Messages.size(), 1u);
    EXPECT_EQ(Dlg->Messages[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(f.RecentActions[0]->text(), QString());
}

// Texts are 1251: a UTF-8 file with Cyrillic is told on opening and changed only when asked.
TEST_F(MainWindowTest, Utf8FileIsToldAndConvertedOnlyWhenAsked)
{
    TFormDocSpecialSet &f = Make();
    const std::string utf8 = "[p]Привет, мир[/p]\r\n";
    // a 1251 text and a plain Latin one open without a word
    OpenDoc("cp.txt", Ansi(utf8));
    OpenDoc("latin.txt", "[p]Hello[/p]\r\n");
    EXPECT_TRUE(Dlg->Messages.empty());

    // No: the file opens as it is and a save keeps its bytes
    Dlg->MessageAnswers = {mrNo};
    TZevSyntaxMemo *kept = OpenDoc("u1.txt", utf8);
    ASSERT_EQ(Dlg->Messages.size(), 1u);
    EXPECT_NE(Dlg->Messages[0].Text.find("UTF-8"), AnsiString::npos);
    EXPECT_NE(Dlg->Messages[0].Text.find(Folder + "u1.txt"), AnsiString::npos);
    EXPECT_EQ(kept->Lines->GetText(), utf8);
    EXPECT_FALSE(kept->Lines->Modified());
    EXPECT_TRUE(f.SaveDocument());
    EXPECT_EQ(*ReadWholeFile(Folder + "u1.txt"), utf8);

    // Yes: the text becomes 1251 (the mark of UTF-8 goes), the page is modified, the save writes 1251
    Dlg->MessageAnswers = {mrYes};
    TZevSyntaxMemo *changed = OpenDoc("u2.txt", "\xEF\xBB\xBF" + utf8);
    EXPECT_EQ(changed->Lines->GetText(), Ansi(utf8));
    EXPECT_TRUE(changed->Lines->Modified());
    EXPECT_EQ(*ReadWholeFile(Folder + "u2.txt"), "\xEF\xBB\xBF" + utf8) << "nothing written before a save";
    EXPECT_TRUE(f.SaveDocument());
    EXPECT_EQ(*ReadWholeFile(Folder + "u2.txt"), Ansi(utf8));

    // Cancel: no page
    const int pages = f.Pages->count();
    Dlg->MessageAnswers = {mrCancel};
    EXPECT_FALSE(f.OpenFile(WriteDoc("u3.txt", utf8)));
    EXPECT_EQ(f.Pages->count(), pages);
    EXPECT_EQ(Dlg->Messages.size(), 3u);
}

// Before converting, the question tells how many characters 1251 lacks and shows the first ones
// with their lines; No keeps the file's bytes.
TEST_F(MainWindowTest, Utf8QuestionCountsTheCharactersThat1251Lacks)
{
    TFormDocSpecialSet &f = Make();
    const std::string utf8 = "[p]Стрелка \u2192 и \u2192[/p]\r\n\r\n[p]Знак \u2713 и \u4E2D, тире \u2014 есть[/p]\r\n"
                             "\U0001F600 \u2192 \u2192\r\n";
    struct Case {
        int answer;
        std::string text;
    } cases[] = {{mrNo, utf8}, {mrYes, Ansi("[p]Стрелка ? и ?[/p]\r\n\r\n[p]Знак ? и ?, тире \u2014 есть[/p]\r\n? ? ?\r\n")}};
    int n = 0;
    for (const Case &c : cases) {
        Dlg->Messages.clear();
        Dlg->MessageAnswers = {c.answer};
        TZevSyntaxMemo *e = OpenDoc("lost" + std::to_string(n++) + ".txt", utf8);
        ASSERT_EQ(Dlg->Messages.size(), 1u);
        const AnsiString &q = Dlg->Messages[0].Text;
        EXPECT_NE(q.find(Ansi("Знаков, которых нет в Windows-1251: 7 (при переводе они станут знаком \"?\")")), AnsiString::npos) << q;
        // the first five, each with its line; the dash is in 1251 and not counted
        const AnsiString listed = Ansi("\r\n  строка 1: U+2192\r\n  строка 1: U+2192\r\n  строка 3: U+2713\r\n"
                                       "  строка 3: U+4E2D\r\n  строка 4: U+1F600\r\n  ...\r\n");
        EXPECT_NE(q.find(listed), AnsiString::npos) << q;
        EXPECT_EQ(e->Lines->GetText(), c.text);
    }
    // nothing lacking: nothing counted
    Dlg->Messages.clear();
    Dlg->MessageAnswers = {mrYes};
    OpenDoc("whole.txt", "[p]Привет \u2014 \u2116[/p]\r\n");
    ASSERT_EQ(Dlg->Messages.size(), 1u);
    EXPECT_EQ(Dlg->Messages[0].Text.find(Ansi("Знаков, которых нет")), AnsiString::npos);
    EXPECT_EQ(f.ActiveEditor->Lines->GetText(), Ansi("[p]Привет \u2014 \u2116[/p]\r\n"));
}

// A save writes back every line end the file had (CR LF, LF, CR, none after the last line):
// edits change only the lines they touch; a break typed and deleted again, or a blank, leaves the
// bytes as they were. A typed break is CR LF, or the file's own end when all its lines had one.
TEST_F(MainWindowTest, SavingKeepsTheLineEndsOfTheFile)
{
    TFormDocSpecialSet &f = Make();
    const std::string mixed = "first\r\nunix line\nold mac line\rtab\tin it\n\nlast without break";
    TZevSyntaxMemo *e = OpenDoc("mixed.txt", mixed);
    e->setFocus();
    e->Range->SetCaret({4, 1}); // Enter and Backspace inside the LF line
    QTest::keyClick(e, Qt::Key_Return);
    QTest::keyClick(e, Qt::Key_Backspace);
    e->Range->SetCaret({3, 2}); // a blank typed and deleted in the CR line
    QTest::keyClick(e, Qt::Key_Space);
    QTest::keyClick(e, Qt::Key_Backspace);
    ASSERT_TRUE(e->Lines->Modified());
    ASSERT_TRUE(f.SaveDocument());
    EXPECT_EQ(*ReadWholeFile(Folder + "mixed.txt"), mixed);

    e->Range->SetCaret({0, 0}); // an edit elsewhere
    QTest::keyClicks(e, "the ");
    e->Range->SetCaret({0, 4});
    QTest::keyClick(e, Qt::Key_Delete); // the empty line joins the next
    e->Range->SetCaret({18, 4});
    QTest::keyClick(e, Qt::Key_Return);
    QTest::keyClicks(e, "added");
    e->Range->SetCaret({3, 2}); // a break typed inside the CR line: the CR stays with its tail
    QTest::keyClick(e, Qt::Key_Return);
    ASSERT_TRUE(f.SaveDocument());
    EXPECT_EQ(*ReadWholeFile(Folder + "mixed.txt"),
              "the first\r\nunix line\nold\r\n mac line\rtab\tin it\nlast without break\r\nadded");

    // all LF: new lines too
    TZevSyntaxMemo *u = OpenDoc("unix.txt", "a\nb\n");
    u->setFocus();
    u->Range->SetCaret({1, 0});
    QTest::keyClick(u, Qt::Key_Return);
    QTest::keyClicks(u, "c");
    ASSERT_TRUE(f.SaveDocument());
    EXPECT_EQ(*ReadWholeFile(Folder + "unix.txt"), "a\nc\nb\n");
}

namespace {

// A small PDF whose lines end in CR, LF and CR LF, with a binary comment, and no break at its end.
std::string MixedEndsPdf()
{
    std::string pdf = "%PDF-1.4\r%\xE2\xE3\xCF\xD3\n";
    const char *objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"};
    std::vector<size_t> at;
    for (int i = 0; i < 3; ++i) {
        at.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\r" + objects[i] + "\nendobj\r\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 4\n0000000000 65535 f\r\n";
    for (size_t a : at) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", a);
        pdf += entry;
    }
    return pdf + "trailer\r<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF";
}

bool QpdfFindsNoFault(const AnsiString &file)
{
    return scx_test::RunTool("qpdf --check '" + AnsiToUtf8(file) + "' >/dev/null 2>&1 && echo fine", "") == "fine\n";
}

} // namespace

// A file that is not text (a signature at its start, or a NUL byte) is told when it is opened:
// No opens nothing; Yes shows it read-only. Saved, with or without an edit undone after read-only
// was switched off, it keeps every byte: the PDF still passes qpdf's check.
TEST_F(MainWindowTest, FileThatIsNotTextIsToldAndKeepsItsBytes)
{
    TFormDocSpecialSet &f = Make();
    const std::string pdf = MixedEndsPdf();
    ASSERT_TRUE(QpdfFindsNoFault(WriteDoc("probe.pdf", pdf)));
    const std::optional<std::string> gif = ReadWholeFile(AnsiString(SCX_SOURCE_DIR) + "/data/INFILES/_logo.gif");
    ASSERT_TRUE(gif);
    const struct {
        const char *name;
        std::string bytes;
        const char *kind;
    } cases[] = {
        {"a.pdf", pdf, "PDF-файл"},
        {"b.gif", *gif, "рисунок GIF"},
        {"c.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "рисунок PNG"},
        {"d.jpg", "\xFF\xD8\xFF\xE0\nJFIF", "рисунок JPEG"},
        {"e.zip", "PK\x03\x04\x14\r\nmimetype", "архив ZIP"},
        {"f.txt", std::string("[p]text\r\nwith a \0 inside\r\n", 26), "в нём есть нулевые байты"},
    };
    for (const auto &c : cases) {
        const AnsiString name = WriteDoc(c.name, c.bytes);
        const int pages = f.Pages->count();
        Dlg->Messages.clear();
        Dlg->MessageAnswers = {mrNo};
        EXPECT_FALSE(f.OpenFile(name)) << c.name;
        EXPECT_EQ(f.Pages->count(), pages) << c.name;
        ASSERT_EQ(Dlg->Messages.size(), 1u) << c.name;
        EXPECT_EQ(Dlg->Messages[0].Type, TMsgDlgType::mtWarning);
        EXPECT_EQ(AnsiToUtf8(Dlg->Messages[0].Text),
                  AnsiToUtf8(Ansi("Файл ") + name + Ansi(" - не текст (") + Ansi(c.kind) + ").\r\n" +
                             Ansi("Правка и запись его как текста могут его испортить.") + "\r\n" +
                             Ansi("Открыть его только для чтения?")));

        Dlg->MessageAnswers = {mrYes};
        ASSERT_TRUE(f.OpenFile(name)) << c.name;
        TZevSyntaxMemo *e = f.ActiveEditor;
        EXPECT_TRUE(e->ReadOnly()) << c.name;
        EXPECT_TRUE(f.ActReadOnly->isChecked());
        e->setFocus();
        QTest::keyClick(e, Qt::Key_Space);
        EXPECT_FALSE(e->Lines->Modified()) << c.name;
        f.ActFileSave->trigger();
        EXPECT_EQ(*ReadWholeFile(name), c.bytes) << c.name;

        f.ActReadOnly->trigger(); // the user's own choice: edits allowed, the bytes still kept
        QTest::keyClick(e, Qt::Key_Space);
        QTest::keyClick(e, Qt::Key_Backspace);
        EXPECT_TRUE(e->Lines->Modified()) << c.name;
        f.ActFileSave->trigger();
        EXPECT_EQ(*ReadWholeFile(name), c.bytes) << c.name;
        EXPECT_EQ(Dlg->Messages.size(), 2u) << c.name;
    }
    EXPECT_TRUE(QpdfFindsNoFault(Folder + "a.pdf"));

    // written anew by another program, the page reads it again and stays read-only
    Dlg->MessageAnswers = {mrYes};
    ASSERT_TRUE(f.OpenFile(WriteDoc("g.pdf", pdf)));
    TZevSyntaxMemo *g = f.ActiveEditor;
    WriteDoc("g.pdf", pdf + "\n% more");
    f.ReloadChangedPages();
    EXPECT_EQ(g->Lines->Count(), int(SplitLines(pdf).size()) + 1);
    EXPECT_TRUE(g->ReadOnly());
}

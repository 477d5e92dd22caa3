/*
 * Tests how the table editor's files are handled: opening and saving tables, the lists of recent
 * files and layouts, layout files made from a table, and text export. The two list functions are
 * checked alone, and the rest runs through a fixture that joins an editor to a TUtableFiles.
 * Answers to dialogs are queued before the call that asks for them, and messages and file requests
 * are examined afterwards. Results are read back from the disk or the ini file where the editor's
 * own state would prove too little.
 */
#include "table/UtableExtrFiles.h"

#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "util/UfuncExtrTable.h"
#include "TableTestSupport.h"

#include "../common/ReadCost.h"
#include "../common/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using scx_test::ProgramFolderGuard;
using List = std::vector<AnsiString>;

TEST(TableRecentLists, UpdateRule)
{
    // The name moves to the front, its earlier copy is dropped and the list stays five long.
    // Opening "b" in a, b, c gives b, a, c; a new "f" in a full list pushes out "e".
    struct Case { List before; const char *name; List after; } cases[] = {
        {{"", "", "", "", ""}, "a", {"a", "", "", "", ""}},
        {{"a", "b", "c", "", ""}, "b", {"b", "a", "c", "", ""}},
        {{"a", "b", "c", "d", "e"}, "f", {"f", "a", "b", "c", "d"}},
        {{"a", "b", "c", "d", "e"}, "e", {"e", "a", "b", "c", "d"}},
        {{"a", "b", "", "", ""}, "A", {"A", "a", "b", "", ""}},  // exact comparison
        {{}, "x", {"x", "", "", "", ""}},
    };
    for (Case &c : cases) {
        UpdateRecentList(c.before, c.name);
        EXPECT_EQ(c.before, c.after) << c.name;
    }
}

TEST(TableRecentLists, RebuildDropsMissingEntries)
{
    // The test predicate rejects "A". Entries that pass close up to the front in their old order,
    // and the list is padded back to five with empty strings.
    struct Case { List list; List shown; List after; } cases[] = {
        {{"A", "B", "C", "", ""}, {"B", "C"}, {"B", "C", "", "", ""}},
        {{"B", "A", "A", "C", ""}, {"B", "C"}, {"B", "C", "", "", ""}},
        {{"", "B", "", "", ""}, {}, {"", "B", "", "", ""}},  // the walk stops at the first empty entry
        {{"A", "A", "A", "A", "A"}, {}, {"", "", "", "", ""}},
    };
    for (Case &c : cases) {
        // Two results come from one call: the returned entries are those to show, while the list
        // itself is rewritten in place.
        const List shown = RebuildRecentList(c.list, [](const AnsiString &f) { return f != "A"; });
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(c.list, c.after);
    }
}

// The members depend on their order: Files is built on Editor, so Editor must come first.
// Destruction runs backwards, so the program folder and the scripted dialogs outlive both.
class TableFiles : public ::testing::Test {
protected:
    ProgramFolderGuard Folder;
    TScriptedDialogsGuard Dialogs;
    TUtableEditor Editor;
    TUtableFiles Files{Editor};

    // Writes a table file whose cell in column 1, row 0 holds "saved", the mark later tests look
    // for. It bypasses Files and Editor, so neither the current name nor the recent list changes.
    // EXPECT is used because ASSERT cannot return from a function that gives back a value.
    AnsiString SaveSample(const AnsiString &name)
    {
        TableModel t;
        t.SetColCount(2);
        t.SetCell(1, 0, "saved");
        EXPECT_TRUE(SaveTblFile(t, name));
        return name;
    }
};

TEST_F(TableFiles, OpenRefusesOtherExtensionsAndKeepsNameOnFailure)
{
    // Each file holds a valid table, so the refusal rests on the name alone. In "T.tbl.bak" only
    // the last extension counts.
    for (const char *other : {"T.txt", "T.tbl.bak", "T"}) {
        const AnsiString name = SaveSample(Folder.Folder() + other);
        Dialogs->Messages.clear();
        EXPECT_FALSE(Files.OpenTblFile(name)) << other;
        ASSERT_EQ(Dialogs->Messages.size(), 1u);
        EXPECT_EQ(Dialogs->Messages[0].Text, Ansi("Файл-Таблица должен иметь расширение .tbl"));
        EXPECT_EQ(Dialogs->Messages[0].Type, TMsgDlgType::mtInformation);
    }
    // The extension in capitals is the same extension.
    const AnsiString upper = SaveSample(Folder.Folder() + "T.TBL");
    Dialogs->Messages.clear();
    EXPECT_TRUE(Files.OpenTblFile(upper));
    EXPECT_TRUE(Dialogs->Messages.empty());
    EXPECT_EQ(Editor.CurrentTblName, upper);

    const AnsiString good = SaveSample(Folder.Folder() + "t1.tbl");
    // Leaves the editor with an unsaved change, so that Open has to ask before it replaces the
    // table.
    Editor.EditCell(0, 1, "unsaved");
    Dialogs->OpenAnswers.push_back({good});
    Dialogs->MessageAnswers.push_back(mrNo);  // the unsaved change is not wanted
    ASSERT_TRUE(Files.Open());
    EXPECT_EQ(Dialogs->FileRequests.back().Filter, Ansi("Табличные файлы (*.tbl)|*.tbl|Все файлы (*.*)|*.*"));
    EXPECT_EQ(Editor.CurrentTblName, good);
    EXPECT_EQ(Editor.Table.Cell(1, 0), "saved");
    EXPECT_FALSE(Editor.Modified());
    EXPECT_EQ(Files.RecentTblFiles.front(), good);

    // A vanished file: the table and the name stay.
    EXPECT_FALSE(Files.OpenRecent(Folder.Folder() + "gone.tbl"));
    EXPECT_EQ(Editor.CurrentTblName, good);
    EXPECT_EQ(Editor.Table.Cell(1, 0), "saved");
}

TEST_F(TableFiles, AFileTooLargeIsRefusedUnreadAndTheTableKept)
{
    const AnsiString good = SaveSample(Folder.Folder() + "t1.tbl");
    ASSERT_TRUE(Files.OpenTblFile(good));
    // A table followed by 1.5 GB of padding (a sparse file).
    const AnsiString padded = SaveSample(Folder.Folder() + "padded.tbl");
    // 3 << 29 is 1610612736 bytes, which is the 1536 MB quoted in the message below.
    std::filesystem::resize_file(padded, int64_t(3) << 29);
    // Starts as true, so that the check below proves the call really returned false.
    bool opened = true;
    const scx_test::TReadCost cost = scx_test::ReadCostOf([&] { opened = Files.OpenTblFile(padded); });
    EXPECT_FALSE(opened);
    // At most 1 MB read and 32 MB of extra memory show that the size is checked before the content
    // is loaded.
    EXPECT_LT(cost.Read, 1 << 20);
    EXPECT_LT(cost.PeakRise, 32 << 20);
    ASSERT_FALSE(Dialogs->Messages.empty());
    EXPECT_EQ(Dialogs->Messages.back().Text, Ansi("Tbl-файл не читается\r\n") + padded +
                                                 Ansi("\r\nразмер файла 1536 МБ больше допустимого (32 МБ)"));
    EXPECT_EQ(Editor.CurrentTblName, good);
    EXPECT_EQ(Editor.Table.Cell(1, 0), "saved");
    EXPECT_EQ(Files.RecentTblFiles.front(), good);
}

TEST_F(TableFiles, SaveAndSaveAs)
{
    // Without a current name Save only warns; it does not turn into SaveAs.
    EXPECT_FALSE(Files.Save());
    ASSERT_EQ(Dialogs->Messages.size(), 1u);
    EXPECT_EQ(Dialogs->Messages[0].Text, Ansi("Задайте имя файла через опцию \"Сохранить как ...\""));
    EXPECT_EQ(Dialogs->Messages[0].Type, TMsgDlgType::mtWarning);

    const AnsiString name = Folder.Folder() + "new.tbl";
    Editor.EditCell(1, 1, "x");
    Dialogs->SaveAnswers.push_back(name);
    ASSERT_TRUE(Files.SaveAs());
    EXPECT_TRUE(FileExists(name));
    EXPECT_EQ(Editor.CurrentTblName, name);
    EXPECT_FALSE(Editor.Modified());
    EXPECT_EQ(Editor.StatusSave, Ansi("Таблица сохранена как\r\n") + name);
    EXPECT_EQ(Files.RecentTblFiles.front(), "") << "saving leaves the recent list alone";

    // An existing file: "No" keeps it.
    Editor.EditCell(1, 1, "y");
    // SaveAs uses both answers: the file name first, then "No" to the question about replacing it.
    Dialogs->SaveAnswers.push_back(name);
    Dialogs->MessageAnswers.push_back(mrNo);
    EXPECT_FALSE(Files.SaveAs());
    EXPECT_EQ(Dialogs->FileRequests.back().FileName, "new.tbl");
    EXPECT_EQ(Dialogs->Messages.back().Text,
              Ansi("Файл ") + RusLowerCase(ShortenPath(name, 50)) + Ansi(" уже существует.\r\nЗаменить его?"));
    EXPECT_TRUE(Editor.Modified());
    // Save writes straight to the current file, so the "y" that SaveAs did not store now reaches
    // new.tbl.
    ASSERT_TRUE(Files.Save());
    TableModel back;
    ASSERT_TRUE(LoadTblFile(back, name));
    EXPECT_EQ(back.Cell(1, 1), "y");
}

TEST_F(TableFiles, ExitQuestionSavesToTheCurrentFile)
{
    EXPECT_TRUE(Files.SaveOnExit()) << "nothing changed: no question";
    EXPECT_TRUE(Dialogs->Messages.empty());

    Editor.EditCell(1, 1, "new");
    // No save answer is queued, which the scripted dialog treats as a cancel. SaveOnExit then
    // returns false, so the change is not lost by leaving.
    Dialogs->MessageAnswers.push_back(mrYes);  // save? yes; the save dialog is cancelled
    EXPECT_FALSE(Files.SaveOnExit());
    EXPECT_EQ(Dialogs->Messages[0].Text, Ansi("Интерактивная Таблица была создана.\r\nСохранить её в табличном файле?"));
    EXPECT_EQ(Dialogs->Messages[0].Buttons, TMsgDlgButtons(mbYes | mbNo));
    EXPECT_EQ(Dialogs->FileRequests.size(), 1u) << "no name: the save dialog";

    const AnsiString name = SaveSample(Folder.Folder() + "Named.tbl");
    // Only the name is set and the file is not loaded, so the editor still holds "new" while the
    // disk holds "saved". The question now speaks of a changed table and names the file.
    Editor.CurrentTblName = name;
    Dialogs->MessageAnswers.push_back(mrYes);
    EXPECT_TRUE(Files.SaveOnExit());
    EXPECT_EQ(Dialogs->Messages[1].Text,
              Ansi("Интерактивная Таблица была изменена.\r\nСохранить её в табличном файле?\r\n") + RusLowerCase(name));
    EXPECT_EQ(Dialogs->FileRequests.size(), 1u) << "a named table is saved without a dialog";
    TableModel back;
    ASSERT_TRUE(LoadTblFile(back, name));
    EXPECT_EQ(back.Cell(1, 1), "new");
}

TEST_F(TableFiles, LayoutFileBytesAndNames)
{
    // A layout refers to a table file by its path, so one must be open and its changes saved
    // before the layout is made.
    EXPECT_FALSE(Files.NewLayout());
    EXPECT_EQ(Dialogs->Messages.back().Text, Ansi("Табличный файл не открыт"));

    ForceDirectories(Folder.Folder() + "Tables");
    const AnsiString tbl = SaveSample(Folder.Folder() + "Tables/my.table.tbl");
    ASSERT_TRUE(Files.OpenTblFile(tbl));
    Editor.EditCell(1, 0, "changed");
    EXPECT_FALSE(Files.NewLayout());
    EXPECT_EQ(Dialogs->Messages.back().Text, Ansi("Табличный файл не сохранен после модификации"));
    ASSERT_TRUE(Files.Save());

    ASSERT_TRUE(Files.NewLayout());
    // Only the last extension is cut, so "my.table.tbl" gives "Mak_my.table". The path inside the
    // layout is relative to the program folder.
    const AnsiString file = MaketsFolder() + "Mak_my.table.txt";
    EXPECT_EQ(ReadWholeFile(file).value_or("(none)"), "Font: Rom#L\r\n\r\n[t](Tables/my.table.tbl)\r\n\r\n");
    EXPECT_EQ(Files.RecentLayouts.front(), "Mak_my.table");
    EXPECT_EQ(Editor.StatusSave, Ansi("Макет сохранен как\r\n") + file);

    // A path with blanks is quoted, so that the layout reads it whole.
    ForceDirectories(Folder.Folder() + "My Tables");
    ASSERT_TRUE(Files.OpenTblFile(SaveSample(Folder.Folder() + "My Tables/year 1.tbl")));
    ASSERT_TRUE(Files.NewLayout());
    EXPECT_EQ(ReadWholeFile(MaketsFolder() + "Mak_year 1.txt").value_or("(none)"),
              "Font: Rom#L\r\n\r\n[t](\"My Tables/year 1.tbl\")\r\n\r\n");

    // A folder whose name only begins like the program folder is not below it.
    const AnsiString sibling = Folder.Folder().substr(0, Folder.Folder().size() - 1) + "x/t.tbl";
    Editor.CurrentTblName = sibling;
    EXPECT_EQ(Files.LayoutTablePath(), sibling);
    EXPECT_EQ(TUtableFiles::LayoutName("C:\\a\\b.tbl"), "Mak_b");
}

TEST_F(TableFiles, RecreatingALayoutReplacesItsFilesAndClearingAsks)
{
    const AnsiString tbl = SaveSample(Folder.Folder() + "t1.tbl");
    ASSERT_TRUE(Files.OpenTblFile(tbl));
    std::vector<AnsiString> opened;
    // Stands in for the program that opens the finished layout and records each path it is given.
    Files.OpenDocument = [&](const AnsiString &f) { opened.push_back(f); };
    ASSERT_TRUE(Files.NewLayout());
    const AnsiString pdf = MaketsFolder() + "Mak_t1.pdf";
    ASSERT_TRUE(WriteWholeFile(pdf, "%PDF stale"));
    ASSERT_TRUE(Files.NewLayout());
    EXPECT_FALSE(FileExists(pdf)) << "the stale PDF goes";
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(Files.VisibleLayouts(), List{"Mak_t1"});
    EXPECT_EQ(ReadWholeFile(opened[1]).value_or(""), "Font: Rom#L\r\n\r\n[t](t1.tbl)\r\n\r\n");

    // Made again on a disk that fills up: the layout and its PDF stay, and the cause is named.
    const AnsiString layout = MaketsFolder() + "Mak_t1.txt";
    ASSERT_TRUE(WriteWholeFile(layout, "old layout\r\n"));
    ASSERT_TRUE(WriteWholeFile(pdf, "%PDF old"));
    {
        // The new layout takes 30 bytes, so a limit of 16 makes its write fail. The block ends the
        // limit before later steps write files again.
        TFileSizeLimit limit(16);
        ASSERT_TRUE(limit.Active());
        EXPECT_FALSE(Files.NewLayout());
    }
    EXPECT_EQ(ReadWholeFile(layout).value_or(""), "old layout\r\n");
    EXPECT_EQ(ReadWholeFile(pdf).value_or(""), "%PDF old");
    ASSERT_FALSE(Dialogs->Messages.empty());
    EXPECT_EQ(Dialogs->Messages.back().Text,
              Ansi("Файл ") + layout + "\r\n" + Ansi("нельзя записать: файл слишком велик"));
    // Still two: a layout that could not be written is not opened.
    EXPECT_EQ(opened.size(), 2u);

    Dialogs->MessageAnswers.push_back(mrNo);
    EXPECT_FALSE(Files.ClearLayouts());
    EXPECT_TRUE(FileExists(MaketsFolder() + "Mak_t1.txt"));
    Dialogs->MessageAnswers.push_back(mrYes);
    EXPECT_TRUE(Files.ClearLayouts());
    EXPECT_FALSE(FileExists(MaketsFolder() + "Mak_t1.txt"));
    EXPECT_TRUE(Files.VisibleLayouts().empty());
    // ClearLayouts stores the emptied list itself, with no WriteIni call here. The default "?"
    // would show up if the key were missing.
    EXPECT_EQ(TIniFile(SettingsFileName()).ReadString("UtableFiles", "Mak1", "?"), "");
}

TEST_F(TableFiles, RecentListsGoThroughTheIniFile)
{
    const AnsiString a = SaveSample(Folder.Folder() + "a.tbl"), b = SaveSample(Folder.Folder() + "b.tbl");
    ASSERT_TRUE(Files.OpenTblFile(a));
    ASSERT_TRUE(Files.OpenTblFile(b));
    Files.RecentLayouts[0] = "Mak_a";
    Files.WriteIni();
    TIniFile ini(SettingsFileName());
    EXPECT_EQ(ini.ReadString("UtableFiles", "Opf1", ""), b);
    EXPECT_EQ(ini.ReadString("UtableFiles", "Opf2", ""), a);
    EXPECT_EQ(ini.ReadString("UtableFiles", "Mak1", ""), "Mak_a");

    TUtableEditor other;
    // A second object with its own editor shares nothing with Files, so its lists can only come
    // from the ini file.
    TUtableFiles reread(other);
    reread.ReadIni();
    EXPECT_EQ(reread.RecentTblFiles, (List{b, a, "", "", ""}));
    DeleteFile(b);
    // The deleted file drops out when the list is shown, and the older entry moves up.
    EXPECT_EQ(reread.VisibleRecentFiles(), List{a});
    reread.ClearRecentFiles();
    EXPECT_EQ(reread.RecentTblFiles, List(5));
    EXPECT_EQ(TIniFile(SettingsFileName()).ReadString("UtableFiles", "Opf1", "?"), "");
}

TEST_F(TableFiles, TextExportAsksForTheDelimiter)
{
    Editor.SetColCount(2);
    Editor.SetRowCount(2);
    // The first index is the column: "a" and "b" share row 0, which is why the export must contain
    // them on one line with a tab between.
    Editor.Table.SetCell(0, 0, "a");
    Editor.Table.SetCell(1, 0, "b");
    Editor.Table.SetCell(0, 1, "c");
    Editor.Table.SetCell(1, 1, "d");
    const AnsiString name = Folder.Folder() + "cells.txt";
    // The answer is the word "TAB", which the export turns into the tab character.
    Files.QueryDelimiter = [] { return AnsiString("TAB"); };
    Dialogs->SaveAnswers.push_back(name);
    ASSERT_TRUE(Files.ExportText(false));
    const std::string rows = ReadWholeFile(name).value_or("");
    EXPECT_NE(rows.find("a\tb"), std::string::npos) << rows;
    Files.QueryDelimiter = [] { return AnsiString(); };
    EXPECT_FALSE(Files.ExportText(true)) << "an empty answer stops";
}

} // namespace

// A document that cannot be saved: the error names the file and the system's cause in Russian.
#include "MainWindowFixture.h"

#include "../common/LockedFolder.h"

#include <QAction>

TEST_F(MainWindowTest, SaveErrorsNameTheCause)
{
    TFormDocSpecialSet &f = Make();
    ASSERT_TRUE(ForceDirectories(Folder + "locked"));
    ASSERT_TRUE(WriteWholeFile(Folder + "plain.txt", "x"));
    const AnsiString head = Ansi("Ошибка записи файла ");
    struct Case {
        AnsiString Name;
        const char *Cause;
    } cases[] = {
        {Folder + "locked/new.txt", "Нет прав на запись"},
        {Folder + "missing/new.txt", "Нет такой папки или файла"},
        {Folder + "plain.txt/new.txt", "Часть пути не является папкой"},
        {Folder + "locked", "Это папка, а не файл"},
        {Folder + std::string(300, 'n') + ".txt", "Слишком длинное имя"},
    };
    TLockedFolder lock(AnsiToUtf8(Folder + "locked"));
    if (!lock.Locked())
        GTEST_SKIP() << "no way to make a read-only folder here";
    f.ActFileNew->trigger();
    f.ActiveEditor->Lines->SetText("new\r\n");
    for (const Case &c : cases) {
        Dlg->Messages.clear();
        Dlg->SaveAnswers = {c.Name};
        f.ActFileSaveAs->trigger();
        ASSERT_EQ(Dlg->Messages.size(), 1u) << c.Cause;
        EXPECT_EQ(Dlg->Messages[0].Type, TMsgDlgType::mtError);
        EXPECT_EQ(AnsiToUtf8(Dlg->Messages[0].Text), AnsiToUtf8(head + c.Name + "\r\n" + Ansi(c.Cause)));
    }
    EXPECT_TRUE(f.ActiveEditor->Lines->Modified());
}

// A table saved from its window into a folder it cannot write: the cause, not "busy", and the
// table stays unnamed and edited.
TEST_F(MainWindowTest, TableSaveErrorsNameTheCause)
{
    TFormDocSpecialSet &f = Make();
    ASSERT_TRUE(ForceDirectories(Folder + "locked"));
    TLockedFolder lock(AnsiToUtf8(Folder + "locked"));
    if (!lock.Locked())
        GTEST_SKIP() << "no way to make a read-only folder here";
    f.mmTabl->trigger();
    ASSERT_TRUE(FormUTable);
    FormUTable->Editor.Table.SetCell(1, 1, "x");
    FormUTable->Editor.SetModified(true);
    QAction *saveAs = nullptr;
    for (QAction *a : FormUTable->findChildren<QAction *>())
        if (a->text() == ToQStringRaw(Ansi("Сохранить как Tbl ...")))
            saveAs = a;
    ASSERT_TRUE(saveAs);
    const AnsiString name = Folder + "locked/t.tbl";
    Dlg->SaveAnswers = {name};
    saveAs->trigger();
    ASSERT_EQ(Dlg->Messages.size(), 1u);
    EXPECT_EQ(AnsiToUtf8(Dlg->Messages[0].Text), AnsiToUtf8(Ansi("Файл ") + name + "\r\n" + Ansi("нельзя создать: нет прав на запись в папку")));
    EXPECT_TRUE(FormUTable->Editor.CurrentTblName.empty());
    EXPECT_TRUE(FormUTable->Editor.Modified());
    CloseTableWindowForGood();
}

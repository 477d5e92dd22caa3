// A document that cannot be saved: the error names the file and the system's cause in Russian.
#include "MainWindowFixture.h"

#include "../common/LockedFolder.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>

#include <functional>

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

// A name with a character that 1251 lacks cannot reach the program (it would read "?" and name
// another file): the real open and save dialogs say so and stay open, and the file whose name
// reads the same in 1251 is neither opened nor overwritten.
TEST_F(MainWindowTest, FileDialogsRefuseNamesOutside1251)
{
    TFormDocSpecialSet &f = Make();
    ASSERT_TRUE(WriteWholeFile(Folder + "x?.txt", "precious\r\n"));
    const QString greek = PlainLocalFileName(Folder) + QString::fromUtf8("x\xCE\xBB.txt");
    QFile own(greek);
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("lambda\r\n");
    own.close();
    f.ActFileNew->trigger();
    f.ActiveEditor->Lines->SetText("new\r\n");
    const struct {
        const char *what;
        std::function<bool()> run;
    } cases[] = {{"save", [&] { return f.SaveDocumentAs(); }}, {"open", [&] { return f.OpenFile(); }}};
    struct RealDialogs {
        std::unique_ptr<IDialogs> scripted = SetDialogs(MakeQtDialogs());
        ~RealDialogs() { SetDialogs(std::move(scripted)); }
    };
    auto real = std::make_unique<RealDialogs>();
    for (const auto &c : cases) {
        QStringList told;
        bool chosen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                told << box->text();
                box->accept();
            } else if (auto *d = qobject_cast<QFileDialog *>(modal)) {
                if (chosen)
                    return d->reject();  // still open after the message
                chosen = true;
                d->selectFile(greek);
                // as the dialog's own button does, once this tick is over: what accept shows is
                // answered by the next ticks
                QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
            }
        });
        poll.start(20);
        EXPECT_FALSE(c.run()) << c.what;
        poll.stop();
        EXPECT_EQ(told.size(), 1) << c.what;
        EXPECT_TRUE(!told.isEmpty() && told[0].contains(greek)) << c.what;
    }
    real.reset();
    EXPECT_EQ(*ReadWholeFile(Folder + "x?.txt"), "precious\r\n");
    EXPECT_EQ(f.Pages->count(), 2);
    EXPECT_TRUE(f.ActiveEditor->Lines->Modified());
    EXPECT_TRUE(f.ActiveEditor->Lines->Untitled);
}

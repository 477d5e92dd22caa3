#include "platform/Dialogs.h"

#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QListView>
#include <QTest>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <functional>

namespace {

// Runs handle on the modal window as soon as one is up (the Qt dialogs are modal: the test
// answers them from a timer instead of blocking).
class TModalAnswer {
public:
    explicit TModalAnswer(std::function<void(QWidget *)> handle) : Handle_(std::move(handle))
    {
        QObject::connect(&Timer_, &QTimer::timeout, [this] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                Timer_.stop();
                Handle_(w);
            }
        });
        Timer_.start(20);
    }

private:
    std::function<void(QWidget *)> Handle_;
    QTimer Timer_;
};

} // namespace

TEST(Dialogs, ScriptedAnswersAndRecordsAndGuardRestores)
{
    IDialogs *before = &Dialogs();
    {
        TScriptedDialogsGuard d;
        EXPECT_EQ(&Dialogs(), &*d);
        ShowWarning(Ansi("Нет текста"));
        EXPECT_TRUE(AskYesNo("save?"));                     // default: Yes
        d->MessageAnswers.push_back(mrNo);
        EXPECT_FALSE(AskYesNo("again?"));
        EXPECT_EQ(MessageDlg("ok?", TMsgDlgType::mtError, mbOK | mbCancel), mrOk);
        ASSERT_EQ(d->Messages.size(), 4u);
        EXPECT_EQ(d->Messages[0].Text, Ansi("Нет текста"));
        EXPECT_EQ(d->Messages[0].Type, TMsgDlgType::mtWarning);
        EXPECT_EQ(d->Messages[1].Buttons, TMsgDlgButtons(mbYes | mbNo));

        d->SaveAnswers.push_back(AnsiString("/tmp/a.txt"));
        EXPECT_EQ(Dialogs().SaveFile({"t", "", "", "", "txt", false}).value_or(""), "/tmp/a.txt");
        EXPECT_FALSE(Dialogs().SaveFile({}).has_value());  // queue empty: cancelled
        EXPECT_TRUE(Dialogs().OpenFiles({}).empty());
        EXPECT_EQ(d->FileRequests.size(), 3u);
    }
    EXPECT_EQ(&Dialogs(), before);
}

TEST(Dialogs, QtMessageBoxReturnsThePressedButton)
{
    auto qt = MakeQtDialogs();
    QString shown;
    TModalAnswer answer([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        ASSERT_NE(box, nullptr);
        shown = box->text();
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(qt->MessageDlg(Ansi("Сохранить?\r\nДа"), TMsgDlgType::mtConfirmation, mbYes | mbNo, {}), mrNo);
    EXPECT_EQ(shown, QString::fromUtf8("Сохранить?\nДа"));
}

// File dialogs start where the program-side path points, backslashes and letter case included.
TEST(Dialogs, QtFileDialogsStartInTheMappedFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir().mkpath(tmp.path() + "/Docs/Sub"));
    const AnsiString b = FromLocalFileName(tmp.path());
    auto qt = MakeQtDialogs();

    struct Case {
        AnsiString initialDir, fileName;
        QString folder;
    };
    const std::vector<Case> cases = {
        {b + "\\docs", "new.txt", tmp.path() + "/Docs"},
        {b + "\\docs", b + "\\DOCS\\sub\\x.txt", tmp.path() + "/Docs/Sub"},  // a full name stands alone
        {b + "/docs/sub", "", tmp.path() + "/Docs/Sub"},
    };
    for (const Case &c : cases) {
        QString seen;
        TModalAnswer answer([&](QWidget *w) {
            auto *dlg = qobject_cast<QFileDialog *>(w);
            ASSERT_NE(dlg, nullptr);
            seen = dlg->directory().absolutePath();
            dlg->reject();
        });
        EXPECT_FALSE(qt->SaveFile({"t", "Text (*.txt)|*.txt", c.initialDir, c.fileName, "txt", false}).has_value());
        EXPECT_EQ(seen, c.folder) << c.initialDir << " + " << c.fileName;
    }
}

TEST(ScriptedDialogsDefaults, AnswerWithAButtonThatWasOffered)
{
    TScriptedDialogsGuard d;
    EXPECT_EQ(MessageDlg("a", TMsgDlgType::mtWarning, mbCancel), mrCancel);
    EXPECT_EQ(MessageDlg("b", TMsgDlgType::mtWarning, mbNo | mbCancel), mrNo);
    EXPECT_EQ(MessageDlg("c", TMsgDlgType::mtWarning, mbOK | mbCancel), mrOk);
    EXPECT_EQ(MessageDlg("d", TMsgDlgType::mtWarning, mbYes | mbNo | mbCancel), mrYes);
}

// The standard dialogs speak Russian, as the program does, and a save dialog whose caller asks
// its own question about an existing file asks none itself.
TEST(Dialogs, QtDialogsInRussianAndOneOverwriteQuestion)
{
    ASSERT_TRUE(LoadQtTranslations());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("Отмена"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), QString::fromUtf8("&Имя файла:"));

    auto qt = MakeQtDialogs();
    for (bool own : {false, true}) {
        bool confirms = !own;
        TModalAnswer answer([&](QWidget *w) {
            auto *dlg = qobject_cast<QFileDialog *>(w);
            ASSERT_NE(dlg, nullptr);
            confirms = !dlg->testOption(QFileDialog::DontConfirmOverwrite);
            dlg->reject();
        });
        TFileDialogOptions o;
        o.Title = "t";
        o.OwnOverwriteQuestion = own;
        EXPECT_FALSE(qt->SaveFile(o).has_value());
        EXPECT_EQ(confirms, !own);
    }
}

// Every filter the program's file dialogs use lists the files it names, counted in the dialog's
// own file list.
TEST(Dialogs, QtFileDialogsListTheFilesOfEachFilter)
{
    QTemporaryDir tmp;
    for (const char *name : {"pic.jpg", "PIC2.JPEG", "anim.gif", "b.bmp", "i.ico", "doc.txt", "t.tbl", "T2.TBL",
                             "w.xls", "w2.xlsx", "r.pdf", "a.dot", "README"}) {
        QFile f(tmp.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkpath(tmp.path() + "/sub"));
    const int all = 13;
    struct Case {
        const char *filter;
        std::vector<int> counts;
    };
    const std::vector<Case> cases = {
        {"Графические файлы (*.jpg,*.jpeg,*.gif,*.bmp,*.ico)|*.jpg;*.jpeg;*.gif;*.bmp;*.ico|Все файлы (*.*)|*.*", {5, all}},
        {"XLS-файлы (*.xls;*.xlsx)|*.xls;*.xlsx|Все файлы (*.*)|*.*", {2, all}},
        {"Текстовые файлы (*.txt)|*.txt|Все файлы (*.*)|*.*", {1, all}},
        {"Текстовые-файлы (*.txt)|*.txt|Все файлы (*.*)|*.*", {1, all}},
        {"Табличные файлы (*.tbl)|*.tbl|Все файлы (*.*)|*.*", {2, all}}, // any letter case
        {"PDF-файлы (*.pdf)|*.pdf|Все файлы (*.*)|*.*", {1, all}},
        {"Pdf файлы (*.pdf)|*.pdf", {1}},
        {"Архивные файлы (*.dot)|*.dot|Все файлы (*.*)|*.*", {1, all}},
    };
    auto qt = MakeQtDialogs();
    for (const Case &c : cases) {
        std::vector<int> counts;
        TModalAnswer answer([&](QWidget *w) {
            auto *dlg = qobject_cast<QFileDialog *>(w);
            ASSERT_NE(dlg, nullptr);
            auto *list = dlg->findChild<QListView *>("listView");
            ASSERT_NE(list, nullptr);
            const auto files = [&] {
                int n = 0;
                const QModelIndex root = list->rootIndex();
                for (int r = 0; r < list->model()->rowCount(root); ++r)
                    n += QFileInfo(dlg->directory().filePath(list->model()->index(r, 0, root).data().toString())).isFile();
                return n;
            };
            for (const QString &f : dlg->nameFilters()) {
                dlg->selectNameFilter(f);
                // the list is filled in the background: wait until it settles
                int last = -1, stable = 0;
                (void)QTest::qWaitFor([&] {
                    const int n = files();
                    stable = n == last ? stable + 1 : 0;
                    last = n;
                    return stable >= 5;
                }, 3000);
                counts.push_back(last);
            }
            dlg->reject();
        });
        EXPECT_TRUE(qt->OpenFiles({"t", Ansi(c.filter), FromLocalFileName(tmp.path()), "", "", false}).empty());
        EXPECT_EQ(counts, c.counts) << c.filter;
    }
}

// The warnings of a run come together: a group gathers what ShowWarning is given, an inner group
// joins the outermost, a flush shows what is gathered so far; errors stay boxes, and nothing is
// gathered without a group.
TEST(Dialogs, WarningGroupsShowTheWarningsOfOneRunInOneWindow)
{
    TScriptedDialogsGuard d;
    using W = std::vector<AnsiString>;
    {
        TWarningGroup run;
        ShowWarning("a");
        {
            TWarningGroup inner;
            ShowWarning("b");
        }
        EXPECT_TRUE(d->WarningWindows.empty());
        ShowGatheredWarnings();
        ShowGatheredWarnings(); // nothing new: no window
        ASSERT_EQ(d->WarningWindows.size(), 1u);
        EXPECT_EQ(d->WarningWindows[0], (W{"a", "b"}));
        ShowWarning("c");
        ShowError("e");
        ShowWarning("d");
    }
    ASSERT_EQ(d->WarningWindows.size(), 2u);
    EXPECT_EQ(d->WarningWindows[1], (W{"c", "d"}));
    ASSERT_EQ(d->Messages.size(), 1u);
    EXPECT_EQ(d->Messages[0].Text, "e");
    {
        TWarningGroup quiet;
    }
    EXPECT_EQ(d->WarningWindows.size(), 2u);
    ShowWarning("f");
    ASSERT_EQ(d->Messages.size(), 2u);
    EXPECT_EQ(d->Messages[1].Type, TMsgDlgType::mtWarning);
}

// The window lists a warning on one line, each of its lines cut short; control bytes of a binary
// file show as blanks.
TEST(Dialogs, ShortWarningQuotesEachLineShort)
{
    const AnsiString longLine(1700, 'x');
    const struct {
        AnsiString text, shown;
    } cases[] = {
        {Ansi("Нет файла Картинки\r\n/a/b.gif"), Ansi("Нет файла Картинки /a/b.gif")},
        {Ansi("Строка шире текста, строка 7:\r\n  ") + longLine + Ansi("\r\n(выходит за поля: ") + longLine + ")",
         Ansi("Строка шире текста, строка 7: ") + AnsiString(40, 'x') + "... " + Ansi("(выходит за поля: ") +
             AnsiString(40 - Ansi("(выходит за поля: ").size(), 'x') + "..."},
        {AnsiString("a\tb\0c\r\n\r\n  d  ", 14), "a b c d"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShortWarning(c.text), c.shown) << AnsiToUtf8(c.text.substr(0, 80));
}

// 240 warnings about 1,700-character lines: one window that fits the screen, with the count, a
// line each and the chosen one's full text, closed by its one button.
TEST(Dialogs, QtWarningsWindowFitsTheScreenWhateverItLists)
{
    const AnsiString line(1700, 'w');
    std::vector<AnsiString> warnings;
    for (int i = 1; i <= 240; ++i)
        warnings.push_back(Ansi("Строка шире текста, строка ") + std::to_string(i) + ":\r\n" + line + "\r\n" +
                           Ansi("(выходит за поля: ") + line + ")");
    auto qt = MakeQtDialogs();
    bool seen = false;
    TModalAnswer answer([&](QWidget *w) {
        seen = true;
        struct TCloseAnyway { // a failed check does not leave the test waiting
            QWidget *W;
            ~TCloseAnyway() { W->close(); }
        } closeAnyway{w};
        EXPECT_EQ(w->objectName(), "WarningsWindow");
        const QRect room = w->screen()->availableGeometry();
        EXPECT_TRUE(room.contains(w->frameGeometry())) << w->frameGeometry().width() << "x" << w->frameGeometry().height();
        EXPECT_LE(w->frameGeometry().height(), 768);
        EXPECT_LE(w->frameGeometry().width(), 1024);
        auto *list = w->findChild<QListWidget *>("lbWarnings");
        auto *count = w->findChild<QLabel *>("lbCount");
        auto *full = w->findChild<QPlainTextEdit *>("mmWarning");
        ASSERT_TRUE(list && count && full);
        EXPECT_EQ(list->count(), 240);
        EXPECT_EQ(count->text(), QString::fromUtf8("Предупреждений: 240"));
        EXPECT_LT(list->item(239)->text().size(), 130);
        EXPECT_TRUE(list->item(239)->text().startsWith(QString::fromUtf8("Строка шире текста, строка 240: ")));
        EXPECT_EQ(full->toPlainText(), ToQString(warnings[0]));
        list->setCurrentRow(5);
        EXPECT_EQ(full->toPlainText(), ToQString(warnings[5]));
        if (getenv("SCX_DUMP")) { // the whole screen, to look at (under Xvfb)
            QTest::qWait(1500);
            w->screen()->grabWindow(0).save("warnings-window.png");
        }
        auto *ok = w->findChild<QDialogButtonBox *>();
        ASSERT_NE(ok, nullptr);
        ok->button(QDialogButtonBox::Ok)->click();
    });
    qt->ShowWarnings(warnings);
    EXPECT_TRUE(seen);
}

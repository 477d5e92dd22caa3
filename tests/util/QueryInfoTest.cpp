// The query dialog driven by keys posted from a timer, its settings section read back by Python,
// and the input helpers.
#include "util/QueryInfo.h"

#include "../common/ToolRunner.h"
#include "DialogDriver.h"
#include "platform/Beep.h"
#include "platform/IniFile.h"
#include "platform/Keyboard.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QToolTip>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A program folder of its own, so the settings file is fresh.
struct TProgramFolder {
    fs::path Path;
    TProgramFolder()
    {
        // The process id keeps parallel runs apart; the random part separates folders made within
        // one process, since rand() without a seed repeats its sequence in every run.
        Path = fs::temp_directory_path() / ("scx_query_" + std::to_string(::getpid()) + "_" + std::to_string(rand()));
        fs::create_directories(Path);
        SetProgramFolder(Path.string() + "/");
    }
    ~TProgramFolder()
    {
        // The program folder is reset before the directory goes, so the setting does not point at
        // a path that has been removed.
        SetProgramFolder("");
        fs::remove_all(Path);
    }
    // The name comes from the global program folder and not from Path, so it is right only while
    // this object is the one that set it last.
    AnsiString Ini() const { return SettingsFileName(); }
};

// Read at every tick of the driver. The pointer is null before the dialog is made and after it is
// freed, and the driver skips such ticks.
QWidget *QueryWindow()
{
    return FormQueryInfo;
}

// Asks one question and returns the answer. QueryString blocks until the window closes, so the
// steps must be queued beforehand; the unused driver parameter makes each caller have a driver at
// hand. The preset "unchanged" would show up if no answer were written.
AnsiString Ask(TDialogDriver &, const AnsiString &def, bool requireText, bool allowBreak, bool noFilter = false)
{
    AnsiString result = "unchanged";
    QueryString(Ansi("Разделитель"), def, {}, result, 0, noFilter, true, requireText, allowBreak);
    // Deferred deletion normally waits for an event loop, and none runs here once the question is
    // over. Flushing it by hand frees the dialog before the caller looks at FormQueryInfo.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}

// Accepts the current text. The window argument is ignored, so other steps may pass nullptr.
void Enter(QWidget *)
{
    SendKey(FormQueryInfo->edQuery, Qt::Key_Return);
}

TEST(QueryString, KeysAnswerTheQuestion)
{
    TProgramFolder folder;
    {
        // The driver's timer ticks inside the modal loop that Ask starts, which is why the driver
        // and its steps come first.
        TDialogDriver d(QueryWindow);
        d.Step(Enter);
        EXPECT_EQ(Ask(d, "EOLN", false, false), "EOLN");
        EXPECT_EQ(d.Left(), 0);
        EXPECT_EQ(FormQueryInfo, nullptr); // freed after every question
    }
    {
        TDialogDriver d(QueryWindow);
        d.Step([](QWidget *) {
            // The field opens with the default answer, and typing would add to it.
            FormQueryInfo->edQuery->clear();
            TypeText(FormQueryInfo->edQuery, QStringLiteral("ab;Яz"));
            SendKey(FormQueryInfo->edQuery, Qt::Key_Return);
        });
        EXPECT_EQ(Ask(d, "EOLN", false, false), Ansi("ab;Яz"));
    }
    {
        // The pattern filter drops "-" and "ё" with a beep; without the filter they pass.
        ResetBeepCount();
        TDialogDriver d(QueryWindow);
        d.Step([](QWidget *) {
            TypeText(FormQueryInfo->edQuery, QStringLiteral("a-bё"));
            SendKey(FormQueryInfo->edQuery, Qt::Key_Return);
        });
        EXPECT_EQ(Ask(d, "", false, false), "ab");
        // One beep for each rejected character: "-" and "ё".
        EXPECT_EQ(BeepCount(), 2);
        // The first driver is still alive but has no steps left, so within its time limit it
        // leaves the second window to d2.
        TDialogDriver d2(QueryWindow);
        d2.Step([](QWidget *) {
            TypeText(FormQueryInfo->edQuery, QStringLiteral("a-b"));
            SendKey(FormQueryInfo->edQuery, Qt::Key_Return);
        });
        EXPECT_EQ(Ask(d2, "", false, false, true), "a-b");
    }
    {
        // Editing shortcuts are control characters: they reach the field without a beep.
        ResetBeepCount();
        TDialogDriver d(QueryWindow);
        d.Step([](QWidget *) {
            // Ctrl+A arrives with the text of character 1, which lies below the printable range
            // that the filter examines.
            SendKey(FormQueryInfo->edQuery, Qt::Key_A, QString(QChar(1)), Qt::ControlModifier);
            SendKey(FormQueryInfo->edQuery, Qt::Key_Return);
        });
        EXPECT_EQ(Ask(d, "x", false, false), "x");
        EXPECT_EQ(BeepCount(), 0);
    }
}

TEST(QueryString, RequiredTextAndBreak)
{
    TProgramFolder folder;
    struct Case {
        bool allowBreak;
        const char *expect;
    };
    for (const Case c : {Case{false, ""}, Case{true, "<break>"}}) {
        // An accepted empty answer asks again; Esc then leaves the question.
        int shows = 0;
        // The steps refer to shows, so it is declared before the driver and outlives them.
        TDialogDriver d(QueryWindow);
        // Return on an empty field does not end the question, because text is required. The window
        // is visible again for the second step, where Esc gives "" or "<break>" depending on
        // allowBreak.
        d.Step([&](QWidget *) { ++shows; Enter(nullptr); });
        d.Step([&](QWidget *) {
            ++shows;
            EXPECT_EQ(FormQueryInfo->cmbPatt->count(), 9); // the history is read once
            SendKey(FormQueryInfo->edQuery, Qt::Key_Escape);
        });
        EXPECT_EQ(Ask(d, "", true, c.allowBreak), c.expect);
        EXPECT_EQ(shows, 2);
    }
    // The close box breaks too.
    TDialogDriver d(QueryWindow);
    d.Step([](QWidget *w) { w->close(); });
    EXPECT_EQ(Ask(d, "text", false, true), "<break>");
    // Other modes ask nothing and leave the result.
    AnsiString result = "kept";
    // The mode argument is 1 here and 0 in Ask. The result stays "kept", yet the dialog object is
    // created and remains, so the test has to close it itself below.
    QueryString("p", "d", "", result, 1, false, false, false, false);
    EXPECT_EQ(result, "kept");
    // 1049 is 0x0419, the Russian layout.
    EXPECT_EQ(ActiveKeyboardLayoutId(), 1049);
    FormQueryInfo->CloseWithResult(TExitResult::ApplicationExiting);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(QueryString, HistoryIniRoundTrip)
{
    TProgramFolder folder;
    {
        TIniFile ini(folder.Ini());
        // An entry in a foreign section, to prove that saving the dialog's settings leaves the
        // rest of the file alone.
        ini.WriteString("Other", "Key", "kept");
        for (int i = 0; i < 9; ++i)
            ini.WriteString("QueryInfo", "Patt0" + std::to_string(i), Ansi("шаблон") + std::to_string(i));
        ini.WriteInteger("QueryInfo", "PattInd", 2);
        ini.WriteString("QueryInfo", "PattTxt", Ansi("шаблон2"));
        // Written out before the dialog opens, because the dialog reads the file on its own.
        ini.UpdateFile();
    }
    // A dialog that never asked (mode 1) read no history and must not wipe it at exit.
    AnsiString unused;
    // Mode 1 again: the dialog exists but asks nothing. Had its exit saved an empty history, the
    // checks on slot 2 below would fail.
    QueryString("p", "", "", unused, 1, false, true, false, false);
    FormQueryInfo->CloseWithResult(TExitResult::ApplicationExiting);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    TDialogDriver d(QueryWindow);
    d.Step([](QWidget *) {
        // Index and text come from PattInd and PattTxt as stored above.
        EXPECT_EQ(FormQueryInfo->cmbPatt->currentIndex(), 2);
        EXPECT_EQ(FormQueryInfo->cmbPatt->currentText(), QStringLiteral("шаблон2"));
        // A new pattern goes to slot 0, the others move down and the eighth slot's entry drops.
        FormQueryInfo->cmbPatt->setEditText(QStringLiteral("*.тбл"));
        FormQueryInfo->AddPatternClick();
        Enter(nullptr);
    });
    EXPECT_EQ(Ask(d, "x", false, false), "x");

    // Python reads the file independently of TIniFile, so an error shared by its reading and
    // writing cannot hide. The script arrives on standard input and the path as its argument.
    // Setting optionxform to str keeps the case of the keys, which the parser would otherwise
    // lower, and turning interpolation off leaves percent signs alone.
    const std::string py =
        "import configparser,sys\n"
        "c=configparser.ConfigParser(interpolation=None)\n"
        "c.optionxform=str\n"
        "c.read(sys.argv[1],encoding='cp1251')\n"
        "s=c['QueryInfo']\n"
        "print('|'.join(s['Patt%02d'%i] for i in range(9)))\n"
        "print(s['PattInd'],s['PattTxt'],c['Other']['Key'])\n";
    const std::string out = scx_test::RunTool("python3 - '" + folder.Ini() + "'", py);
    // Slots 0 to 7 shift: the new pattern takes 0, шаблон0 to шаблон6 move to 1 to 7, and шаблон7
    // drops out. Slot 8 lies outside the shift and keeps шаблон8. The new pattern is also the
    // current one, so PattInd is 0.
    EXPECT_EQ(out, "*.тбл|шаблон0|шаблон1|шаблон2|шаблон3|шаблон4|шаблон5|шаблон6|шаблон8\n"
                   "0 *.тбл kept\n");
}

TEST(InputHelpers, FilterPatternKeyOverAllCodes)
{
    // The only codes from 32 to 191 that pass, apart from "-" when minus is set.
    const std::string allowed = " *.0123456789;?ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~";
    for (bool minus : {false, true}) {
        ResetBeepCount();
        int rejected = 0;
        for (int code = 0; code < 256; ++code) {
            char key = char(code);
            FilterPatternKey(nullptr, key, false, minus);
            // Control codes below 32 pass so that editing keys work, and codes from 192 up pass as
            // the Cyrillic letters of code page 1251.
            const bool pass = code < 32 || code >= 192 || allowed.find(char(code)) != std::string::npos ||
                              (code == '-' && minus);
            // A rejected key is set to 0, which is how the filter tells its caller to drop it.
            EXPECT_EQ(key, pass ? char(code) : 0) << code;
            rejected += !pass;
        }
        EXPECT_EQ(BeepCount(), rejected);
        // The 69 listed characters leave 256 - 32 - 64 - 69 = 91 rejected codes, or 90 when "-" is
        // let through.
        EXPECT_EQ(rejected, 256 - 32 - 64 - int(allowed.size()) - (minus ? 1 : 0));
    }
    // Ё (168) and ё (184) stay out.
    for (unsigned char c : {168, 184}) {
        char key = char(c);
        FilterPatternKey(nullptr, key, false, true);
        EXPECT_EQ(key, 0);
    }
    // widen: the box grows by 8 pixels once the text fills it.
    QLineEdit e;
    e.resize(80, 20);
    e.setText("123456789");
    char key = 'a';
    FilterPatternKey(&e, key, true, false);
    EXPECT_EQ(e.width(), 88);
    // Eight characters do not fill the box, now 88 pixels wide, so the width stays; the box does
    // not shrink back either.
    e.setText("12345678");
    FilterPatternKey(&e, key, true, false);
    EXPECT_EQ(e.width(), 88);
}

TEST(InputHelpers, OverflowHintAt80Pixels)
{
    QLineEdit e;
    e.resize(80, 20);
    QComboBox cb;
    cb.setEditable(true);
    cb.resize(80, 20);
    // The two lengths straddle the limit: at 80 pixels 13 characters give no hint, while 14 give
    // the whole text.
    for (int len : {13, 14}) {
        const QString text(len, 'x');
        e.setText(text);
        cb.setEditText(text);
        EXPECT_EQ(GetOverflowHint(&e), len == 14 ? FromQStringRaw(text) : "") << len;
        EXPECT_EQ(GetOverflowHint(&cb), len == 14 ? FromQStringRaw(text) : "") << len;
    }
    QFont bold = e.font();
    // Bold characters are counted as wider, so the limit falls and 11 characters are already too
    // many.
    bold.setBold(true);
    e.setFont(bold);
    e.setText(QString(11, 'x'));
    EXPECT_EQ(GetOverflowHint(&e), std::string(11, 'x'));
    e.setText(QString(10, 'x'));
    EXPECT_EQ(GetOverflowHint(&e), "");
    // Only edit and combo boxes themselves.
    struct TMyEdit : QLineEdit {};
    // TMyEdit has no meta-object of its own, so className() would still say QLineEdit; a test by
    // that name would wrongly let it through.
    TMyEdit sub;
    sub.resize(80, 20);
    sub.setText(QString(40, 'x'));
    EXPECT_EQ(GetOverflowHint(&sub), "");
    QLabel label(QString(40, 'x'));
    EXPECT_EQ(GetOverflowHint(&label), "");
    EXPECT_EQ(GetOverflowHint(nullptr), "");

    // While the owner exists, a tooltip over a full box shows the box's whole text.
    QWidget window;
    auto *box = new QLineEdit(&window);
    box->setGeometry(0, 0, 80, 20);
    box->setToolTip("short");
    box->setText(QString(20, 'y'));
    window.show();
    {
        // The owner's lifetime bounds the hints. After this block the same event must show the
        // box's own tooltip again.
        QObject owner;
        InstallOverflowHints(&owner);
        QHelpEvent tip(QEvent::ToolTip, {5, 5}, box->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(box, &tip);
        EXPECT_EQ(QToolTip::text(), QString(20, 'y'));
    }
    QToolTip::hideText();
    QHelpEvent tip(QEvent::ToolTip, {5, 5}, box->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(box, &tip);
    EXPECT_EQ(QToolTip::text(), "short");
}

std::vector<std::string> Items(const QComboBox &c)
{
    std::vector<std::string> v;
    for (int i = 0; i < c.count(); ++i)
        v.push_back(c.itemText(i).toStdString());
    return v;
}

TEST(InputHelpers, ComboHistoryKey)
{
    QComboBox c;
    c.setEditable(true);
    for (const char *s : {"a", "b", "c", "d", "e", "f", "g", "h", "i"})
        c.addItem(s);
    int enter = KeyEnter, del = KeyDelete;
    c.setEditText("c"); // already stored: nothing changes
    ComboHistoryKey(&c, enter, 0, 0);
    EXPECT_EQ(Items(c), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
    c.setEditText("new");
    // The new text enters at 0, a to g move down one, and h falls out. The ninth entry, i, is
    // fixed, so the count stays at nine.
    ComboHistoryKey(&c, enter, 0, 0);
    EXPECT_EQ(Items(c), (std::vector<std::string>{"new", "a", "b", "c", "d", "e", "f", "g", "i"}));
    EXPECT_EQ(c.currentIndex(), 0);
    c.setEditText("x");
    ComboHistoryKey(&c, del, 0, 0); // wrong key for the mode
    EXPECT_EQ(c.count(), 9);
    c.setCurrentIndex(3);
    // Mode 2 deletes the selected entry, here c. The entries d to g move up, an empty one fills
    // slot 7 and i stays last, so the list keeps its nine slots and the selection returns to the
    // top.
    ComboHistoryKey(&c, del, 2, 0);
    EXPECT_EQ(Items(c), (std::vector<std::string>{"new", "a", "b", "d", "e", "f", "g", "", "i"}));
    EXPECT_EQ(c.currentIndex(), 0);
    EXPECT_EQ(c.currentText(), "new");

    // A short list (only its real entries) grows and shrinks without empty entries.
    QComboBox s;
    s.setEditable(true);
    s.addItem("def");
    s.addItem("one");
    s.setEditText("two");
    // The last argument is the first slot that may change. With 1, "def" stays in front and the
    // new text goes to slot 1.
    ComboHistoryKey(&s, enter, 0, 1);
    EXPECT_EQ(Items(s), (std::vector<std::string>{"def", "two", "one"}));
    s.setCurrentIndex(2);
    ComboHistoryKey(&s, del, 2, 1);
    EXPECT_EQ(Items(s), (std::vector<std::string>{"def", "two"}));
}

TEST(InputHelpers, ComboEnterAddItem)
{
    QComboBox c;
    c.setEditable(true);
    c.addItem("X+Y");
    int enter = KeyEnter, del = KeyDelete;
    c.setEditText("x+y");
    // Stored entries are compared without regard to case, so x+y counts as a duplicate of X+Y.
    // Blank text is refused as well.
    EXPECT_FALSE(ComboEnterAddItem(&c, enter, 0));
    c.setEditText("  ");
    EXPECT_FALSE(ComboEnterAddItem(&c, enter, 0));
    c.setEditText(QStringLiteral("Ая"));
    EXPECT_TRUE(ComboEnterAddItem(&c, enter, 0));
    c.setEditText(QStringLiteral("аЯ")); // Cyrillic case folds too
    EXPECT_FALSE(ComboEnterAddItem(&c, enter, 0));
    EXPECT_EQ(c.count(), 2);
    // New entries go to the end and become current, unlike in ComboHistoryKey, which puts them in
    // front.
    EXPECT_EQ(c.currentIndex(), 1);
    c.setCurrentIndex(0);
    EXPECT_TRUE(ComboEnterAddItem(&c, del, 2));
    EXPECT_EQ(Items(c), (std::vector<std::string>{"Ая"}));
    // With nothing selected there is nothing to delete. The check after it sends Enter in the
    // delete mode, which is refused too.
    c.setCurrentIndex(-1);
    EXPECT_FALSE(ComboEnterAddItem(&c, del, 2));
    EXPECT_FALSE(ComboEnterAddItem(&c, enter, 2));
}

TEST(InputHelpers, DelayAndKeyboard)
{
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    // Even a wait of zero must process pending events, or the timer set just above would not have
    // run.
    DelayMs(0);
    EXPECT_TRUE(ran);
    QElapsedTimer t;
    t.start();
    int fired = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++fired; });
    tick.start(5);
    DelayMs(60);
    EXPECT_GE(t.elapsed(), 60);
    // A 5 ms timer could fire about 12 times in 60 ms; asking for more than two leaves room for a
    // slow machine.
    EXPECT_GT(fired, 2); // events kept running during the wait

    LoadKeyboardLayout("00000409");
    // Cleared after the English layout is loaded, so that only the switches below are counted.
    ClearKeyboardLayoutRequests();
    SwitchKeyboardLayout(true); // already English
    EXPECT_TRUE(KeyboardLayoutRequests().empty());
    SwitchKeyboardLayout(false);
    SwitchKeyboardLayout(false);
    SwitchKeyboardLayout(true);
    // Four switches give two requests, because asking for the layout already in use sends nothing.
    EXPECT_EQ(KeyboardLayoutRequests(), (std::vector<AnsiString>{"00000419", "00000409"}));
}

} // namespace

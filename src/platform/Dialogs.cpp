/*
 * Shows message boxes, file dialogs, a text query and a warnings window through one replaceable
 * object. The free helpers reach it by Dialogs(), which builds the Qt implementation when none is
 * installed; SetDialogs swaps it. Texts become QString on the way in, and chosen names and typed
 * text are converted back. Warnings may take a detour: while a TWarningGroup is open, ShowWarning
 * adds them to a shared list, and the end of the outermost group hands that list to ShowWarnings.
 * The scripted implementation records requests and answers from queues without opening a window.
 */
#include "platform/Dialogs.h"

#include "platform/Numbers.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QTranslator>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

// Returned by reference, so that Dialogs() and SetDialogs() read and replace the same pointer. It
// is null until one of them fills it.
std::unique_ptr<IDialogs> &Installed()
{
    static std::unique_ptr<IDialogs> d;
    return d;
}

// A caption given by the caller wins; otherwise the type picks the title, and mtCustom falls
// through to the application's name.
QString Caption(TMsgDlgType type, const AnsiString &caption)
{
    if (!caption.empty())
        return ToQStringRaw(caption);
    switch (type) {
    case TMsgDlgType::mtWarning: return QStringLiteral("Предупреждение");
    case TMsgDlgType::mtError: return QStringLiteral("Ошибка");
    case TMsgDlgType::mtInformation: return QStringLiteral("Информация");
    case TMsgDlgType::mtConfirmation: return QStringLiteral("Подтверждение");
    default: return QApplication::applicationName();
    }
}

// "Text files (*.txt)|*.txt|All|*.*" -> "Text files (*.txt);;All (*)". The dialog reads the
// patterns from the parentheses that end a name, split at blanks only, so they are written there
// from the pattern field ("*.a;*.b" -> "*.a *.b"), whatever separators the name shows; "*.*"
// stands for every file, as it does in the program's filters.
QString QtFilter(const AnsiString &filter)
{
    QStringList parts = ToQStringRaw(filter).split('|');
    QStringList out;
    // Fields go in pairs of name and patterns. A last name without patterns is dropped, and an
    // empty filter, which splits into one empty field, gives an empty result.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i].trimmed();
        // Only the last parenthesis goes: "Docs (old) (*.txt)" keeps "Docs (old)", and the
        // patterns are then added from their own field.
        if (name.endsWith(')') && name.contains('('))
            name = name.left(name.lastIndexOf('(')).trimmed();
        QStringList patterns;
        for (const QString &p : parts[i + 1].split(QRegularExpression("[;, ]"), Qt::SkipEmptyParts))
            patterns << (p == "*.*" ? QStringLiteral("*") : p);
        out << name + " (" + patterns.join(' ') + ")";
    }
    return out.join(";;");
}

// Where a file dialog starts: the initial folder and proposed name are program-side paths
// ("\", drive letters); a proposed name that is a full path stands alone. Without a folder of its
// own the dialog starts in the fallback folder.
QString StartPath(const AnsiString &initialDir, const AnsiString &fileName, const QString &fallback)
{
    QString dir = initialDir.empty() ? fallback : LocalFileName(initialDir);
    if (fileName.empty())
        return dir;
    QString file = PlainLocalFileName(fileName);
    // A full path, local or with a drive letter, is mapped whole, and dir is ignored; joining the
    // two would name a file below the wrong folder.
    if (file.startsWith('/') || (fileName.size() > 1 && fileName[1] == ':'))
        return LocalFileName(fileName);
    return dir + "/" + file;
}

// A file dialog that keeps a name the program could not address open: names are 1251 inside,
// and a character 1251 lacks would turn into "?" and name another file.
class TFileDialog1251 : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    // Returning without the base accept() is what keeps the dialog open. The first name that does
    // not fit is reported and the rest wait for the next try; with several files chosen, one bad
    // name holds back all of them.
    void accept() override
    {
        for (const QString &f : selectedFiles()) {
            if (Fits1251(f))
                continue;
            QMessageBox::warning(this, windowTitle(),
                                 QString::fromUtf8("В имени есть знаки, которых нет в Windows-1251:") + "\n" + f + "\n" +
                                     QString::fromUtf8("Выберите другое имя."));
            return;
        }
        QFileDialog::accept();
    }
};

// The warnings of one run: the count, a short line each, the chosen one's full text below.
// It fits the smallest screen served (1024x768) whatever the warnings hold.
void ExecWarningsWindow(const std::vector<AnsiString> &warnings)
{
    QDialog dlg(QApplication::activeWindow());
    dlg.setObjectName("WarningsWindow");
    dlg.setWindowTitle(ToQStringRaw(Ansi("Предупреждения")));
    auto *layout = new QVBoxLayout(&dlg);
    auto *count = new QLabel(ToQStringRaw(Ansi("Предупреждений: ") + IntToStr(int64_t(warnings.size()))), &dlg);
    count->setObjectName("lbCount");
    layout->addWidget(count);
    auto *split = new QSplitter(Qt::Vertical, &dlg);
    auto *list = new QListWidget(split);
    list->setObjectName("lbWarnings");
    list->setTextElideMode(Qt::ElideRight);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const AnsiString &w : warnings)
        list->addItem(ToQString(ShortWarning(w)));
    auto *full = new QPlainTextEdit(split);
    full->setObjectName("mmWarning");
    full->setReadOnly(true);
    full->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    split->addWidget(list);
    split->addWidget(full);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);
    // Connected before the first row is selected, so that the selection below already fills the
    // text pane. The lambda keeps a reference to the caller's vector, which must live until exec()
    // returns. Row -1, no selection, clears the pane.
    QObject::connect(list, &QListWidget::currentRowChanged, full, [&warnings, full](int row) {
        full->setPlainText(row >= 0 && size_t(row) < warnings.size() ? ToQString(warnings[size_t(row)]) : QString());
    });
    list->setCurrentRow(0);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    layout->addWidget(buttons);
    QSize size(760, 520);
    if (const QScreen *screen = dlg.screen()) {
        // The size is cut to the free area less a margin, then centred: a free area of 1024x768
        // allows 984x708, so 760x520 stays, while 640x480 cuts it to 600x420.
        const QRect room = screen->availableGeometry();
        // the frame takes some room too
        size = size.boundedTo(QSize(room.width() - 40, room.height() - 60));
        dlg.resize(size);
        dlg.move(room.center() - QPoint(size.width() / 2, size.height() / 2));
    } else {
        dlg.resize(size);
    }
    // Without this the focus could start in the list or the text; on OK, the keyboard can close
    // the window at once.
    buttons->button(QDialogButtonBox::Ok)->setFocus();
    dlg.exec();
}

// The modal Qt implementation. Its only state of its own is the folder memory, which lives as long
// as the object: installing a new one starts with no remembered folders.
class TQtDialogs : public IDialogs {
    // The folder each kind of file dialog (told by its filter, or the folder chooser by its
    // title) was left in. A dialog without a folder of its own starts where its kind was left, at
    // first in the program's current folder: never where another kind of dialog was (the dialogs'
    // own shared memory is not used).
    std::map<QString, QString> LastFolders_;

    // A remembered folder is checked on each use, since it may have been removed or unmounted
    // after the dialog closed; the current folder then stands in.
    QString LastFolder(const QString &kind) const
    {
        const auto it = LastFolders_.find(kind);
        return it != LastFolders_.end() && QFileInfo(it->second).isDir() ? it->second : QDir::currentPath();
    }
    // For the file "/a/b/c.txt" the folder "/a/b" is kept. A chosen folder is kept as it is,
    // because absolutePath() would give its parent. An empty name leaves the old entry.
    void Remember(const QString &kind, const QString &file, bool isFolder = false)
    {
        if (!file.isEmpty())
            LastFolders_[kind] = isFolder ? file : QFileInfo(file).absolutePath();
    }

public:
    int MessageDlg(const AnsiString &text, TMsgDlgType type, TMsgDlgButtons buttons, const AnsiString &caption) override
    {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(Caption(type, caption));
        box.setText(ToQString(text));
        switch (type) {
        case TMsgDlgType::mtWarning: box.setIcon(QMessageBox::Warning); break;
        case TMsgDlgType::mtError: box.setIcon(QMessageBox::Critical); break;
        case TMsgDlgType::mtInformation: box.setIcon(QMessageBox::Information); break;
        case TMsgDlgType::mtConfirmation: box.setIcon(QMessageBox::Question); break;
        default: break;
        }
        // One table serves both ways: flags to Qt buttons before the box runs, and the pressed
        // button back to a modal result after it.
        struct B { TMsgDlgBtn flag; QMessageBox::StandardButton qt; int result; };
        const B map[] = {{mbYes, QMessageBox::Yes, mrYes}, {mbNo, QMessageBox::No, mrNo}, {mbOK, QMessageBox::Ok, mrOk},
                         {mbCancel, QMessageBox::Cancel, mrCancel}, {mbAbort, QMessageBox::Abort, mrAbort},
                         {mbRetry, QMessageBox::Retry, mrRetry}, {mbIgnore, QMessageBox::Ignore, mrIgnore}};
        QMessageBox::StandardButtons qb;
        for (const B &b : map)
            if (buttons & b.flag)
                qb |= b.qt;
        // Flags that match no row would leave the box without a chosen button, so it gets OK.
        if (!qb)
            qb = QMessageBox::Ok;
        box.setStandardButtons(qb);
        int pressed = box.exec();
        for (const B &b : map)
            if (pressed == b.qt)
                return b.result;
        // Reached when the box ends with a value no row knows. The answer is then the most
        // cautious button offered: Cancel, then No, and OK when neither was there.
        return (buttons & mbCancel) ? mrCancel : (buttons & mbNo) ? mrNo : mrOk;
    }

    // The raw filter text is the key of the folder memory, so dialogs with the same filter share a
    // folder. That folder counts only when the options name no initial one. A cancelled dialog
    // returns an empty list and leaves the memory alone.
    std::vector<AnsiString> OpenFiles(const TFileDialogOptions &o) override
    {
        std::vector<AnsiString> out;
        const QString kind = ToQStringRaw(o.Filter);
        QString dir = StartPath(o.InitialDir, o.FileName, LastFolder(kind));
        TFileDialog1251 dlg(QApplication::activeWindow(), ToQStringRaw(o.Title), dir, QtFilter(o.Filter));
        dlg.setFileMode(o.MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (dlg.exec() != QDialog::Accepted)
            return out;
        for (const QString &f : dlg.selectedFiles()) {
            out.push_back(FromQStringRaw(f));
            Remember(kind, f);
        }
        return out;
    }

    std::optional<AnsiString> SaveFile(const TFileDialogOptions &o) override
    {
        const QString kind = ToQStringRaw(o.Filter);
        QString dir = StartPath(o.InitialDir, o.FileName, LastFolder(kind));
        TFileDialog1251 dlg(QApplication::activeWindow(), ToQStringRaw(o.Title), dir, QtFilter(o.Filter));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        // Set when the caller asks about replacing the file itself; otherwise Qt asks before the
        // dialog is accepted.
        dlg.setOption(QFileDialog::DontConfirmOverwrite, o.OwnOverwriteQuestion);
        if (!o.DefaultExt.empty())
            dlg.setDefaultSuffix(ToQStringRaw(o.DefaultExt));
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return std::nullopt;
        Remember(kind, dlg.selectedFiles().front());
        return FromQStringRaw(dlg.selectedFiles().front());
    }

    std::optional<AnsiString> ChooseFolder(const AnsiString &title, const AnsiString &start) override
    {
        // The prefix keeps folder choosers apart from file dialogs, whose keys in the same map are
        // bare filters.
        const QString kind = "folder:" + ToQStringRaw(title);
        TFileDialog1251 dlg(QApplication::activeWindow(), ToQStringRaw(title), start.empty() ? LastFolder(kind) : LocalFileName(start));
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return std::nullopt;
        const QString d = dlg.selectedFiles().front();
        Remember(kind, d, true);
        return FromQStringRaw(d);
    }

    // The ok flag, not the text, tells a cancel: an empty line confirmed with OK comes back as an
    // empty string, not as nullopt.
    std::optional<AnsiString> InputQuery(const AnsiString &caption, const AnsiString &prompt, const AnsiString &value) override
    {
        bool ok = false;
        QString s = QInputDialog::getText(QApplication::activeWindow(), ToQStringRaw(caption), ToQStringRaw(prompt), QLineEdit::Normal,
                                          ToQStringRaw(value), &ok);
        if (!ok)
            return std::nullopt;
        return FromQStringRaw(s);
    }

    void ShowWarnings(const std::vector<AnsiString> &warnings) override { ExecWarningsWindow(warnings); }
};

// The warnings gathered by the open groups; the depth of the nesting.
struct TGathered {
    int Depth = 0;
    std::vector<AnsiString> Warnings;
};

// The one list and depth shared by ShowWarning, TWarningGroup and ShowGatheredWarnings. There is
// no lock, so they belong on one thread.
TGathered &Gathered()
{
    static TGathered g;
    return g;
}

// Takes the front answer off the queue, or gives def when the script has run out. A queued nullopt
// is an answer too and is used up like the others.
template <class T>
T PopOr(std::deque<T> &q, T def)
{
    if (q.empty())
        return def;
    T v = std::move(q.front());
    q.pop_front();
    return v;
}

} // namespace

// The reference is good only while that implementation stays alive, so fetch it anew after
// SetDialogs() rather than keeping it.
IDialogs &Dialogs()
{
    auto &d = Installed();
    if (!d)
        d = MakeQtDialogs();
    return *d;
}

// The result is null when nothing had been installed yet. Passing that null back is fine: the next
// Dialogs() call builds the Qt implementation.
std::unique_ptr<IDialogs> SetDialogs(std::unique_ptr<IDialogs> d)
{
    auto prev = std::move(Installed());
    Installed() = std::move(d);
    return prev;
}

std::unique_ptr<IDialogs> MakeQtDialogs()
{
    return std::make_unique<TQtDialogs>();
}

bool LoadQtTranslations()
{
    // Qt's texts in the program's language, whatever the locale of the session: "qtbase_ru".
    static QTranslator *translator = nullptr;
    // Only success is remembered. A second call then installs nothing twice, while a failed load
    // is tried again on the next call.
    if (translator)
        return true;
    auto *t = new QTranslator(qApp);
    if (!t->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    translator = t;
    return true;
}

int MessageDlg(const AnsiString &text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    return Dialogs().MessageDlg(text, type, buttons);
}

void ShowMessage(const AnsiString &text) { Dialogs().MessageDlg(text, TMsgDlgType::mtInformation, mbOK); }
// Inside a group the text is only stored and the call returns at once, so the work goes on;
// outside one it blocks on a box.
void ShowWarning(const AnsiString &text)
{
    if (Gathered().Depth > 0)
        Gathered().Warnings.push_back(text);
    else
        Dialogs().MessageDlg(text, TMsgDlgType::mtWarning, mbOK);
}
void ShowError(const AnsiString &text) { Dialogs().MessageDlg(text, TMsgDlgType::mtError, mbOK); }

// Only Yes gives true; No and any other result count as a refusal.
bool AskYesNo(const AnsiString &text, TMsgDlgType type)
{
    return Dialogs().MessageDlg(text, type, mbYes | mbNo) == mrYes;
}

TWarningGroup::TWarningGroup() { ++Gathered().Depth; }

TWarningGroup::~TWarningGroup()
{
    // Nested groups only count down: at depth 2 the inner end leaves 1 and shows nothing, and the
    // outer end reaches 0 and shows all. The depth drops before the window opens, so a warning
    // raised meanwhile gets its own box.
    if (--Gathered().Depth > 0)
        return;
    // An exception leaving a destructor would end the program, so it stops here.
    try {
        ShowGatheredWarnings();
    } catch (...) {
        Gathered().Warnings.clear(); // a window that failed: the next run starts afresh
    }
}

void ShowGatheredWarnings()
{
    std::vector<AnsiString> warnings;
    // The shared list is emptied before the window runs. Warnings that arrive while it is open
    // start a new list, and none is shown twice.
    warnings.swap(Gathered().Warnings);
    if (!warnings.empty())
        Dialogs().ShowWarnings(warnings);
}

AnsiString ShortWarning(const AnsiString &text)
{
    constexpr size_t most = 40; // characters of one line of the warning
    AnsiString out;
    // The cast matters: where char is signed, the Cyrillic bytes of 1251 are negative and would
    // pass for blanks.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    for (std::string_view l : SplitLines(text)) {
        while (!l.empty() && blank(l.front()))
            l.remove_prefix(1);
        // Measured after the indent is gone, so leading blanks do not use up the 40 characters. A
        // line of 45 keeps its first 40 and gets "...".
        const bool cut = l.size() > most;
        if (cut)
            l = l.substr(0, most);
        while (!l.empty() && blank(l.back()))
            l.remove_suffix(1);
        if (l.empty())
            continue;
        AnsiString shown(l);
        std::replace_if(shown.begin(), shown.end(), blank, ' '); // tabs and control bytes of a binary file
        // Lines left empty were skipped above, so "a", "", "b" become "a b" with a single space.
        out += (out.empty() ? "" : " ") + shown + (cut ? "..." : "");
    }
    return out;
}

// Records the box, then gives the next scripted answer, which is not checked against the buttons
// offered. Without one, No and Cancel give mrNo, and no buttons at all give mrOk.
int TScriptedDialogs::MessageDlg(const AnsiString &text, TMsgDlgType type, TMsgDlgButtons buttons, const AnsiString &caption)
{
    Messages.push_back({text, type, buttons, caption});
    // Default answer: the first button offered, in the order Yes, OK, No, Cancel, Abort, Retry, Ignore.
    int def = mrOk;
    const std::pair<TMsgDlgBtn, int> order[] = {{mbYes, mrYes}, {mbOK, mrOk}, {mbNo, mrNo}, {mbCancel, mrCancel},
                                                {mbAbort, mrAbort}, {mbRetry, mrRetry}, {mbIgnore, mrIgnore}};
    for (const auto &[flag, result] : order)
        if (buttons & flag) {
            def = result;
            break;
        }
    return PopOr(MessageAnswers, def);
}

// Open, save and folder requests go into one list, so a test sees them in the order they were
// made.
std::vector<AnsiString> TScriptedDialogs::OpenFiles(const TFileDialogOptions &opts)
{
    FileRequests.push_back(opts);
    return PopOr(OpenAnswers, std::vector<AnsiString>{});
}

std::optional<AnsiString> TScriptedDialogs::SaveFile(const TFileDialogOptions &opts)
{
    FileRequests.push_back(opts);
    return PopOr(SaveAnswers, std::optional<AnsiString>{});
}

// Only the title is recorded; the start folder is ignored.
std::optional<AnsiString> TScriptedDialogs::ChooseFolder(const AnsiString &title, const AnsiString &)
{
    FileRequests.push_back({title, {}, {}, {}, {}, false});
    return PopOr(FolderAnswers, std::optional<AnsiString>{});
}

// A query is recorded among the message boxes, told apart by mtCustom with no buttons; the
// proposed value is not kept.
std::optional<AnsiString> TScriptedDialogs::InputQuery(const AnsiString &caption, const AnsiString &prompt, const AnsiString &)
{
    Messages.push_back({prompt, TMsgDlgType::mtCustom, 0, caption});
    return PopOr(QueryAnswers, std::optional<AnsiString>{});
}

void TScriptedDialogs::ShowWarnings(const std::vector<AnsiString> &warnings)
{
    WarningWindows.push_back(warnings);
}

TScriptedDialogsGuard::TScriptedDialogsGuard()
{
    auto d = std::make_unique<TScriptedDialogs>();
    // The raw pointer is taken before ownership moves to the seam. It stays valid as long as this
    // implementation remains installed.
    Dialogs_ = d.get();
    Previous_ = SetDialogs(std::move(d));
}

// The scripted object returned by SetDialogs() is dropped here, and its records with it, so read
// them before the guard ends. Nested guards must end in reverse order.
TScriptedDialogsGuard::~TScriptedDialogsGuard()
{
    SetDialogs(std::move(Previous_));
}

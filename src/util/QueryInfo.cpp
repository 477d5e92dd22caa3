/*
 * Asks the user for one line in a modal dialog and holds input helpers that other windows share.
 * QueryString gets the single dialog from GetFormQueryInfo, fills it, runs it until the answer
 * stands, reads the field and has CloseWithResult free it. Inside the dialog, eventFilter turns
 * keys and double-clicks into accepting, storing or swapping texts, and done blanks an answer that
 * was not accepted. The pattern list is read from the settings file at the first show and written
 * back when the dialog is freed.
 */
#include "util/QueryInfo.h"

#include "platform/WheelGuard.h"
#include "platform/Beep.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/Keyboard.h"
#include "platform/ProgramFolder.h"
#include "util/SpecSetScaleEdit.h"
#include "util/UfuncExtr.h"
#include "util/UfuncExtrContext.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolTip>

#include <cstdio>
#include <typeinfo>

TFormQueryInfo *FormQueryInfo = nullptr;

namespace {

const char *const Section = "QueryInfo";
constexpr int PatternKeys = 9;

// The number is padded to two digits: 0 gives "Patt00", 8 gives "Patt08".
AnsiString PattKey(int i)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "Patt%.2d", i);
    return buf;
}

AnsiString ComboText(const QComboBox *c)
{
    return FromQStringRaw(c->currentText());
}

// 1251 byte of a typed key, or -1 when it is not one printable character.
int TypedChar(const QKeyEvent *k)
{
    if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return -1;
    const QString t = k->text();
    if (t.size() != 1 || t[0].unicode() < 32)
        return -1;
    // A character with no 1251 byte is judged as '?' (0x3F); -1 is kept for shortcuts, control
    // keys and keys without a single character.
    const int b = UnicodeToCp1251(t[0].unicode());
    return b < 0 ? 0x3F : b;
}

// Enter on the number pad carries KeypadModifier, which is not tested, so both Enter keys count.
bool IsEnter(const QKeyEvent *k)
{
    return (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
           !(k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
}

// Watches the application object for tooltip requests. Returning false for a text that fits lets
// the control's own tooltip appear as usual.
class TOverflowHintFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        const AnsiString hint = GetOverflowHint(w);
        if (hint.empty())
            return false;
        QToolTip::showText(static_cast<QHelpEvent *>(e)->globalPos(), ToQStringRaw(hint), w);
        return true;
    }
};

} // namespace

TFormQueryInfo::TFormQueryInfo(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Информационный запрос"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedWidth(300);
    resize(300, 204);

    lbQuery = new QLabel(this);
    lbQuery->setObjectName("lbQuery");
    lbQuery->setWordWrap(true);
    lbQuery->setGeometry(12, 8, 271, 53);
    lbQuery->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    edQuery = new QLineEdit(this);
    edQuery->setObjectName("edQuery");
    edQuery->setGeometry(12, 64, 271, 22);
    // Lies exactly over edQuery, so just one of the two may be visible. showEvent, done and
    // CloseWithResult take the hidden state of edQuery as the sign that this box is in use.
    cmbQuery = new QComboBox(this);
    cmbQuery->setObjectName("cmbQuery");
    cmbQuery->setGeometry(12, 64, 271, 22);
    for (const char *s : {"Входной каталог", "Входной файл", "Буфер Clipboard", "Левый список", "Правый список"})
        cmbQuery->addItem(QString::fromUtf8(s));
    cmbQuery->hide();
    lbPatt = new QLabel(QStringLiteral("Список шаблонов:"), this);
    lbPatt->setObjectName("lbPatt");
    lbPatt->setGeometry(12, 92, 271, 16);
    cmbPatt = new QComboBox(this);
    cmbPatt->setObjectName("cmbPatt");
    cmbPatt->setEditable(true);
    // Keeps Qt from adding the typed text on Enter by itself; new entries come in through
    // AddPatternClick.
    cmbPatt->setInsertPolicy(QComboBox::NoInsert);
    cmbPatt->setGeometry(12, 110, 271, 22);
    SetControlHint(cmbPatt, Ansi("Обмен между окнами запроса и шаблона - DblClick"));
    ppmPatt = new QMenu(this);
    QAction *add = ppmPatt->addAction(QStringLiteral("Добавить шаблон"));
    add->setShortcut(QKeySequence(Qt::Key_Return));
    QAction *del = ppmPatt->addAction(QStringLiteral("Удалить шаблон"));
    del->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Delete));
    connect(add, &QAction::triggered, this, &TFormQueryInfo::AddPatternClick);
    connect(del, &QAction::triggered, this, &TFormQueryInfo::DeletePatternClick);
    cmbPatt->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cmbPatt, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { ppmPatt->popup(cmbPatt->mapToGlobal(p)); });
    bbOk = new QPushButton(QStringLiteral("Ok!"), this);
    bbOk->setObjectName("bbOk");
    // Push buttons in a QDialog are auto-default and would answer Enter. With that off, Enter is
    // left to eventFilter, which accepts in the query fields but stores a pattern in the pattern
    // box.
    bbOk->setAutoDefault(false);
    bbOk->setGeometry(108, 140, 75, 25);
    connect(bbOk, &QPushButton::clicked, this, &TFormQueryInfo::bbOkClick);
    sbMesg = new QStatusBar(this);
    sbMesg->setObjectName("sbMesg");
    sbMesg->setSizeGripEnabled(false);

    edQuery->installEventFilter(this);
    cmbQuery->installEventFilter(this);
    cmbPatt->installEventFilter(this);
    // Keys and clicks in an editable combo box reach its inner line edit, so that needs the filter
    // as well as the box.
    if (cmbPatt->lineEdit())
        cmbPatt->lineEdit()->installEventFilter(this);
    InstallOverflowHints(this);
    GuardWheelOfBoxes(this);
    // GetFormQueryInfo creates the dialog without a parent, so it is centred by hand: an active
    // window centred on (960, 540) puts the corner of the 300 x 204 dialog at (811, 439).
    if (QWidget *main = QApplication::activeWindow(); main && main != this)
        move(main->geometry().center() - rect().center());
}

TFormQueryInfo::~TFormQueryInfo()
{
    // CloseWithResult clears the global and deletes later, so a newer dialog may be stored there
    // by now; only a pointer to this object is cleared.
    if (FormQueryInfo == this)
        FormQueryInfo = nullptr;
}

void TFormQueryInfo::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // QueryString puts its hint here before exec; the standard text must not replace it.
    if (sbMesg->currentMessage().isEmpty())
        sbMesg->showMessage(QStringLiteral("Ввод  -  ENTER (клавиатура) | Ok! (кнопка)"));
    // Each show starts unaccepted, so when QueryString runs the dialog again it needs a new Enter
    // or Ok.
    Accepted = false;
    if (!edQuery->isHidden()) {
        setFixedHeight(204);
        // Read once per dialog: showing it again must not append the entries a second time.
        if (!HistoryLoaded)
            LoadHistory();
        edQuery->setFocus();
    } else {
        setFixedHeight(174);
        lbPatt->hide();
        cmbPatt->hide();
        cmbQuery->setFocus();
    }
    // No layout manages this dialog, so the bar is placed by hand: its top is at 204 - 22 = 182,
    // or at 174 - 22 = 152 without the pattern list.
    sbMesg->setGeometry(0, height() - 22, width(), 22);
}

void TFormQueryInfo::LoadHistory()
{
    TIniFile ini(SettingsFileName());
    // Empty entries are added too, which gives the box nine items. PutSlots goes by that count: a
    // box of nine or more keeps its empty entries.
    for (int i = 0; i < PatternKeys; ++i)
        cmbPatt->addItem(ToQStringRaw(ini.ReadString(Section, PattKey(i), "")));
    const int ind = ini.ReadInteger(Section, "PattInd", 0);
    cmbPatt->setCurrentIndex(ind >= 0 && ind < cmbPatt->count() ? ind : -1);
    // Comes after the index, because selecting an entry replaces the edit text.
    cmbPatt->setEditText(ToQStringRaw(ini.ReadString(Section, "PattTxt", "")));
    HistoryLoaded = true;
}

void TFormQueryInfo::SaveHistory()
{
    // With no selection or no text, the first entry replaces both, even a text typed while nothing
    // was selected. An empty list saves index -1 and an empty text.
    if (cmbPatt->currentIndex() < 0 || cmbPatt->currentText().isEmpty()) {
        cmbPatt->setCurrentIndex(cmbPatt->count() > 0 ? 0 : -1);
        cmbPatt->setEditText(cmbPatt->count() > 0 ? cmbPatt->itemText(0) : QString());
    }
    TIniFile ini(SettingsFileName());
    // All nine keys are written, missing entries as empty strings, so a list that became shorter
    // leaves no old entry in the file.
    for (int i = 0; i < PatternKeys; ++i)
        ini.WriteString(Section, PattKey(i), i < cmbPatt->count() ? FromQStringRaw(cmbPatt->itemText(i)) : AnsiString());
    ini.WriteInteger(Section, "PattInd", cmbPatt->currentIndex());
    ini.WriteString(Section, "PattTxt", ComboText(cmbPatt));
    if (!ini.UpdateFile())
        ShowError(ini.Error());
}

void TFormQueryInfo::bbOkClick()
{
    // Must be set before done, which clears the answer of a dialog that was not accepted.
    Accepted = true;
    done(mrOk);
}

void TFormQueryInfo::AddPatternClick()
{
    // Mode 0 with index 0 stores the current text in front, as if Enter had been typed in the box.
    int key = KeyEnter;
    ComboHistoryKey(cmbPatt, key, 0, 0);
}

void TFormQueryInfo::DeletePatternClick()
{
    // With index 0 the helper does nothing while no entry is selected, since the current index is
    // then -1.
    int key = KeyDelete;
    ComboHistoryKey(cmbPatt, key, 2, 0);
}

void TFormQueryInfo::done(int r)
{
    // The fields outlive the dialog's closing and callers read them afterwards, so a cancelled
    // answer is blanked here; the fixed list goes back to its first entry. mrAbort leaves them as
    // they are.
    if (r != mrAbort) {
        if (!Accepted) {
            if (!edQuery->isHidden())
                edQuery->clear();
            else
                cmbQuery->setCurrentIndex(0);
        }
    }
    QDialog::done(r);
}

void TFormQueryInfo::reject()
{
    // Esc and the close box arrive here. The base class would report Rejected, while callers
    // compare with the mr codes.
    done(mrCancel);
}

void TFormQueryInfo::CloseWithResult(TExitResult result)
{
    if (result == TExitResult::KeepOpen)
        return;
    if (result != TExitResult::ApplicationExiting) {
        // Only hides the window: the object, its loaded history and the global pointer stay for
        // the next question.
        done(int(result));
        return;
    }
    // Only a history that was read is written back: saving an unread list would wipe it.
    if (HistoryLoaded && !edQuery->isHidden())
        SaveHistory();
    QDialog::done(mrAbort);
    // Cleared at once so that the next GetFormQueryInfo builds a new dialog; the deletion itself
    // waits for the event loop, after handlers still running in this object have returned.
    if (FormQueryInfo == this)
        FormQueryInfo = nullptr;
    deleteLater();
}

bool TFormQueryInfo::event(QEvent *e)
{
    if (e->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent *>(e)->tip();
        // Qt sends an empty tip when the pointer leaves a control. It is swallowed, so the last
        // message stays in the bar.
        if (!tip.isEmpty())
            sbMesg->showMessage(tip);
        return true;
    }
    return QDialog::event(e);
}

bool TFormQueryInfo::eventFilter(QObject *watched, QEvent *e)
{
    const bool queryField = watched == edQuery || watched == cmbQuery;
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (queryField && IsEnter(k)) {
            bbOkClick();
            return true;
        }
        if (queryField && FilterKeys) {
            const int c = TypedChar(k);
            if (c >= 0) {
                char key = char(c);
                FilterPatternKey(static_cast<QWidget *>(watched), key, false, false);
                // A refused character comes back as 0 and is swallowed before the field sees it; a
                // passed one goes on to the field's normal handling.
                if (key == 0)
                    return true;
            }
        }
        const bool patt = watched == cmbPatt || watched == cmbPatt->lineEdit();
        if (patt && IsEnter(k)) {
            AddPatternClick();
            return true;
        }
        if (patt && k->key() == Qt::Key_Delete && (k->modifiers() & Qt::AltModifier)) {
            DeletePatternClick();
            return true;
        }
    } else if (e->type() == QEvent::MouseButtonDblClick) {
        // The double-click copies towards the other field: from the query into the pattern box, or
        // below from the pattern box into the query. Returning true suppresses the usual selection
        // of a word.
        if (watched == edQuery) {
            cmbPatt->setEditText(edQuery->text());
            return true;
        }
        if (watched == cmbPatt || watched == cmbPatt->lineEdit()) {
            edQuery->setText(cmbPatt->currentText());
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

TFormQueryInfo *GetFormQueryInfo(bool english)
{
    if (!FormQueryInfo)
        FormQueryInfo = new TFormQueryInfo;
    LoadKeyboardLayout(english ? "00000409" : "00000419");
    return FormQueryInfo;
}

void QueryString(const AnsiString &prompt, const AnsiString &defaultText, const AnsiString &hint, AnsiString &result,
                 int mode, bool noFilter, bool english, bool requireText, bool allowBreak)
{
    TFormQueryInfo *f = GetFormQueryInfo(english);
    // The dialog already exists and the keyboard layout is already switched when another mode
    // returns here.
    if (mode != 0)
        return;
    f->cmbQuery->hide();
    f->edQuery->show();
    f->edQuery->setText(ToQStringRaw(defaultText));
    f->lbQuery->setText(ToQStringRaw(prompt));
    if (!hint.empty())
        f->sbMesg->showMessage(ToQStringRaw(Ansi("Ввод  -  ENTER; ") + hint));
    f->FilterKeys = !noFilter;
    int r;
    for (;;) {
        r = f->exec();
        // Only an accepted empty answer asks again; a cancel always ends the question.
        if (r == mrOk && requireText && f->edQuery->text().isEmpty())
            continue;
        break;
    }
    // Without allowBreak a cancel gives an empty string, because done has cleared the field; the
    // caller then cannot tell it from an accepted empty answer.
    if (r != mrOk && allowBreak)
        result = "<break>";
    else
        result = FromQStringRaw(f->edQuery->text());
    // The answer has to be read before this call, which hands the dialog over for deletion.
    f->CloseWithResult(TExitResult::ApplicationExiting);
}

AnsiString GetOverflowHint(const QWidget *control)
{
    if (!control)
        return {};
    QString text;
    // The exact class is compared, so a class derived from either one gets no hint.
    if (typeid(*control) == typeid(QLineEdit))
        text = static_cast<const QLineEdit *>(control)->text();
    else if (typeid(*control) == typeid(QComboBox))
        text = static_cast<const QComboBox *>(control)->currentText();
    else
        return {};
    const QFont &f = control->font();
    const bool bold = f.bold() && !f.italic() && !f.underline() && !f.strikeOut();
    // Estimates the room from an average character width; bold combined with italic, underline or
    // strikeout still counts as 6. A width of 271 gives 271 / 6 = 45, so 46 characters bring a
    // hint; plain bold gives 271 / 8 = 33.
    const int limit = control->width() / (bold ? 8 : 6);
    return text.size() > limit ? FromQStringRaw(text) : AnsiString();
}

void InstallOverflowHints(QObject *owner)
{
    if (!QCoreApplication::instance())
        return;
    // As a child of owner the filter is destroyed with it, and Qt then drops it from the
    // application. Until that time it sees events of the whole program, not just those of owner.
    auto *filter = new TOverflowHintFilter(owner);
    QCoreApplication::instance()->installEventFilter(filter);
}

void SetControlHint(QWidget *control, const AnsiString &hint)
{
    // Only the first bar splits: "a|b|c" gives the tooltip "a" and the status tip "b|c". A hint
    // without a bar serves as both.
    const size_t bar = hint.find('|');
    const AnsiString shortPart = bar == AnsiString::npos ? hint : hint.substr(0, bar);
    const AnsiString longPart = bar == AnsiString::npos ? hint : hint.substr(bar + 1);
    control->setToolTip(ToQStringRaw(shortPart));
    control->setStatusTip(ToQStringRaw(longPart));
}

namespace {

// The combo's entries as HistoryMaxCount slots at least, missing ones empty.
std::vector<AnsiString> Slots(const QComboBox *combo)
{
    std::vector<AnsiString> s;
    for (int i = 0; i < combo->count(); ++i)
        s.push_back(FromQStringRaw(combo->itemText(i)));
    // Only fills up: a list of nine entries stays at nine.
    if (s.size() < size_t(HistoryMaxCount))
        s.resize(HistoryMaxCount);
    return s;
}

// Puts the slots back. A list shorter than the slots (a list of only its real entries) keeps
// no empty entries at its end.
void PutSlots(QComboBox *combo, std::vector<AnsiString> s, int selected)
{
    if (combo->count() < HistoryMaxCount + 1)
        while (!s.empty() && s.back().empty())
            s.pop_back();
    // Taken before clear(), which would empty the edit text. An index that trimming left past the
    // end keeps the text now in the box.
    const QString text = selected >= 0 && selected < int(s.size()) ? ToQStringRaw(s[size_t(selected)]) : combo->currentText();
    // Clearing and refilling would otherwise report passing selections to the box's listeners.
    combo->blockSignals(true);
    combo->clear();
    for (const AnsiString &e : s)
        combo->addItem(ToQStringRaw(e));
    combo->blockSignals(false);
    combo->setCurrentIndex(selected < combo->count() ? selected : -1);
    if (combo->isEditable())
        combo->setEditText(text);
}

} // namespace

void ComboHistoryKey(QComboBox *combo, int &key, int mode, int index)
{
    if (!combo || index < 0)
        return;
    const AnsiString text = ComboText(combo);
    if (mode == 0 && key == KeyEnter) {
        if (text.empty())
            return;
        std::vector<AnsiString> s = Slots(combo);
        // A known text stays where it is and is not moved to the front. Entries after slot 7 are
        // not compared.
        for (int i = 0; i < HistoryMaxCount; ++i)
            if (s[size_t(i)] == text)
                return;
        if (index >= HistoryMaxCount) {
            s.push_back(text);
            const int last = int(s.size()) - 1;
            PutSlots(combo, std::move(s), last);
            return;
        }
        // Runs from the end so that no slot is overwritten before it was copied. Storing X at
        // index 0 turns A, B, C into X, A, B, C; with all slots filled, the text in slot 7 drops
        // out.
        for (int i = HistoryMaxCount - 1; i > index; --i)
            s[size_t(i)] = s[size_t(i) - 1];
        s[size_t(index)] = text;
        PutSlots(combo, std::move(s), index);
    } else if (mode == 2 && key == KeyDelete) {
        // Entries before index are protected by this test on the selection and again by the start
        // of the loop.
        if (text.empty() || combo->currentIndex() < index)
            return;
        std::vector<AnsiString> s = Slots(combo);
        for (int i = index; i < HistoryMaxCount; ++i) {
            if (s[size_t(i)] != text)
                continue;
            // Closes the gap: removing B from A, B, C leaves A, C. Slot 7 is then cleared, and
            // entries after it do not move up.
            for (int j = i; j < HistoryMaxCount - 1; ++j)
                s[size_t(j)] = s[size_t(j) + 1];
            s[size_t(HistoryMaxCount) - 1].clear();
            PutSlots(combo, std::move(s), 0);
            return;
        }
    }
}

void FilterPatternKey(QWidget *control, char &key, bool widen, bool allowMinus)
{
    // Where char is signed, Cyrillic bytes are negative; without the cast they would meet c < 32
    // and pass as control characters.
    const unsigned char c = static_cast<unsigned char>(key);
    // Codes from 192 are А..я in 1251. Ё (168) and ё (184) lie below that range and are refused.
    const bool pass = c < 32 || c == ' ' || c == '*' || c == '.' || (c >= '0' && c <= '9') || c == ';' || c == '?' ||
                      (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || c == '~' || c >= 192 ||
                      (c == '-' && allowMinus);
    if (!pass) {
        key = 0;
        MessageBeep();
        return;
    }
    if (widen && control) {
        int length = 0;
        if (auto *e = qobject_cast<QLineEdit *>(control))
            length = int(e->text().size());
        else if (auto *cb = qobject_cast<QComboBox *>(control))
            length = int(cb->currentText().size());
        // Counts 8 pixels a character and grows by one such step per key: at width 80 the limit is
        // 10, so a text of 9 characters (9 + 2 = 11) widens the control to 88.
        if (length + 2 > control->width() / 8)
            control->resize(control->width() + 8, control->height());
    }
}

bool ComboEnterAddItem(QComboBox *combo, int &key, int mode)
{
    if (!combo)
        return false;
    if (mode == 0 && key == KeyEnter) {
        const AnsiString text = ComboText(combo);
        if (IsBlank(text))
            return false;
        const AnsiString folded = RusLowerCase(text);
        // Unlike ComboHistoryKey, this compares with the whole list and ignores case; a match
        // leaves list and selection alone.
        for (int i = 0; i < combo->count(); ++i)
            if (RusLowerCase(FromQStringRaw(combo->itemText(i))) == folded)
                return false;
        combo->addItem(ToQStringRaw(text));
        combo->setCurrentIndex(combo->count() - 1);
        return true;
    }
    if (mode == 2 && key == KeyDelete) {
        const int i = combo->currentIndex();
        if (i < 0)
            return false;
        combo->removeItem(i);
        // Selects the last remaining entry; an emptied list gives -1, which is no selection.
        combo->setCurrentIndex(combo->count() - 1);
        return true;
    }
    return false;
}

void DelayMs(int milliseconds)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (milliseconds <= 0 || !QCoreApplication::instance())
        return;
    QElapsedTimer clock;
    clock.start();
    // The rest is measured anew after each round, so a timer that fires early only leads to
    // another, shorter wait.
    for (qint64 left = milliseconds; left > 0; left = milliseconds - clock.elapsed()) {
        // User input and other handlers run inside this loop, so the state a caller relies on may
        // have changed when the wait ends.
        QEventLoop loop;
        QTimer::singleShot(int(left), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void SwitchKeyboardLayout(bool toEnglish)
{
    // The ids are the load strings in decimal: 1033 is 0x409 and 1049 is 0x419. With a third
    // layout active nothing is switched.
    const int id = ActiveKeyboardLayoutId();
    if (toEnglish && id == 1049)
        LoadKeyboardLayout("00000409");
    else if (!toEnglish && id == 1033)
        LoadKeyboardLayout("00000419");
}

void OpenScaleEdit(const AnsiString &text, int mode)
{
    // Stored first, because ShowScaleEdit runs the window modally and returns only after it has
    // closed.
    GeneratorContext().ScaleEditCallerMode = mode;
    ShowScaleEdit(ScaleEditKeyDocument, text);
}

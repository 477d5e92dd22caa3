// Find and replace in the active document.
#include "app/DocSpecialSet.h"

#include "platform/Dialogs.h"
#include "platform/Keyboard.h"
#include "platform/WindowPlacement.h"
#include "util/UfuncExtr.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QShowEvent>

#include <optional>

// Finds and replaces text in the active editor from a tool window that collects the pattern and
// reports clicks through optional callbacks. Positions are flat offsets in which each line break
// counts as two characters. A search copies the editor's lines into SearchTextBuffer, FindInText
// moves an offset to the next match in that copy, and SelectMatch shows it, so the buffer must be
// refreshed before FindInText runs. Between clicks the state lives in LastSearchText, shared by
// both dialogs, and in each dialog's Tag: 0 starts at the caret, any other value continues past
// the current selection.
TFindReplaceDialog::TFindReplaceDialog(QWidget *parent, bool replace) : QWidget(parent, Qt::Tool)
{
    setObjectName(replace ? "ReplaceDialog" : "FindDialog");
    setWindowTitle(QString::fromUtf8(replace ? "Замена" : "Поиск"));
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QString::fromUtf8("Образец:"), this), 0, 0);
    edFind = new QLineEdit(this);
    grid->addWidget(edFind, 0, 1);
    edReplace = new QLineEdit(this);
    auto *replaceLabel = new QLabel(QString::fromUtf8("Заменить на:"), this);
    grid->addWidget(replaceLabel, 1, 0);
    grid->addWidget(edReplace, 1, 1);
    // One class serves both windows: the find variant hides the replace widgets but still creates
    // them, so ReplaceText() and SetReplaceText() work on either.
    replaceLabel->setVisible(replace);
    edReplace->setVisible(replace);
    cbMatchCase = new QCheckBox(QString::fromUtf8("С учетом регистра"), this);
    grid->addWidget(cbMatchCase, 2, 0, 1, 2);
    auto *buttons = new QVBoxLayout;
    bbFind = new QPushButton(QString::fromUtf8("Найти далее"), this);
    bbReplace = new QPushButton(QString::fromUtf8("Заменить"), this);
    bbReplaceAll = new QPushButton(QString::fromUtf8("Заменить все"), this);
    auto *cancel = new QPushButton(QString::fromUtf8("Отмена"), this);
    for (QPushButton *b : {bbFind, bbReplace, bbReplaceAll, cancel})
        buttons->addWidget(b);
    bbReplace->setVisible(replace);
    bbReplaceAll->setVisible(replace);
    grid->addLayout(buttons, 0, 2, 4, 1);
    // The window is a plain QWidget, not a QDialog, so the default mark alone does not bring Enter
    // here from the edit fields; keyPressEvent does that.
    bbFind->setDefault(true);
    connect(bbFind, &QPushButton::clicked, this, [this] {
        ReplaceAll = false;
        if (OnFind)
            OnFind();
    });
    connect(bbReplace, &QPushButton::clicked, this, [this] {
        ReplaceAll = false;
        if (OnReplace)
            OnReplace();
    });
    connect(bbReplaceAll, &QPushButton::clicked, this, [this] {
        // The flag is raised only while the callback runs. The handler reads it to tell this
        // button from the single Replace, which shares the same callback.
        ReplaceAll = true;
        if (OnReplace)
            OnReplace();
        ReplaceAll = false;
    });
    connect(cancel, &QPushButton::clicked, this, &QWidget::hide);
}

AnsiString TFindReplaceDialog::FindText() const { return FromQStringRaw(edFind->text()); }
// Callers ask this separately because FindText() alone cannot tell a typed "?" from a character
// lost in conversion.
bool TFindReplaceDialog::FindTextFits1251() const { return Fits1251(edFind->text()); }
void TFindReplaceDialog::SetFindText(const AnsiString &text) { edFind->setText(ToQStringRaw(text)); }
AnsiString TFindReplaceDialog::ReplaceText() const { return FromQStringRaw(edReplace->text()); }
void TFindReplaceDialog::SetReplaceText(const AnsiString &text) { edReplace->setText(ToQStringRaw(text)); }
bool TFindReplaceDialog::MatchCase() const { return cbMatchCase->isChecked(); }

void TFindReplaceDialog::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (OnShow)
        OnShow();
}

// Enter runs the focused button, from anywhere else the default one, and Esc closes, as in a
// dialog.
void TFindReplaceDialog::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        hide();
        e->accept();
        return;
    }
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, so that bit is masked out; Enter with Ctrl, Shift
    // or Alt goes to the base class.
    if (!enter || (e->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QWidget::keyPressEvent(e);
    auto *button = qobject_cast<QPushButton *>(focusWidget());
    if (!button || !button->isVisible())
        button = bbFind;
    button->click();
    e->accept();
}

namespace {

void EndOfSearch(const AnsiString &pattern)
{
    ShowMessage(Ansi("Конец поиска шаблона: ") + "\r\n'" + pattern + "'");
}

void ToRussianLayout()
{
    // Only layout 1033 is switched; a user working in another layout keeps it.
    if (ActiveKeyboardLayoutId() == 1033)
        LoadKeyboardLayout("00000419");
}

} // namespace

// Moves offset to the next match and returns true. On failure offset keeps its value and the end
// message appears, except for an empty pattern, which fails silently. With lines "ab" and "cab",
// pattern "ab" and offset 0, target is 2: the rest of the first line has no match, the second
// starts at 4, and the match at its second character gives offset 5.
bool TFormDocSpecialSet::FindInText(const AnsiString &pattern, int64_t &offset, bool matchCase)
{
    if (pattern.empty())
        return false;
    const AnsiString key = matchCase ? pattern : RusLowerCase(pattern);
    // the search begins one pattern length after the offset: passing the start of the previous
    // match continues right after it
    int64_t target = offset + int64_t(pattern.size());
    int64_t lineStart = 0;
    for (const AnsiString &line : SearchTextBuffer) {
        const int64_t len = int64_t(line.size());
        if (lineStart + len < target) {
            lineStart += len + 2;
            continue;
        }
        // PosFrom counts from 1. The max covers a target that fell inside the line break before
        // this line, which would otherwise give a position below 1.
        const int from = int(std::max<int64_t>(target - lineStart, 0)) + 1;
        // The lowercased copy lasts only until this statement ends, so its view must not be kept.
        // Positions found in it are applied to the original line, which relies on lowercasing
        // keeping the length.
        const int p = PosFrom(key, matchCase ? std::string_view(line) : std::string_view(RusLowerCase(line)), from, true);
        if (p > 0) {
            offset = lineStart + p - 1;
            return true;
        }
        lineStart += len + 2;
        target = lineStart;
    }
    EndOfSearch(pattern);
    return false;
}

void TFormDocSpecialSet::SelectMatch(int64_t start, int length)
{
    ActiveEditor->Range->SetSelStart(start);
    ActiveEditor->Range->SetSelLength(length);
    // The editor scrolls by column and line, so the flat offset is converted first.
    const TPoint p = ActiveEditor->Lines->PointOfOffset(start);
    ActiveEditor->MakeVisible(p.x, p.y, length);
    ActiveEditor->ScrollBarChange(-1);
    ActiveEditor->PaintDirtyRows(); // the match shows while the dialog keeps the focus
    update();
}

void TFormDocSpecialSet::ActSrchExecute()
{
    ToRussianLayout();
    MoveOnScreen(FindDialog, {4, 4});
    FindDialog->show();
    // show() does nothing for a window that is already visible, so raising and activating are what
    // bring an open dialog back to the front.
    FindDialog->raise();
    FindDialog->activateWindow();
}

void TFormDocSpecialSet::ActReplExecute()
{
    ToRussianLayout();
    MoveOnScreen(ReplaceDialog, {4, 4});
    ReplaceDialog->show();
    ReplaceDialog->raise();
    ReplaceDialog->activateWindow();
}

// Searches the dialog's text from the caret (counter 0) or after the current match; the start of
// the match found, or nothing.
std::optional<int64_t> TFormDocSpecialSet::DialogSearch(TFindReplaceDialog *dialog)
{
    SearchTextBuffer = ActiveEditor->Lines->Strings();
    const AnsiString pattern = dialog->FindText();
    // A changed pattern drops the progress of the old one, so its first search begins at the
    // caret.
    if (pattern != LastSearchText) {
        dialog->Tag = 0;
        LastSearchText = pattern;
    }
    // a character that 1251 lacks reads "?" there, yet no document holds it
    if (!dialog->FindTextFits1251()) {
        EndOfSearch(pattern);
        return std::nullopt;
    }
    const int64_t selStart = ActiveEditor->Range->GetSelStart();
    // FindInText adds the pattern length to what it gets. Subtracting it here cancels that: caret
    // 10 with a 3-character pattern passes 7, and the search begins at 10. The value may be
    // negative near the start of the text.
    int64_t start = dialog->Tag == 0 ? selStart - int64_t(pattern.size()) : selStart;
    if (!FindInText(pattern, start, dialog->MatchCase()))
        return std::nullopt;
    SelectMatch(start, int(pattern.size()));
    return start;
}

void TFormDocSpecialSet::FindDialogFind()
{
    if (!ActiveEditor)
        return;
    const int tag = FindDialog->Tag;
    // Must be compared before DialogSearch, which overwrites LastSearchText.
    const bool restart = FindDialog->FindText() != LastSearchText;
    DialogSearch(FindDialog);
    FindDialog->Tag = (restart ? 0 : tag) + 1;
}

void TFormDocSpecialSet::ActSrchNxtExecute()
{
    if (!ActiveEditor)
        return;
    const AnsiString pattern = ActiveEditor->Range->GetSelText();
    if (pattern.empty())
        return;
    SearchTextBuffer = ActiveEditor->Lines->Strings();
    int64_t start = ActiveEditor->Range->GetSelStart();
    // The selection is the pattern here, so the dialog's case option counts only when the
    // selection is the very text typed there.
    const bool matchCase = FindDialog->MatchCase() && pattern == FindDialog->FindText();
    if (FindInText(pattern, start, matchCase))
        SelectMatch(start, int(pattern.size()));
}

void TFormDocSpecialSet::ReplaceDialogFind()
{
    if (!ActiveEditor)
        return;
    // 1 means a match is selected and ready to be replaced, -1 that the search found nothing.
    ReplaceDialog->Tag = DialogSearch(ReplaceDialog) ? 1 : -1;
}

void TFormDocSpecialSet::ReplaceDialogReplace()
{
    if (!ActiveEditor)
        return;
    const AnsiString pattern = ReplaceDialog->FindText();
    if (ReplaceDialog->ReplaceAll) {
        // A pattern that does not fit reads as "?" and would replace real question marks, so the
        // replacement is skipped and only the end message appears.
        if (ReplaceDialog->FindTextFits1251())
            ReplaceAllFromCaret(pattern, ReplaceDialog->ReplaceText(), ReplaceDialog->MatchCase());
        EndOfSearch(pattern);
        ReplaceDialog->Tag = -1;
        return;
    }
    if (pattern != LastSearchText)
        ReplaceDialog->Tag = 0;
    // After a successful search the code falls through, so one click both finds the match and
    // replaces it.
    if (ReplaceDialog->Tag == 0)
        ReplaceDialogFind();
    if (ReplaceDialog->Tag == -1)
        return;
    if (ReplaceDialog->Tag != 1) {
        ReplaceDialog->Tag = 2;
        return;
    }
    if (ActiveEditor->Range->GetSelText().empty() || ActiveEditor->ReadOnly())
        return;
    const AnsiString replacement = ReplaceDialog->ReplaceText();
    const int64_t p = ActiveEditor->Range->GetSelStart();
    ActiveEditor->Range->SetSelText(replacement);
    // The caret goes behind the inserted text so that it is not searched again; replacing "a" with
    // "aa" would otherwise keep matching its own result.
    ActiveEditor->Range->SetSelStart(p + int64_t(replacement.size()));
    // the next match is searched right from the caret, so a match just after the replacement counts
    ReplaceDialog->Tag = 0;
    LastSearchText = pattern;
    ReplaceDialogFind();
}

int TFormDocSpecialSet::ReplaceAllFromCaret(const AnsiString &pattern, const AnsiString &replacement, bool matchCase)
{
    if (!ActiveEditor || pattern.empty() || ActiveEditor->ReadOnly())
        return 0;
    const AnsiString key = matchCase ? pattern : RusLowerCase(pattern);
    std::vector<AnsiString> lines = ActiveEditor->Lines->Strings();
    // This is the start of the selection, so a match that is currently selected is replaced too.
    const int64_t from = ActiveEditor->Range->GetSelStart();
    int64_t lineStart = 0;
    int count = 0;
    for (AnsiString &line : lines) {
        // Taken before the line is rewritten: lineStart must keep counting in the original text,
        // where from was measured.
        const int64_t len = int64_t(line.size());
        if (lineStart + len >= from) {
            const size_t first = size_t(std::max<int64_t>(from - lineStart, 0));
            const AnsiString hay = matchCase ? line : RusLowerCase(line);
            size_t q = hay.find(key, first);
            if (q != AnsiString::npos) {
                AnsiString out = line.substr(0, q);
                size_t p = q;
                // Matches are sought in hay, which stays unchanged, so inserted text is not
                // matched again. For "abcab" with "ab" replaced by "x", the first pass adds "x"
                // and sets p to 2, the second adds "c" and "x", giving "xcx" and a count of 2.
                for (; q != AnsiString::npos; q = hay.find(key, p)) {
                    out.append(line, p, q - p);
                    out += replacement;
                    p = q + key.size();
                    ++count;
                }
                out.append(line, p, AnsiString::npos);
                line = std::move(out);
            }
        }
        lineStart += len + 2;
    }
    // Without a replacement the text is not set, so no empty edit is made. Everything before from
    // is unchanged, so that offset is still valid for the caret.
    if (count > 0) {
        ActiveEditor->Lines->SetText(JoinLines(lines));  // one undoable edit
        ActiveEditor->Range->SetSelStart(from);
    }
    return count;
}

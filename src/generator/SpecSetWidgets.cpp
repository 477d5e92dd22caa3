/*
 * Lays out radio buttons column by column and feeds typed characters through a key filter into a
 * line edit. In the radio group each button's id is its position in the item list, so the id that
 * the button group reports is directly the item index. In the edit box, keyPressEvent sends single
 * characters through FilterKey, which may replace or refuse them, and leaves other keys to
 * QLineEdit.
 */
#include "generator/SpecSetWidgets.h"

#include "generator/Ufunc5s.h"
#include "platform/Beep.h"
#include "platform/Keyboard.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QKeyEvent>
#include <QRadioButton>

TRadioGroup::TRadioGroup(const AnsiString &caption, const std::vector<AnsiString> &items, int columns,
                         QWidget *parent)
    : QGroupBox(ToQString(caption), parent), Group(new QButtonGroup(this))
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(1);
    // Rounded up so that a last, shorter column is allowed: 7 items in 2 columns give (7 + 1) / 2
    // = 4 rows, items 0-3 on the left and 4-6 on the right.
    const int perColumn = (int(items.size()) + columns - 1) / std::max(1, columns);
    for (size_t i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(ToQString(items[i]), this);
        Group->addButton(b, int(i));
        grid->addWidget(b, int(i) % perColumn, int(i) / perColumn);
        Buttons.push_back(b);
    }
    connect(Group, &QButtonGroup::idClicked, this, [this](int) { Click(); });
}

int TRadioGroup::ItemIndex() const { return Group->checkedId(); }

void TRadioGroup::SetItemIndex(int index)
{
    if (index < 0 || index >= Count()) {
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while
        // the choice is cleared.
        Group->setExclusive(false);
        for (QRadioButton *b : Buttons)
            b->setChecked(false);
        Group->setExclusive(true);
        return;
    }
    Buttons[size_t(index)]->setChecked(true);
}

TSpanEdit::TSpanEdit(QWidget *parent) : QLineEdit(parent) {}

char TSpanEdit::FilterKey(char key)
{
    LoadKeyboardLayout("00000409");
    if (!SpanEditKeyPress(Text(), key, true, true)) {
        MessageBeep();
        return 0;
    }
    return key;
}

AnsiString TSpanEdit::Text() const { return FromQString(text()); }

void TSpanEdit::SetText(const AnsiString &t) { setText(ToQString(t)); }

void TSpanEdit::InsertAtCaret(const AnsiString &t)
{
    const QString s = text();
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const QString inserted = ToQString(t);
    // Selected text is kept and moves behind the inserted text. setText leaves the caret at the
    // end, hence the explicit position afterwards.
    setText(s.left(start) + inserted + s.mid(start));
    setCursorPosition(start + int(inserted.size()));
}

void TSpanEdit::keyPressEvent(QKeyEvent *e)
{
    const QString typed = e->text();
    // Editing and moving keys (arrows, Delete, shortcuts) carry no character: they work as usual.
    if (typed.size() != 1 || (typed[0].unicode() < 32 && typed[0].unicode() != 8) ||
        (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    AnsiString a = FromQString(typed);
    char key = a.empty() ? 0 : a[0];
    if (e->key() == Qt::Key_Backspace)
        key = 8;
    key = FilterKey(key);
    if (key == 0)
        return;
    if (key == 8) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    // The filter may have changed the character, so its result is inserted instead of passing the
    // event on.
    insert(QString(QChar(key)));
}

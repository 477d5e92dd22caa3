// Small controls shared by the generator's windows: a radio group with an item index, and the
// page-range edit box with its key filter.
#pragma once

#include "platform/AnsiString.h"

#include <QGroupBox>
#include <QLineEdit>

#include <functional>
#include <vector>

class QButtonGroup;
class QRadioButton;

// A group of radio buttons. Setting ItemIndex in code does not fire Click: handlers that the
// original ran by setting the index are called explicitly by the windows.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const AnsiString &caption, const std::vector<AnsiString> &items, int columns, QWidget *parent);
    int ItemIndex() const;
    void SetItemIndex(int index); // -1 clears the choice
    int Count() const { return int(Buttons.size()); }
    QRadioButton *Button(int i) const { return Buttons.at(size_t(i)); }
    // Runs when the user chooses an item (or Click() is called).
    std::function<void()> OnClick;
    void Click() { if (OnClick) OnClick(); }

private:
    QButtonGroup *Group;
    std::vector<QRadioButton *> Buttons;
};

// A page-range edit box: typed characters go through SpanEditKeyPress (digits, Backspace, "-",
// ";"; "ж" counts as ";"); others are dropped with a beep. Every key switches the keyboard
// layout to US English first.
class TSpanEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TSpanEdit(QWidget *parent);
    // The filter for one typed character (1251); the character to insert, 0 when dropped.
    char FilterKey(char key);
    AnsiString Text() const;
    void SetText(const AnsiString &text);
    // Inserts text at the caret: the text before the selection start, text, then the rest.
    void InsertAtCaret(const AnsiString &text);

protected:
    void keyPressEvent(QKeyEvent *e) override;
};

// The three symbol tables: for 100 characters each, the character as the formula engine draws
// it and the decimal code under which a formula asks for it with Symbol(code).
#pragma once

#include "app/ToolForm.h"
#include "platform/AnsiString.h"

class QLabel;
class QPainter;
class QRect;
class QStatusBar;
class QTableWidget;

// Layout of the grid: five groups of a symbol column and a code column, 2-pixel spacers between.
constexpr int SymbTabRowCount = 20;
constexpr int SymbTabColCount = 14;
constexpr int SymbTabGroupCount = 5;
constexpr int SymbTabTableCount = 3;

// Code of table (1..3), group (0..4) and row (0..19) as stored, e.g. "0169".
const char *SymbTabEntry(int table, int group, int row);
// Group of a grid column, or -1 for a spacer; symbolColumn tells the two columns of a group apart.
int SymbTabGroupOfColumn(int col, bool *symbolColumn = nullptr);

class TFormShowTabSymb : public TToolForm {
    Q_OBJECT
public:
    // table: 1, 2 or 3.
    explicit TFormShowTabSymb(int table, QWidget *parent = nullptr);

    int Table() const { return Table_; }

    QLabel *lbTitle;
    QTableWidget *sgSymbTab;
    QStatusBar *sbMesg;

    // Draws the symbol of a symbol-column cell over what the grid drew (other cells: nothing).
    void sgSymbTabDrawCell(QPainter &painter, int col, int row, const QRect &rect);

protected:
    void FormClose(bool exiting) override;

private:
    int Table_;
};

class TFormShowTabSymb1 : public TFormShowTabSymb {
    Q_OBJECT
public:
    explicit TFormShowTabSymb1(QWidget *parent = nullptr) : TFormShowTabSymb(1, parent) {}
    ~TFormShowTabSymb1() override;
};

class TFormShowTabSymb2 : public TFormShowTabSymb {
    Q_OBJECT
public:
    explicit TFormShowTabSymb2(QWidget *parent = nullptr) : TFormShowTabSymb(2, parent) {}
    ~TFormShowTabSymb2() override;
};

class TFormShowTabSymb3 : public TFormShowTabSymb {
    Q_OBJECT
public:
    explicit TFormShowTabSymb3(QWidget *parent = nullptr) : TFormShowTabSymb(3, parent) {}
    ~TFormShowTabSymb3() override;
};

// The single instances, made on first use; null when they do not exist. The main window shows
// them modally.
extern TFormShowTabSymb1 *FormShowTabSymb1;
extern TFormShowTabSymb2 *FormShowTabSymb2;
extern TFormShowTabSymb3 *FormShowTabSymb3;
TFormShowTabSymb1 *GetFormShowTabSymb1();
TFormShowTabSymb2 *GetFormShowTabSymb2();
TFormShowTabSymb3 *GetFormShowTabSymb3();

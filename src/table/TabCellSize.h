// The cell-size dialog: the pixel widths of all columns and heights of all rows of the table as
// editable lists "1>64  2>64  3>72  ", applied item by item, and a fill of one value into all
// or a range of columns or rows.
#pragma once

#include "platform/Dialogs.h"
#include "table/UtableExtrEditor.h"

#include <QDialog>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// Largest width or height the lists accept.
constexpr int MaxCellSizePx = 4000;

// "1>64  2>64  3>72  ": each item followed by two blanks.
AnsiString FormatSizeList(const std::vector<int> &sizes);
// Applies the list to sizes (one per column or row): item k must read k ">" value with value
// digits in 0..MaxCellSizePx. Returns the items that do not (an empty item for each missing
// one), in order; their sizes stay.
std::vector<AnsiString> parseSizeList(const AnsiString &text, std::vector<int> &sizes);
// Puts value into the items of the positions in range ("3;7-9; 12-15"), or into every item when
// allItems is set or the range is blank; each rebuilt item is followed by one blank. False
// (text unchanged) when a non-blank range holds no number.
bool fillSizeList(AnsiString &text, int count, const AnsiString &range, bool allItems, const AnsiString &value);

class TFormTabCellSize : public QDialog {
    Q_OBJECT
public:
    explicit TFormTabCellSize(QWidget *parent = nullptr);

    // The table whose sizes are shown and changed (set before each show).
    TUtableEditor *Editor = nullptr;

    QWidget *Panel1;
    QLineEdit *edCellWidths, *edCellHeights, *edSpan, *edCellSize;
    QPushButton *bbOKW, *bbOKH, *bbSetColWidths, *bbSetRowHeights;
    QRadioButton *rgSelectSpanAll, *rgSelectSpanRange;
    QLabel *lbCellWigths, *lbCellHeights, *lbResz;
    bool WidthsEdited = false, HeightsEdited = false;
    TExitResult ExitResult = TExitResult::None;

    void FormShow();
    void edCellWidthsChange();
    void edCellHeightsChange();
    void bbOKWClick();
    void bbOKHClick();
    void rgSelectSpanClick();
    void bbSellSize(bool widths);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Apply(bool widths);
    bool Filling_ = false;
    QSize SavedSize_{620, 260};
};

extern TFormTabCellSize *FormTabCellSize;
TFormTabCellSize *GetFormTabCellSize();

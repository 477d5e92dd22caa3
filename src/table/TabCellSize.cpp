/*
 * Shows the column widths and row heights of a table as two editable text lists and writes the
 * changed lists back. Free functions turn sizes into a list, read a list into sizes and put one
 * value into chosen items; the dialog joins them to the widgets. Data runs from the table into the
 * lists at each show, is edited there by hand or by the fill buttons, and reaches the table when
 * an OK button calls Apply. Editor must be set before the dialog is shown, and without it the
 * lists are neither filled nor applied.
 */
#include "table/TabCellSize.h"

#include "platform/Numbers.h"
#include "util/UfuncExtr.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

TFormTabCellSize *FormTabCellSize = nullptr;

namespace {

struct TSizeItem {
    AnsiString Prefix;    // up to and including the first ">" (empty without one)
    AnsiString Position;  // before the first ">"
    AnsiString Value;     // after it, or the whole item
};

// "3>72" gives Prefix "3>", Position "3" and Value "72"; "72" alone gives just the Value. The
// first ">" is the one that splits, so "3>7>2" has the Value "7>2", which SizeValue then refuses.
TSizeItem SplitItem(const AnsiString &item)
{
    const size_t p = item.find('>');
    if (p == AnsiString::npos)
        return {{}, {}, item};
    return {item.substr(0, p + 1), item.substr(0, p), item.substr(p + 1)};
}

std::optional<int> SizeValue(const AnsiString &v)
{
    // Six digits at most keep the number within an int before it is converted. "000064" still
    // reads as 64, while "4001" passes here and fails the upper limit below.
    if (v.empty() || v.size() > 6 || !IsDigits(v))
        return std::nullopt;
    const int n = StrToIntDef(v, -1);
    if (n < 0 || n > MaxCellSizePx)
        return std::nullopt;
    return n;
}

} // namespace

AnsiString FormatSizeList(const std::vector<int> &sizes)
{
    AnsiString out;
    for (size_t i = 0; i < sizes.size(); ++i)
        out += IntToStr(static_cast<int64_t>(i) + 1) + ">" + IntToStr(sizes[i]) + "  ";
    return out;
}

// The place in the list and the number before ">" must agree. With three sizes of 64, "1>70 3>80"
// sets the first to 70; "3>80" stands in second place and is refused, and the third item is
// missing. Sizes become 70, 64, 64 and the result holds "3>80" and an empty item. Items beyond the
// number of sizes are not looked at.
std::vector<AnsiString> parseSizeList(const AnsiString &text, std::vector<int> &sizes)
{
    const AnsiString list = CompactSeparators(text);
    std::vector<AnsiString> bad;
    for (int k = 1; k <= static_cast<int>(sizes.size()); ++k) {
        const AnsiString item = GetField(list, " ", k);
        const TSizeItem s = SplitItem(item);
        const std::optional<int> v = SizeValue(s.Value);
        if (v && s.Position == IntToStr(k))
            sizes[static_cast<size_t>(k - 1)] = *v;
        else
            bad.push_back(item);
    }
    return bad;
}

// With count 3, range "2-3" and value "80", the list "1>64 2>64 3>72" becomes "1>64 2>80 3>80 ".
// The value is not checked here; parseSizeList does that when the list is applied. An item without
// ">" has no prefix to keep, so it becomes the bare value.
bool fillSizeList(AnsiString &text, int count, const AnsiString &range, bool allItems, const AnsiString &value)
{
    const AnsiString span = Trim(range);
    TStrings members;
    const bool everyItem = allItems || span.empty();
    if (!everyItem) {
        ParseNumberList(span, members);
        if (members.empty())
            return false;
    }
    const AnsiString list = CompactSeparators(text);
    AnsiString out;
    for (int k = 1; k <= count; ++k) {
        const TSizeItem s = SplitItem(GetField(list, " ", k));
        const bool hit = everyItem || std::find(members.begin(), members.end(), IntToStr(k)) != members.end();
        out += s.Prefix + (hit ? value : s.Value) + " ";
    }
    // The caller's text is replaced at the very end, which is why a refused range leaves it
    // unchanged.
    text = out;
    return true;
}

// ---- the dialog ----

TFormTabCellSize::TFormTabCellSize(QWidget *parent) : QDialog(parent)
{
    setObjectName("FormTabCellSize");
    setWindowTitle(ToQString(Ansi("Таблица: размеры ячеек по ширине и высоте в пикселях")));
    resize(SavedSize_);
    setFixedHeight(SavedSize_.height());  // only the width can change
    auto *top = new QVBoxLayout(this);
    Panel1 = new QWidget(this);
    auto *grid = new QGridLayout(Panel1);
    lbCellWigths = new QLabel("ColWigths >", Panel1);
    edCellWidths = new QLineEdit(Panel1);
    edCellWidths->setObjectName("edCellWidths");
    bbOKW = new QPushButton("OK", Panel1);
    bbOKW->setObjectName("bbOKW");
    lbCellHeights = new QLabel("RowHeights >", Panel1);
    edCellHeights = new QLineEdit(Panel1);
    edCellHeights->setObjectName("edCellHeights");
    bbOKH = new QPushButton("OK", Panel1);
    bbOKH->setObjectName("bbOKH");
    lbResz = new QLabel("===>", Panel1);
    grid->addWidget(lbCellWigths, 0, 0);
    grid->addWidget(edCellWidths, 0, 1);
    grid->addWidget(bbOKW, 0, 2);
    grid->addWidget(lbCellHeights, 1, 0);
    grid->addWidget(edCellHeights, 1, 1);
    grid->addWidget(bbOKH, 1, 2);
    top->addWidget(Panel1);

    auto *span = new QGroupBox(Panel1);
    auto *spanRow = new QHBoxLayout(span);
    rgSelectSpanAll = new QRadioButton(ToQString(Ansi("Все")), span);
    rgSelectSpanRange = new QRadioButton(ToQString(Ansi("В диапазоне")), span);
    rgSelectSpanAll->setChecked(true);
    edSpan = new QLineEdit(span);
    edSpan->setObjectName("edSpan");
    edSpan->setPlaceholderText(ToQString(Ansi("( например: 3;7-9; 12-15 )")));
    // The radio handler is connected further down, so the start state has to be matched by hand:
    // "all" is checked and the range field is off.
    edSpan->setEnabled(false);
    spanRow->addWidget(rgSelectSpanAll);
    spanRow->addWidget(rgSelectSpanRange);
    spanRow->addWidget(edSpan);
    spanRow->addWidget(new QLabel(ToQString(Ansi("Значение:")), span));
    edCellSize = new QLineEdit(span);
    edCellSize->setObjectName("edCellSize");
    spanRow->addWidget(edCellSize);
    top->addWidget(span);

    auto *buttons = new QHBoxLayout;
    bbSetColWidths = new QPushButton(ToQString(Ansi("Занести ширину столбцов")), this);
    bbSetColWidths->setObjectName("bbSetColWidths");
    bbSetRowHeights = new QPushButton(ToQString(Ansi("Занести высоту строк")), this);
    bbSetRowHeights->setObjectName("bbSetRowHeights");
    buttons->addWidget(bbSetColWidths);
    buttons->addWidget(bbSetRowHeights);
    buttons->addWidget(lbResz);
    top->addLayout(buttons);

    // textChanged also fires for texts set by the program. The fill buttons rely on that to enable
    // OK, and FormShow has to mute it with Filling_.
    connect(edCellWidths, &QLineEdit::textChanged, this, [this] { edCellWidthsChange(); });
    connect(edCellHeights, &QLineEdit::textChanged, this, [this] { edCellHeightsChange(); });
    connect(bbOKW, &QPushButton::clicked, this, [this] { bbOKWClick(); });
    connect(bbOKH, &QPushButton::clicked, this, [this] { bbOKHClick(); });
    // One signal serves both buttons: they exclude each other in their box, so a change of one is
    // a change of the other.
    connect(rgSelectSpanAll, &QRadioButton::toggled, this, [this] { rgSelectSpanClick(); });
    connect(bbSetColWidths, &QPushButton::clicked, this, [this] { bbSellSize(true); });
    connect(bbSetRowHeights, &QPushButton::clicked, this, [this] { bbSellSize(false); });
}

// Reads both lists afresh from the table, so edits left unapplied at an earlier showing are
// dropped. Filling_ keeps the two setText calls from counting as the user's edits.
void TFormTabCellSize::FormShow()
{
    resize(SavedSize_);
    if (!Editor)
        return;
    const TableModel &t = Editor->Table;
    Filling_ = true;
    edCellWidths->setText(ToQStringRaw(FormatSizeList(t.ColWidths())));
    edCellHeights->setText(ToQStringRaw(FormatSizeList(t.RowHeights())));
    Filling_ = false;
    WidthsEdited = HeightsEdited = false;
    bbOKW->setEnabled(false);
    bbOKH->setEnabled(false);
}

void TFormTabCellSize::edCellWidthsChange()
{
    if (Filling_)
        return;
    WidthsEdited = true;
    bbOKW->setEnabled(true);
}

void TFormTabCellSize::edCellHeightsChange()
{
    if (Filling_)
        return;
    HeightsEdited = true;
    bbOKH->setEnabled(true);
}

// Works on a copy of the table's sizes: parseSizeList overwrites the good items, and a refused
// item keeps its old size, so the comparison below finds nothing to set for it. One bad item thus
// does not hold back the others.
void TFormTabCellSize::Apply(bool widths)
{
    if (!Editor)
        return;
    TableModel &t = Editor->Table;
    std::vector<int> sizes = widths ? t.ColWidths() : t.RowHeights();
    const AnsiString text = FromQStringRaw((widths ? edCellWidths : edCellHeights)->text());
    const std::vector<AnsiString> bad = parseSizeList(text, sizes);
    const AnsiString message = widths ? Ansi("Ошибка в элементе ширины ячейки: ") : Ansi("Ошибка в элементе высоты ячейки: ");
    for (const AnsiString &item : bad)
        ShowError(message + item);
    bool changed = false;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int old = widths ? t.ColWidth(static_cast<int>(i)) : t.RowHeight(static_cast<int>(i));
        if (old == sizes[i])
            continue;
        changed = true;
        if (widths)
            t.SetColWidth(static_cast<int>(i), sizes[i]);
        else
            t.SetRowHeight(static_cast<int>(i), sizes[i]);
    }
    // One accepted item is enough to mark the table modified, even when its size equals the old
    // one. With three columns and three refused items the mark is left as it was.
    if (changed || bad.size() < sizes.size())
        Editor->SetModified(true);
    (widths ? WidthsEdited : HeightsEdited) = false;
    (widths ? bbOKW : bbOKH)->setEnabled(false);
    // The table window binds this to its refresh, which brings the new sizes into the grid.
    if (Editor->OnChanged)
        Editor->OnChanged();
}

void TFormTabCellSize::bbOKWClick() { Apply(true); }
void TFormTabCellSize::bbOKHClick() { Apply(false); }

void TFormTabCellSize::rgSelectSpanClick() { edSpan->setEnabled(rgSelectSpanRange->isChecked()); }

// Changes the text in the list, not the table; the new sizes take effect when OK is pressed. The
// number of items comes from the table, so a list the user has shortened is still walked to its
// full length.
void TFormTabCellSize::bbSellSize(bool widths)
{
    if (!Editor)
        return;
    QLineEdit *list = widths ? edCellWidths : edCellHeights;
    AnsiString text = FromQStringRaw(list->text());
    const int count = widths ? Editor->Table.ColCount() : Editor->Table.RowCount();
    if (!fillSizeList(text, count, FromQStringRaw(edSpan->text()), rgSelectSpanAll->isChecked(),
                      FromQStringRaw(edCellSize->text()))) {
        ShowMessage(Ansi("Неправильно задан диапазон"));
        return;
    }
    list->setText(ToQStringRaw(text));  // sets the edit flag and enables OK
}

void TFormTabCellSize::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TFormTabCellSize::closeEvent(QCloseEvent *event)
{
    switch (ExitResult) {
    case TExitResult::KeepOpen:
        // The request to stay open holds for one close; the next one goes through unless it is
        // made again.
        ExitResult = TExitResult::None;
        event->ignore();
        return;
    case TExitResult::ApplicationExiting:
        event->accept();
        if (FormTabCellSize == this)
            FormTabCellSize = nullptr;
        deleteLater();
        return;
    case TExitResult::None:
        break;
    }
    // The next FormShow restores this size.
    SavedSize_ = size();
    event->accept();
}

// A newly made dialog has no Editor yet, so the caller sets it before showing the dialog, as the
// table window's menu item does.
TFormTabCellSize *GetFormTabCellSize()
{
    if (!FormTabCellSize)
        FormTabCellSize = new TFormTabCellSize();
    return FormTabCellSize;
}

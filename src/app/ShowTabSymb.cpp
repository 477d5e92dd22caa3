/*
 * Fills three 20-row grids with symbols and their decimal codes. Each code comes from a constant
 * table through SymbTabEntry and is used twice: the constructor stores it as text in the code
 * columns, and sgSymbTabDrawCell wraps it in a Symbol(...) formula and paints the result in the
 * symbol columns. Those columns hold no items, so their picture is rebuilt from the code on each
 * repaint, by way of the grid's delegate. The windows are reached through three global pointers,
 * which the getters set and which FormClose and the destructors clear.
 */
#include "app/ShowTabSymb.h"

#include "formula/ExprMake.h"
#include "platform/FontFactory.h"
#include "platform/QtCanvas.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

TFormShowTabSymb1 *FormShowTabSymb1 = nullptr;
TFormShowTabSymb2 *FormShowTabSymb2 = nullptr;
TFormShowTabSymb3 *FormShowTabSymb3 = nullptr;

namespace {

using TCodeTable = const char *[SymbTabGroupCount][SymbTabRowCount];

// Indexed as [group][row]. The codes are kept as text because they are shown and put into formula
// text exactly as written, leading zero included.
const TCodeTable Table1 = {
    {"8707", "8704", "8744", "8743", "8745", "8746", "8712", "8713", "8834", "8835",
     "8836", "8838", "8839", "8773", "8800", "8801", "8802", "8776", "0169", "0174"},
    {"8734", "8709", "9001", "9002", "8593", "8594", "8595", "8592", "8596", "8747",
     "8750", "0177", "0247", "0215", "0061", "0047", "8726", "0042", "8729", "0449"},
    {"8450", "8458", "8459", "8460", "8461", "8462", "8463", "8464", "8465", "8466",
     "8467", "8469", "8472", "8473", "8474", "8475", "8476", "8477", "8478", "8479"},
    {"8484", "8487", "8488", "8490", "8491", "8492", "8493", "8494", "8495", "8496",
     "8497", "8499", "8500", "8501", "8505", "8508", "8509", "8510", "8511", "8512"},
    {"8517", "8518", "8519", "8520", "8521", "8528", "8529", "8530", "8531", "8532",
     "8533", "8534", "8535", "8536", "8537", "8538", "8968", "8969", "8970", "8971"},
};

const TCodeTable Table2 = {
    {"0192", "0193", "0194", "0196", "0200", "0201", "0202", "0203", "0204", "0205",
     "0206", "0207", "0210", "0211", "0212", "0213", "0214", "0216", "0217", "0218"},
    {"0219", "0220", "0221", "0376", "0224", "0225", "0226", "0228", "0232", "0233",
     "0234", "0235", "0236", "0237", "0238", "0239", "0242", "0243", "0244", "0245"},
    {"0246", "0248", "0249", "0250", "0251", "0252", "0253", "0255", "0262", "0263",
     "0264", "0265", "0271", "0284", "0285", "0292", "0293", "0307", "0308", "0309"},
    {"0317", "0318", "0323", "0324", "0340", "0341", "0346", "0347", "0348", "0349",
     "0372", "0373", "0374", "0375", "0376", "0377", "0378", "8943", "8944", "8945"},
    {"0168", "0180", "0710", "0732", "0183", "0171", "0187", "0166", "0167", "8242",
     "8243", "8254", "8211", "8212", "8216", "8217", "8218", "8221", "8222", "8942"},
};

const TCodeTable Table3 = {
    {"0176", "8226", "8728", "9643", "8634", "8635", "8636", "8637", "8638", "8639",
     "8640", "8641", "8642", "8643", "8644", "8645", "8646", "8647", "8648", "8649"},
    {"8650", "8651", "8652", "8653", "8654", "8655", "8656", "8657", "8658", "8659",
     "8660", "8661", "8662", "8663", "8664", "8665", "8666", "8667", "8676", "8677"},
    {"8693", "8701", "8702", "8703", "10229", "10230", "10231", "10232", "10233", "10234",
     "10235", "10236", "10510", "10511", "10513", "10550", "10551", "10552", "10553", "10570"},
    {"10571", "10594", "10595", "10596", "10597", "10598", "10599", "10600", "10601", "10602",
     "10603", "10604", "10605", "10606", "10607", "8853", "8854", "8855", "8856", "8857"},
    {"8858", "8859", "8860", "8861", "8862", "8863", "8864", "8865", "8756", "8757",
     "8758", "8759", "8784", "8785", "8788", "8789", "8790", "8791", "8796", "8799"},
};

// Pixel widths in the repeating order symbol, code, spacer. The last group has no spacer after it,
// hence 5 * 3 - 1 = 14 columns. SymbTabGroupOfColumn relies on this order.
constexpr int ColWidths[SymbTabColCount] = {38, 53, 2, 36, 53, 2, 37, 52, 2, 35, 54, 2, 35, 57};
constexpr int RowHeight = 24;

const char *const Titles[SymbTabTableCount] = {
    "Графическое представление и кодировка ряда символов в матформуле:",
    "Графическое представление и кодировка букв с метками и знаков: ",
    "Графическое представление и кодировка ряда символов в матформуле:",
};

// Lets the grid draw a cell as usual, then the form draws the symbol over it.
class TSymbolDelegate : public QStyledItemDelegate {
public:
    // The form is the delegate's parent and so frees it; a view does not take ownership of its
    // delegate.
    explicit TSymbolDelegate(TFormShowTabSymb *form) : QStyledItemDelegate(form), Form(form) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        // The view paints its cells with one shared painter, so whatever pen, brush or font the
        // symbol leaves behind must be undone before the next cell.
        painter->save();
        Form->sgSymbTabDrawCell(*painter, index.column(), index.row(), option.rect);
        painter->restore();
    }

private:
    TFormShowTabSymb *Form;
};

} // namespace

// The table number counts from 1, group and row from 0: (1, 0, 18) gives "0169". An index out of
// range gives an empty string, never null, so the result can be joined to other text unchecked.
const char *SymbTabEntry(int table, int group, int row)
{
    static const TCodeTable *const tables[SymbTabTableCount] = {&Table1, &Table2, &Table3};
    if (table < 1 || table > SymbTabTableCount || group < 0 || group >= SymbTabGroupCount || row < 0 ||
        row >= SymbTabRowCount)
        return "";
    return (*tables[table - 1])[group][row];
}

// The remainder of col / 3 tells the kind of column: 0 symbol, 1 code, 2 spacer. Column 7 gives
// remainder 1 and quotient 2, the code column of group 2. For a spacer or a column outside the
// grid, symbolColumn is left as it was, so callers should set it beforehand.
int SymbTabGroupOfColumn(int col, bool *symbolColumn)
{
    if (col < 0 || col >= SymbTabColCount || col % 3 == 2)
        return -1;
    if (symbolColumn)
        *symbolColumn = col % 3 == 0;
    return col / 3;
}

// The table number must be 1 to 3: it picks the heading from Titles without a range check, and is
// kept for the later drawing of symbols.
TFormShowTabSymb::TFormShowTabSymb(int table, QWidget *parent) : TToolForm(parent), Table_(table)
{
    setObjectName(QString("FormShowTabSymb%1").arg(table));
    setWindowTitle(ToQStringRaw(Ansi("Таблица кодировки некоторых символов  для спецнабора")));

    lbTitle = new QLabel(ToQStringRaw(Ansi(Titles[table - 1])), this);
    sgSymbTab = new QTableWidget(SymbTabRowCount, SymbTabColCount, this);
    sgSymbTab->setObjectName("sgSymbTab");
    // The spacers are 2 pixels wide, less than a header's usual minimum section size, so the
    // minimum is lowered before the widths are set.
    sgSymbTab->horizontalHeader()->setMinimumSectionSize(1);
    sgSymbTab->horizontalHeader()->hide();
    sgSymbTab->verticalHeader()->hide();
    sgSymbTab->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgSymbTab->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgSymbTab->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgSymbTab->setSelectionMode(QAbstractItemView::NoSelection);
    sgSymbTab->setFocusPolicy(Qt::NoFocus);
    sgSymbTab->setItemDelegate(new TSymbolDelegate(this));
    int width = 0;
    for (int c = 0; c < SymbTabColCount; ++c) {
        sgSymbTab->setColumnWidth(c, ColWidths[c]);
        width += ColWidths[c];
    }
    for (int r = 0; r < SymbTabRowCount; ++r)
        sgSymbTab->setRowHeight(r, RowHeight);
    // The frame takes space on both sides. The columns add up to 458 pixels and the rows to 20 *
    // 24 = 480; with both scroll bars off, a smaller grid would leave cells out of reach.
    const int frame = 2 * sgSymbTab->frameWidth();
    sgSymbTab->setFixedSize(width + frame, SymbTabRowCount * RowHeight + frame);
    // The grid font of the window: 8 points, code texts cut rather than shortened with "...".
    QFont gridFont(TFontFactory::ResolveFamily("MS Sans Serif"));
    // 8 points at 96 dots per inch are 10.67 pixels, rounded to 11.
    gridFont.setPixelSize(11);
    sgSymbTab->setFont(gridFont);
    sgSymbTab->setTextElideMode(Qt::ElideNone);

    // Only the code columns 1, 4, 7, 10 and 13 get items, which the grid then owns. The four
    // spaces serve as a left margin.
    for (int r = 0; r < SymbTabRowCount; ++r)
        for (int g = 0; g < SymbTabGroupCount; ++g)
            sgSymbTab->setItem(r, 3 * g + 1, new QTableWidgetItem(ToQStringRaw(AnsiString("    ") + SymbTabEntry(table, g, r))));

    sbMesg = new QStatusBar(this);
    sbMesg->setSizeGripEnabled(false);
    const QString message = ToQStringRaw(Ansi("Код символа может использоваться в функции матем. набора Symbol(числ.код)"));
    sbMesg->showMessage(message);
    // The status bar is made at least as wide as its message plus some room, since it could
    // otherwise cut the text.
    sbMesg->setMinimumWidth(sbMesg->fontMetrics().horizontalAdvance(message) + 24);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbTitle);
    layout->addWidget(sgSymbTab, 0, Qt::AlignHCenter);
    layout->addWidget(sbMesg);
    // The window keeps the size its layout asks for, so the user can't resize it away from the
    // fixed grid.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The delegate calls this for code and spacer cells too; they leave at the first test. In table 1,
// column 3 and row 0 mean group 1, so the formula built is "Symbol(8734)".
void TFormShowTabSymb::sgSymbTabDrawCell(QPainter &painter, int col, int row, const QRect &rect)
{
    bool symbolColumn = false;
    const int group = SymbTabGroupOfColumn(col, &symbolColumn);
    if (group < 0 || !symbolColumn || row < 0 || row >= SymbTabRowCount)
        return;
    TQtCanvas canvas(painter, 96, 96);
    PExpr expr = BuildExpr(AnsiString("Symbol(") + SymbTabEntry(Table_, group, row) + ")");
    expr->SetCanvas(&canvas);
    expr->SetFontSize(12);
    canvas.Brush.Color = clInfoBk;
    expr->Draw(rect.left() + 12, rect.top() + 2, 0, 0);
}

// A plain close keeps the window and its pointer for the next use. On exit the pointer is cleared
// before the base class schedules the deletion, so a getter called in between makes a new window
// instead of returning a dying one.
void TFormShowTabSymb::FormClose(bool exiting)
{
    if (!exiting)
        return;
    // The base class doesn't know which of the three windows it is, so it compares itself with
    // each pointer; an instance made without a getter matches none and changes nothing.
    if (FormShowTabSymb1 == this)
        FormShowTabSymb1 = nullptr;
    if (FormShowTabSymb2 == this)
        FormShowTabSymb2 = nullptr;
    if (FormShowTabSymb3 == this)
        FormShowTabSymb3 = nullptr;
}

// Covers deletion that did not pass through FormClose. The comparison matters after an exit close:
// if the getter has already made a successor, the late deletion of the old window must not clear
// the successor's pointer.
TFormShowTabSymb1::~TFormShowTabSymb1()
{
    if (FormShowTabSymb1 == this)
        FormShowTabSymb1 = nullptr;
}

TFormShowTabSymb2::~TFormShowTabSymb2()
{
    if (FormShowTabSymb2 == this)
        FormShowTabSymb2 = nullptr;
}

TFormShowTabSymb3::~TFormShowTabSymb3()
{
    if (FormShowTabSymb3 == this)
        FormShowTabSymb3 = nullptr;
}

// The window has no parent, so nothing frees it along with another widget; it lives until an exit
// close or an explicit delete, after which the next call builds a new one.
TFormShowTabSymb1 *GetFormShowTabSymb1()
{
    if (!FormShowTabSymb1)
        FormShowTabSymb1 = new TFormShowTabSymb1;
    return FormShowTabSymb1;
}

TFormShowTabSymb2 *GetFormShowTabSymb2()
{
    if (!FormShowTabSymb2)
        FormShowTabSymb2 = new TFormShowTabSymb2;
    return FormShowTabSymb2;
}

TFormShowTabSymb3 *GetFormShowTabSymb3()
{
    if (!FormShowTabSymb3)
        FormShowTabSymb3 = new TFormShowTabSymb3;
    return FormShowTabSymb3;
}

/*
 * Builds and runs the table window: counts, margins, styles and a template on the left, the ruler,
 * title and grid on the right, and the menus. Editor holds the table, and the widgets are a view
 * of it. A user's change goes through a handler into Editor, and RefreshControls copies the state
 * back into the widgets with Refreshing_ set, so that the handlers ignore their own echo. Files
 * opens and saves tables and keeps the recent lists. The constructor makes the panels and menus
 * before Bind connects them, and the first table comes after that. Closing hides the window with
 * its table; the program's exit saves and frees it.
 */
#include "table/UtableExtr.h"

#include "formula/MathFormulEdit.h"
#include "platform/Clipboard.h"
#include "platform/FontFactory.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "platform/QtCanvas.h"
#include "platform/Shell.h"
#include "platform/WheelGuard.h"
#include "table/LoadTblOptions.h"
#include "table/TabCellSize.h"
#include "table/UtableExtrExcel.h"
#include "table/UtableExtrGrid.h"
#include "util/UfuncExtr.h"
#include "util/UfuncExtrContext.h"
#include "util/UfuncExtrMarkup.h"
#include "util/SpecSetScaleEdit.h"
#include "util/UfuncExtrTable.h"

#include <algorithm>
#include <QAbstractItemDelegate>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextBlock>
#include <QValidator>
#include <QVBoxLayout>

// The shared window, made by GetFormUTable. It is cleared both in the exit close and in the
// destructor, so code that runs later can test it for null.
TFormUTable *FormUTable = nullptr;

namespace {

// In characters; 0 stands for no printer capacity set, and FormShow then takes LineLengthChars.
int PageCapacity = 0;

QString Q(const char *utf8) { return ToQString(Ansi(utf8)); }

// The ruler above the grid.
class TRulerBox : public QWidget {
public:
    // Holds a reference to the editor, not a copy, so each paint draws its present state and a
    // change needs no more than a call of update().
    TRulerBox(const TUtableEditor &editor, QWidget *parent) : QWidget(parent), Editor_(editor) { setFixedHeight(27); }
protected:
    void paintEvent(QPaintEvent *) override
    {
        TQtCanvas canvas(this);
        Editor_.PaintRuler(canvas, width(), height());
    }
private:
    const TUtableEditor &Editor_;
};

// A widget that reports mouse presses (the marker strip, the modified indicator).
class TPressBox : public QLabel {
public:
    using QLabel::QLabel;
    // The base handler is not called, so without OnPress a press does nothing and does not go on
    // to the parent widget either.
    std::function<void(QMouseEvent *)> OnPress;
protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        if (OnPress)
            OnPress(e);
    }
};

// Tables hold Windows-1251 text: a character outside it never enters a cell, the title or the
// template, so that what an editor shows is what the table keeps.
bool TableHolds(QChar c)
{
    // The two Unicode separators have no place in the code page but are let through, because Qt
    // text documents use them for line breaks.
    return c == QChar::ParagraphSeparator || c == QChar::LineSeparator || UnicodeToCp1251(c.unicode()) >= 0;
}

// Characters are dropped and none replaced, so equal lengths before and after mean that nothing
// was lost. The callers rely on this instead of comparing the texts.
QString TableText(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (TableHolds(c))
            out += c;
    return out;
}

class TTableTextValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Repairs the input in place rather than refusing it, so the answer is Acceptable in either
    // case and a paste keeps the characters the table can hold.
    State validate(QString &input, int &pos) const override
    {
        const QString kept = TableText(input);
        if (kept.size() != input.size()) {
            // The caret moves back by the number of characters dropped to its left, counted before
            // input is overwritten. For "a∞b" with the caret at 3 the text becomes "ab" and the
            // caret 2.
            pos = static_cast<int>(TableText(input.left(pos)).size());
            input = kept;
        }
        return Acceptable;
    }
};

class TCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *w = QStyledItemDelegate::createEditor(parent, option, index);
        // The base class picks the editor for the cell's data; a line edit gets the filter. The
        // validator is the line edit's child and is freed with it.
        if (auto *line = qobject_cast<QLineEdit *>(w))
            line->setValidator(new TTableTextValidator(line));
        return w;
    }
};

// A memo of table text that reports double-clicks with the character position under the pointer.
class TMemo : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    std::function<void(int)> OnDblClick;
protected:
    // Three cases: nothing dropped, and the key goes on as it came, which includes keys without
    // text such as the arrows; all text dropped, and the key ends here; part dropped, and a new
    // event carries the rest.
    void keyPressEvent(QKeyEvent *e) override
    {
        const QString text = TableText(e->text());
        if (text.size() == e->text().size()) {
            QPlainTextEdit::keyPressEvent(e);
        } else if (text.isEmpty()) {
            // Accepted so that the refused key is not offered to the parent widget.
            e->accept();
        } else {
            QKeyEvent kept(e->type(), e->key(), e->modifiers(), text, e->isAutoRepeat(), static_cast<quint16>(e->count()));
            QPlainTextEdit::keyPressEvent(&kept);
        }
    }
    // Text composed through an input method does not arrive as key presses, so it needs a filter
    // of its own.
    void inputMethodEvent(QInputMethodEvent *e) override
    {
        const QString text = TableText(e->commitString());
        if (text.size() == e->commitString().size()) {
            QPlainTextEdit::inputMethodEvent(e);
            return;
        }
        // The text still being composed is passed on as it is, and the committed part is filtered.
        // The replacement range goes along, so that the commit still replaces the same characters.
        QInputMethodEvent kept(e->preeditString(), e->attributes());
        kept.setCommitString(text, e->replacementStart(), e->replacementLength());
        QPlainTextEdit::inputMethodEvent(&kept);
    }
    // Pasted and dropped content both come through here. Only the plain text is passed on, which
    // leaves out pictures and formatting.
    void insertFromMimeData(const QMimeData *source) override
    {
        QMimeData text;
        text.setText(TableText(source->text()));
        QPlainTextEdit::insertFromMimeData(&text);
    }
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        // With a handler set, the base class is not called, so the usual selection of a word does
        // not happen. The handler gets the position under the pointer, which need not be the
        // caret's.
        if (!OnDblClick) {
            QPlainTextEdit::mouseDoubleClickEvent(e);
            return;
        }
        OnDblClick(cursorForPosition(e->position().toPoint()).position());
    }
};

// A number box in which Ctrl+Z undoes the table's last step.
class TSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
protected:
    // Qt asks the focused widget with ShortcutOverride before it runs a shortcut. Ignoring the
    // event leaves Ctrl+Z to the menu item that calls Editor.Undo; returning true keeps the number
    // box from claiming the key for its own text.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(e)->matches(QKeySequence::Undo)) {
            e->ignore();
            return true;
        }
        return QSpinBox::event(e);
    }
};

QSpinBox *Spin(QWidget *parent, int lo, int hi, const char *name)
{
    auto *s = new TSpinBox(parent);
    s->setRange(lo, hi);
    s->setObjectName(name);
    return s;
}

void SetChecked(QCheckBox *box, bool on)
{
    if (box->isChecked() != on)
        box->setChecked(on);
}

void SetMemoText(QPlainTextEdit *memo, const AnsiString &text)
{
    // setPlainText would send the caret to the start and clear the memo's undo steps. A refresh
    // caused by typing brings back the same text, so the comparison lets the user go on typing
    // where he was.
    if (FromQString(memo->toPlainText()) != text)
        memo->setPlainText(ToQString(text));
}

} // namespace

void SetPrinterPageCapacity(int chars) { PageCapacity = chars > 0 ? chars : 0; }
int PrinterPageCapacity() { return PageCapacity; }

TFormUTable::TFormUTable(QWidget *parent) : QMainWindow(parent)
{
    setObjectName("FormUTable");
    setWindowTitle(Q("Интерактивная файловая Таблица"));
    auto *central = new QWidget(this);
    auto *row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    BuildLeftPanel();
    BuildRightPanel();
    // the left panel scrolls, so that the window can be made lower than its controls
    auto *left = new QScrollArea(central);
    left->setFrameShape(QFrame::NoFrame);
    left->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    left->setWidgetResizable(true);
    left->setWidget(Panel1);
    // The scroll bar's width is added so that the bar does not cover the controls when it appears:
    // a 281-pixel panel with a 17-pixel bar takes 298.
    left->setFixedWidth(Panel1->width() + left->verticalScrollBar()->sizeHint().width());
    row->addWidget(left);
    row->addWidget(Splitter2, 1);
    setCentralWidget(central);
    // The two texts share the status line 3:2 at any window width, each cut at its own end.
    for (int i = 0; i < 2; ++i) {
        sbMesg[i] = new QLabel(this);
        // Ignored leaves the text's own width out of the layout, so a long message cannot widen
        // the window.
        sbMesg[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        statusBar()->addWidget(sbMesg[i], i == 0 ? 3 : 2);
    }
    BuildMenus();
    Bind();
    // a wheel passing over the panel must not change the table
    GuardWheelOfBoxes(this);

    // Needs the menus built above, as the two rebuilds fill their items from the lists read here.
    Files.ReadIni();
    RebuildRecentTblMenu();
    RebuildLayoutMenu();
    resize((LineLengthChars + 1) * CharWidthPx + Panel1->width() + 16, 640);
    Editor.NewTable();
    ExcelInstalled = IsExcelInstalled();
    RefreshControls();

    // The enlarged-text editor writes the title and the template back here; the formula editor
    // gives the focus back to this window while it is shown.
    SetScaleEditTarget(ScaleEditKeyTableTitle, {[this](const AnsiString &t) { mmTitlTab->setPlainText(ToQString(t)); }, {}});
    // Setting the memo's text fires textChanged, and the handler from Bind carries it into Editor.
    // The function holds this window's address, so the destructor has to take it out again.
    SetScaleEditTarget(ScaleEditKeyTablePattern, {[this](const AnsiString &t) { mmStrs->setPlainText(ToQString(t)); }, {}});
    // Captures nothing and asks the global pointer at each call, so it gives false once the window
    // is gone or hidden.
    MathFormulEditHost().ActivateTableEditor = [] {
        if (!FormUTable || !FormUTable->isVisible())
            return false;
        FormUTable->activateWindow();
        FormUTable->raise();
        return true;
    };
}

TFormUTable::~TFormUTable()
{
    // Both targets hold functions that point at this window; left in place, they would be called
    // on a freed object.
    SetScaleEditTarget(ScaleEditKeyTableTitle, {});
    SetScaleEditTarget(ScaleEditKeyTablePattern, {});
    // The pointer may be null already or name a newer window by now, so it is cleared only if it
    // still means this one.
    if (FormUTable == this)
        FormUTable = nullptr;
}

// Makes the left-hand widgets. Apart from the change mark and the memo's double-click, their
// signals are connected later, in Bind, so setting ranges here does not reach the table.
void TFormUTable::BuildLeftPanel()
{
    Panel1 = new QWidget(this);
    Panel1->setFixedWidth(281);
    auto *l = new QVBoxLayout(Panel1);
    auto *counts = new QGridLayout;
    seCols = Spin(Panel1, 1, 100, "seCols");
    seRows = Spin(Panel1, 1, 100, "seRows");
    seFixCols = Spin(Panel1, 0, 50, "seFixCols");
    seFixRows = Spin(Panel1, 0, 50, "seFixRows");
    // A typed count counts once it is entered: the "1" of "10" must not cut the table.
    for (QSpinBox *box : {seCols, seRows, seFixCols, seFixRows})
        box->setKeyboardTracking(false);
    counts->addWidget(new QLabel(Q("Число столбцов"), Panel1), 0, 0);
    counts->addWidget(seCols, 0, 1);
    counts->addWidget(new QLabel(Q("Число строк"), Panel1), 1, 0);
    counts->addWidget(seRows, 1, 1);
    counts->addWidget(new QLabel(Q("Число столбцов фиксир.зоны"), Panel1), 2, 0);
    counts->addWidget(seFixCols, 2, 1);
    counts->addWidget(new QLabel(Q("Число строк фиксир.зоны"), Panel1), 3, 0);
    counts->addWidget(seFixRows, 3, 1);
    auto *mark = new TPressBox(Panel1);
    mark->setFixedSize(14, 14);
    mark->setStyleSheet("background: yellow; border: 1px solid gray; border-radius: 7px;");
    mark->setToolTip(Q("Индикатор измененой таблицы; снятие признака изменения - Click"));
    // Clears the mark of change and saves nothing. The refresh then hides this widget, which is
    // shown while the table counts as modified.
    mark->OnPress = [this](QMouseEvent *) {
        Editor.SetModified(false);
        RefreshControls();
    };
    shMark = mark;
    counts->addWidget(shMark, 0, 2);
    l->addLayout(counts);

    auto *margins = new QGridLayout;
    seLeft = Spin(Panel1, 0, 50, "seLeft");
    seRight = Spin(Panel1, 0, 50, "seRight");
    seTop = Spin(Panel1, 0, 50, "seTop");
    seDown = Spin(Panel1, 0, 50, "seDown");
    const QString lrHint = Q("Поле определяется значением, умноженным на ширину в пикселях символа пробел");
    const QString tdHint = Q("Поле определяется значением, умноженным на четверть высоты в пикселях символа пробел");
    seLeft->setToolTip(lrHint);
    seRight->setToolTip(lrHint);
    seTop->setToolTip(tdHint);
    seDown->setToolTip(tdHint);
    const char *letters[] = {"П", "О", "Л", "Е"};
    // Must run parallel to the letters, which spell one word down the four rows.
    QSpinBox *boxes[] = {seLeft, seRight, seTop, seDown};
    for (int i = 0; i < 4; ++i) {
        margins->addWidget(new QLabel(Q(letters[i]), Panel1), i, 0);
        margins->addWidget(boxes[i], i, 1);
    }
    l->addLayout(margins);

    gbOptions = new QGroupBox(Q("---------- Стили элементов таблицы ----------"), Panel1);
    auto *opts = new QVBoxLayout(gbOptions);
    auto box = [&](const char *name, const char *caption) {
        auto *b = new QCheckBox(Q(caption), gbOptions);
        b->setObjectName(name);
        opts->addWidget(b);
        return b;
    };
    cbFixedVertLine = box("cbFixedVertLine", "Вертикальные линии фиксир.зоны");
    cbFixedHorzLine = box("cbFixedHorzLine", "Горизонтальные линии фиксир.зоны");
    cbVertLine = box("cbVertLine", "Вертикальные линии информ.зоны");
    cbHorzLine = box("cbHorzLine", "Горизонтальные линии информ.зоны");
    cbArndLine = box("cbArndLine", "Без внешних границ");
    cbBold = box("cbBold", "Заголовок: полужирный");
    cbItalic = box("cbItalic", "Заголовок: курсив");
    cbUnderline = box("cbUnderline", "Заголовок: подчеркнутый");
    cbSize = box("cbSize", "Шрифт в заголовке: увеличенный");
    cbSize1 = box("cbSize1", "Шрифт в ячейке: уменьшенный");
    cbAlnLeft = box("cbAlnLeft", "Заголовок: влево");
    cbAlnRight = box("cbAlnRight", "Заголовок: вправо");
    cbPlace = box("cbPlace", "Заголовок под таблицей");
    cbCellFont = box("cbCellFont", "Тип шрифта в ячейке: моноширинный");
    l->addWidget(gbOptions);

    l->addWidget(new QLabel(Q("Шаблон-строка"), Panel1));
    auto *memo = new TMemo(Panel1);
    memo->setObjectName("mmStrs");
    memo->OnDblClick = [this](int p) { mmStrsDblClick(p); };
    mmStrs = memo;
    l->addWidget(mmStrs, 1);
    auto *buttons = new QHBoxLayout;
    bbLoad = new QPushButton(Q("Загрузить"), Panel1);
    bbLoad->setToolTip(Q("Загрузка шаблона значением из выделенной ячейки"));
    bbClear = new QPushButton(Q("Очистить"), Panel1);
    bbClear->setToolTip(Q("Очистка шаблона"));
    bbScale = new QPushButton(Q("Расширить"), Panel1);
    bbScale->setToolTip(Q("Расширение поля набора"));
    buttons->addWidget(bbLoad);
    buttons->addWidget(bbClear);
    buttons->addWidget(bbScale);
    l->addLayout(buttons);
    lbFileTab = new QLabel(Panel1);
    l->addWidget(lbFileTab);
    // as wide as the longest caption needs in the font in use
    Panel1->setFixedWidth(std::max(281, l->sizeHint().width()));
}

void TFormUTable::BuildRightPanel()
{
    Splitter2 = new QSplitter(Qt::Vertical, this);
    Panel2 = new QWidget(Splitter2);
    auto *l = new QVBoxLayout(Panel2);
    l->setContentsMargins(4, 0, 4, 0);
    l->setSpacing(1);
    pbScale = new TRulerBox(Editor, Panel2);
    auto *strip = new TPressBox(Panel2);
    strip->setFixedHeight(12);
    strip->setStyleSheet("background: white; border: 1px solid silver;");
    strip->setToolTip(Q("Сделайте Click для задания установочного маркера"));
    // The horizontal place of the press, in pixels of the strip, goes to the editor. The ruler is
    // repainted here because no full refresh follows.
    strip->OnPress = [this](QMouseEvent *e) {
        Editor.ToggleTabStop(static_cast<int>(e->position().x()));
        pbScale->update();
    };
    edTab = strip;
    auto *title = new TMemo(Panel2);
    title->setObjectName("mmTitlTab");
    title->setToolTip(Q("Заголовок таблицы, стиль и размещение определяются установкой параметров"));
    title->setFixedHeight(48);
    title->OnDblClick = [this](int) { mmTitlTabDblClick(); };
    mmTitlTab = title;
    sgTab = new QTableView(Panel2);
    sgTab->setObjectName("sgTab");
    GridModel_ = new TUtableGridModel(Editor, this);
    sgTab->setModel(GridModel_);
    // The view does not take ownership of a delegate, so the grid is given as its parent.
    sgTab->setItemDelegate(new TCellDelegate(sgTab));
    sgTab->setFont(QFont(TFontFactory::ResolveFamily("Courier New"), 10));
    // The double-click is left out on purpose of these triggers: its handler in Bind first tries
    // the template and opens the cell's editor when there is none.
    sgTab->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
                           QAbstractItemView::SelectedClicked);
    sgTab->setSelectionMode(QAbstractItemView::SingleSelection);
    // Dragging a header moves the table's data, not just the view; the sectionMoved handlers in
    // Bind do that.
    sgTab->verticalHeader()->setSectionsMovable(true);
    sgTab->horizontalHeader()->setSectionsMovable(true);
    sgTab->verticalHeader()->setDefaultSectionSize(DefaultRowHeightPx);
    sgTab->verticalHeader()->setMinimumSectionSize(4);
    sgTab->horizontalHeader()->setMinimumSectionSize(4);
    l->addWidget(pbScale);
    l->addWidget(edTab);
    l->addWidget(mmTitlTab);
    l->addWidget(sgTab, 1);
    Panel3 = new QWidget(Splitter2);
    Splitter2->addWidget(Panel2);
    Splitter2->addWidget(Panel3);
    // Extra height goes to the part with the grid when the window grows.
    Splitter2->setStretchFactor(0, 1);
}

void TFormUTable::BuildMenus()
{
    // A text still in a cell's editor is the table's before any command sees it: a menu opens
    // without taking the focus from the editor.
    auto add = [this](QMenu *menu, const char *caption, std::function<void()> handler) {
        QAction *a = menu->addAction(Q(caption));
        QObject::connect(a, &QAction::triggered, menu, [this, handler] {
            CommitCellEdit();
            handler();
        });
        return a;
    };
    // Wraps a command so that the controls are refreshed after it. Together with add, one click
    // runs three steps in order: the open cell's text is stored, the command works on the table,
    // and the widgets are brought up to date.
    auto refreshAfter = [this](std::function<void()> f) {
        return [this, f] {
            f();
            RefreshControls();
        };
    };

    QMenu *file = menuBar()->addMenu(Q("&Файл-Таблица"));
    // The grid is fitted if a table was opened, and before the refresh that follows. The recent
    // list is rebuilt in either case.
    hmOpt1_Load = add(file, "Открыть Tbl-файл ...", refreshAfter([this] {
                          if (Files.Open())
                              FitGridToMargins();
                          RebuildRecentTblMenu();
                      }));
    hmOpt1_Load->setShortcut(QKeySequence(Qt::Key_F4));
    hmOpt1_Load->setToolTip(Q("Файл-Таблица имеет расширение .tbl"));
    add(file, "Сохранить", refreshAfter([this] { Files.Save(); }))->setShortcut(QKeySequence(Qt::Key_F2));
    add(file, "Сохранить как Tbl ...", refreshAfter([this] { Files.SaveAs(); }));
    QMenu *cells = file->addMenu(Q("Сохранить ячейки Таблицы"));
    cells->setToolTip(Q("По строкам или по столбцам через разделитель"));
    add(cells, "По столбцам ...", refreshAfter([this] { Files.ExportText(true); }));
    add(cells, "По строкам ...", refreshAfter([this] { Files.ExportText(false); }));
    hmSaveCells = cells->menuAction();
    hmSaveCells->setVisible(false);
    hmOpt1_FromFile = add(file, "Записать в Таблицу данные из TXT-файла ...", [this] { hmOpt1_FromFileClick(); });
    hmOpt1_FromFile->setToolTip(Q("Текстовый файл произвольного типа"));
    hmOpt1_FromFile->setVisible(false);
    file->addSeparator();
    // The group makes the two items exclude each other. Their handlers are empty because the
    // choice is read from the check mark at the moment a table is saved to Excel.
    auto *types = new QActionGroup(this);
    hmOpt1_DataTab0 = add(file, "Таблица с числовыми данными (для exl-файлов)", [] {});
    hmOpt1_DataTab1 = add(file, "Таблица с текстовыми данными (для exl-файлов)", [] {});
    for (QAction *a : {hmOpt1_DataTab0, hmOpt1_DataTab1}) {
        a->setCheckable(true);
        types->addAction(a);
    }
    hmOpt1_DataTab0->setChecked(true);
    add(file, "Сохранить Таблицу в Excel с фиксир.зоной",
        refreshAfter([this] { SaveTableToExcel(Editor, true, hmOpt1_DataTab0->isChecked()); }));
    add(file, "Сохранить Таблицу в Excel без фиксир.зоны",
        refreshAfter([this] { SaveTableToExcel(Editor, false, hmOpt1_DataTab0->isChecked()); }));
    // Unsaved changes are offered for saving before a workbook replaces them. The steps of the
    // table it replaced go, as when a file is opened: their texts belong to that table.
    const auto mayReplace = [this] { return Files.ConfirmReplace(); };
    add(file, "Загрузить Excel в Таблицу с фиксир.зоной", refreshAfter([this, mayReplace] {
            if (LoadTableFromExcel(Editor, true, mayReplace))
                Editor.ClearUndo();
        }));
    add(file, "Загрузить Excel в Таблицу без фиксир.зоны", refreshAfter([this, mayReplace] {
            if (LoadTableFromExcel(Editor, false, mayReplace))
                Editor.ClearUndo();
        }));
    file->addSeparator();
    RecentMenu = file;
    // A fixed number of items is made once, with empty captions. RebuildRecentTblMenu later gives
    // them text and data and hides those without an entry.
    for (int k = 0; k < RecentListSize; ++k) {
        // The item opens the entry its caption shows, whatever the list holds meanwhile.
        Opf[k] = add(file, "", [this, k] {
            if (Files.OpenRecent(ItemEntry(Opf[k])))
                FitGridToMargins();
            RefreshControls();
        });
        Opf[k]->setObjectName(QString("Opf%1").arg(k + 1));
    }
    Opt1_Dlm6 = file->addSeparator();
    hmOpt1_Clear = add(file, "Очистить список файлов", [this] {
        Files.ClearRecentFiles();
        RebuildRecentTblMenu();
    });

    QMenu *edit = menuBar()->addMenu(Q("П&равка"));
    // Despite its name this item undoes: it calls Editor.Undo, and the refresh enables it while
    // there is a step to take back.
    hmOpt2_Redo = add(edit, "Отменить редакцию", refreshAfter([this] { Editor.Undo(); }));
    hmOpt2_Redo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    edit->addSeparator();
    // Commands of the table, in menu order; an empty caption is a separator.
    const std::pair<const char *, void (TUtableEditor::*)()> commands[] = {
        {"Вставить строку перед отмеченной", &TUtableEditor::InsertRow},
        {"Вставить столбец перед отмеченным", &TUtableEditor::InsertCol},
        {"Удалить отмеченную строку", &TUtableEditor::DeleteRow},
        {"Удалить отмеченный столбец", &TUtableEditor::DeleteCol},
        {"Вставить строку фикс.зоны перед верхней строкой", &TUtableEditor::InsertFixedRow},
        {"Вставить столбец фикс.зоны перед левым столбцом", &TUtableEditor::InsertFixedCol},
        {"Удалить верхнюю строку фиксированной зоны", &TUtableEditor::DeleteFixedRow},
        {"Удалить левый столбец фиксированной зоны", &TUtableEditor::DeleteFixedCol},
        {"", nullptr},
        {"Очистить таблицу", &TUtableEditor::ClearTable},
        {"Очистить информзону таблицы", &TUtableEditor::ClearInfoZone},
        {"Очистить отмеченную строку", &TUtableEditor::ClearRow},
        {"Очистить информзону отмеченной строки", &TUtableEditor::ClearInfoRow},
        {"Очистить отмеченный столбец", &TUtableEditor::ClearCol},
        {"Очистить информзону отмеченного столбца", &TUtableEditor::ClearInfoCol},
        {"", nullptr},
    };
    for (const auto &[caption, command] : commands) {
        if (!command) {
            edit->addSeparator();
            continue;
        }
        // The pointer is copied into the handler, since the commands array is gone by the time an
        // item is clicked.
        add(edit, caption, refreshAfter([this, cmd = command] { (Editor.*cmd)(); }));
    }
    const QString sortHint = Q("Для чисел столбца десятичное целое, содержащее меньше цифр, должно быть дополнено слева нулями");
    QMenu *sortRows = edit->addMenu(Q("Сортировать строки информзоны по отмеченному столбцу"));
    add(sortRows, "По возрастанию", refreshAfter([this] { Editor.SortRows(TSortOrder::Ascending); }))->setToolTip(sortHint);
    add(sortRows, "По убыванию", refreshAfter([this] { Editor.SortRows(TSortOrder::Descending); }))->setToolTip(sortHint);
    QMenu *sortCols = edit->addMenu(Q("Сортировать столбцы информзоны по отмеченной строке"));
    add(sortCols, "По возрастанию", refreshAfter([this] { Editor.SortCols(TSortOrder::Ascending); }));
    add(sortCols, "По убыванию", refreshAfter([this] { Editor.SortCols(TSortOrder::Descending); }));
    const struct {
        const char *caption, *before, *after;
        bool cols, withFixed;
    } swaps[] = {
        {"Переставить отмеченный столбец с фикс.зоной с соседним", "Слева", "Справа", true, true},
        {"Переставить отмеченную строку с фикс.зоной с соседней", "Сверху", "Снизу", false, true},
        {"Переставить отмеченный столбец без фикс.зоны с соседним", "Слева", "Справа", true, false},
        {"Переставить отмеченную строку без фикс.зоны с соседней", "Сверху", "Снизу", false, false},
    };
    // Each row makes a submenu of two items, before and after. The first flag picks columns or
    // rows, the second whether the fixed zone moves along; both are copied for the handlers, which
    // outlive this array.
    for (const auto &sw : swaps) {
        QMenu *m = edit->addMenu(Q(sw.caption));
        for (TSwapDirection dir : {TSwapDirection::Before, TSwapDirection::After}) {
            const bool cols = sw.cols, withFixed = sw.withFixed;
            add(m, dir == TSwapDirection::Before ? sw.before : sw.after, refreshAfter([this, cols, withFixed, dir] {
                    if (cols)
                        Editor.SwapCol(dir, withFixed);
                    else
                        Editor.SwapRow(dir, withFixed);
                }));
        }
    }
    edit->addSeparator();
    // Unsaved changes are offered for saving first, as before opening another table.
    add(edit, "Новая таблица", refreshAfter([this] {
            if (Files.ConfirmReplace())
                Editor.NewTable();
        }));
    add(edit, "Разметка ширины столбцов по установочным маркерам", refreshAfter([this] { Editor.ColWidthsFromMarkers(); }));
    add(edit, "Разметка установочных маркеров по ширине столбцов", refreshAfter([this] { Editor.MarkersFromColWidths(); }));
    add(edit, "Снять установочные маркеры", refreshAfter([this] { Editor.ClearMarkers(); }));
    add(edit, "#Разметка параметров ячеек по пикселям", refreshAfter([this] {
            TFormTabCellSize *d = GetFormTabCellSize();
            // Set before exec, because the dialog fills its lists from this editor as it is shown.
            d->Editor = &Editor;
            d->exec();
        }));

    LayoutMenu = menuBar()->addMenu(Q("Макет"));
    LayoutMenu->setToolTip(Q("Макет для отображения таблицы на странице pdf документа"));
    hmOpt5_CrtMaket = add(LayoutMenu, "Новый макет", refreshAfter([this] {
                              Files.NewLayout();
                              RebuildLayoutMenu();
                          }));
    for (int k = 0; k < RecentListSize; ++k) {
        Mak[k] = add(LayoutMenu, "", refreshAfter([this, k] { Files.OpenLayout(ItemEntry(Mak[k])); }));
        Mak[k]->setObjectName(k == 4 ? QString("Mac5") : QString("Mak%1").arg(k + 1));
    }
    Opt5_Dlm2 = LayoutMenu->addSeparator();
    Opt5_Clear = add(LayoutMenu, "Очистить список макетов", [this] {
        Files.ClearLayouts();
        RebuildLayoutMenu();
    });

    // Rebuilt each time the menu opens, so the items match the lists at that moment.
    connect(RecentMenu, &QMenu::aboutToShow, this, [this] { RebuildRecentTblMenu(); });
    connect(LayoutMenu, &QMenu::aboutToShow, this, [this] { RebuildLayoutMenu(); });

    QMenu *help = menuBar()->addMenu(Q("&Справка"));
    hmOpt3 = add(help, "Справка", [this] { hmOpt3Click(); });
}

// Connects the widgets to Editor. The handlers for counts, margins, styles, title, template,
// header sizes and moves test Refreshing_ first; without that, values written by RefreshControls
// would come back as the user's edits and mark the table modified.
void TFormUTable::Bind()
{
    Editor.OnChanged = [this] { RefreshControls(); };
    Files.HideWindow = [this] { hide(); };
    auto spin = [this](QSpinBox *box, std::function<void(int)> f) {
        connect(box, &QSpinBox::valueChanged, this, [this, f](int v) {
            if (!Refreshing_)
                f(v);
        });
    };
    spin(seCols, [this](int v) { Editor.SetColCount(v); });
    spin(seRows, [this](int v) { Editor.SetRowCount(v); });
    spin(seFixCols, [this](int v) { Editor.SetFixedCols(v); });
    spin(seFixRows, [this](int v) { Editor.SetFixedRows(v); });
    // The setter takes both sides at once, so each box passes its own value and the table's
    // present value for the other side.
    spin(seLeft, [this](int v) { Editor.SetLeftRight(v, Editor.Table.OffsRight); });
    spin(seRight, [this](int v) { Editor.SetLeftRight(Editor.Table.OffsLeft, v); });
    spin(seTop, [this](int v) { Editor.SetTopDown(v, Editor.Table.OffsDown); });
    spin(seDown, [this](int v) { Editor.SetTopDown(Editor.Table.OffsTop, v); });

    // The index here is the table's flag number. RefreshControls holds the same array, and the two
    // orders must stay alike, or a click would set one style and the refresh would show another.
    // The first four must remain the line boxes, which the test below counts on.
    QCheckBox *flags[TableModel::FlagCount] = {cbFixedVertLine, cbFixedHorzLine, cbVertLine, cbHorzLine, cbArndLine,
                                               cbBold,          cbItalic,        cbUnderline, cbSize,    cbSize1,
                                               cbAlnLeft,       cbAlnRight,      cbPlace,    cbCellFont};
    for (int i = 0; i < TableModel::FlagCount; ++i)
        connect(flags[i], &QCheckBox::toggled, this, [this, i](bool on) {
            if (Refreshing_)
                return;
            // A click on a line box ends column dragging for the window's life.
            if (i < 4)
                sgTab->horizontalHeader()->setSectionsMovable(false);
            Editor.SetFlag(i, on);
        });

    connect(mmTitlTab, &QPlainTextEdit::textChanged, this, [this] {
        if (!Refreshing_)
            Editor.SetTitleText(FromQString(mmTitlTab->toPlainText()));
    });
    // The template is no part of the table: it goes straight into a field of Editor and not
    // through an edit command.
    connect(mmStrs, &QPlainTextEdit::textChanged, this, [this] {
        if (!Refreshing_)
            Editor.TemplateText = FromQString(mmStrs->toPlainText());
    });
    connect(bbLoad, &QPushButton::clicked, this, [this] {
        Editor.LoadTemplateFromCell();
        RefreshControls();
    });
    connect(bbClear, &QPushButton::clicked, this, [this] {
        Editor.TemplateText.clear();
        RefreshControls();
    });
    connect(bbScale, &QPushButton::clicked, this, [this] { bbScaleClick(); });

    connect(sgTab, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (!Editor.ApplyTemplate())
            sgTab->edit(index);  // no template: the double-click edits the cell
    });
    // Has to follow setModel, which gives the view a new selection model; a connection to an
    // earlier one would be lost.
    connect(sgTab->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { GridCurrentChanged(); });
    // A size dragged in the grid is a change of the table.
    auto resized = [this](QHeaderView *header, bool cols) {
        // The middle argument, the old size, is not used. The grid already shows the new size, so
        // the table is told directly and the mark shown by hand, without a refresh that would
        // reset the grid during the drag.
        connect(header, &QHeaderView::sectionResized, this, [this, cols](int i, int, int size) {
            if (Refreshing_)
                return;
            if (cols)
                Editor.Table.SetColWidth(i, size);
            else
                Editor.Table.SetRowHeight(i, size);
            Editor.SetModified(true);
            shMark->setVisible(true);
        });
    };
    resized(sgTab->horizontalHeader(), true);
    resized(sgTab->verticalHeader(), false);
    auto moved = [this](QHeaderView *header, bool cols) {
        connect(header, &QHeaderView::sectionMoved, this, [this, header, cols](int, int from, int to) {
            if (Refreshing_)
                return;
            // The grid keeps its own order; the move goes into the table.
            header->blockSignals(true);
            // Undoes the drag in the header, with signals blocked so that this handler is not
            // entered again. Dragging column 1 to place 3 gives from 1 and to 3; the section goes
            // back from 3 to 1, and then MoveCol(1, 3) moves the data. Places in the header thus
            // stay equal to the table's indexes.
            header->moveSection(to, from);
            header->blockSignals(false);
            if (cols)
                Editor.MoveCol(from, to);
            else
                Editor.MoveRow(from, to);
        });
    };
    moved(sgTab->horizontalHeader(), true);
    moved(sgTab->verticalHeader(), false);

    mmStrs->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mmStrs, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        // Lives on the stack: exec returns when the menu closes, and the items go with it.
        QMenu menu(this);
        connect(menu.addAction(Q("На форму спецнабора")), &QAction::triggered, this, [this] { pmSpecSet(); });
        connect(menu.addAction(Q("В буфер выделенный текст")), &QAction::triggered, this, [this] { pmToBuff(); });
        connect(menu.addAction(Q("Из буфера в  шаблон-строку")), &QAction::triggered, this, [this] { pmFromBuff(); });
        menu.exec(mmStrs->mapToGlobal(p));
    });
    mmTitlTab->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mmTitlTab, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        QMenu menu(this);
        connect(menu.addAction(Q("Очистить")), &QAction::triggered, this, [this] { mmTitlTab->clear(); });
        connect(menu.addAction(Q("Выделить все")), &QAction::triggered, this, [this] {
            mmTitlTab->selectAll();
            mmTitlTab->setFocus();
        });
        connect(menu.addAction(Q("Копировать")), &QAction::triggered, this, [this] {
            const QString sel = mmTitlTab->textCursor().selectedText();
            // With nothing selected, the whole title is copied.
            SetClipboardText(sel.isEmpty() ? FromQString(mmTitlTab->toPlainText()) : FromQString(sel));
        });
        connect(menu.addAction(Q("Вставить")), &QAction::triggered, this, [this] {
            // Replaces the whole title instead of inserting at the caret, and takes at most the
            // first 10000 bytes of the clipboard.
            mmTitlTab->setPlainText(ToQString(GetClipboardText().substr(0, 10000)));
            mmTitlTab->moveCursor(QTextCursor::Start);
            mmTitlTab->setFocus();
        });
        menu.exec(mmTitlTab->mapToGlobal(p));
    });
}

// ---- refreshing ----

void TFormUTable::ApplyGridSizes()
{
    // Call it with Refreshing_ set, as RefreshControls does: each size set here makes the header
    // report a resize, which would otherwise count as a user's drag. The grid must already have
    // the table's counts. Equal sizes are skipped, which saves needless layout work.
    const TableModel &t = Editor.Table;
    for (int c = 0; c < t.ColCount(); ++c)
        if (sgTab->columnWidth(c) != t.ColWidth(c))
            sgTab->setColumnWidth(c, t.ColWidth(c));
    for (int r = 0; r < t.RowCount(); ++r)
        if (sgTab->rowHeight(r) != t.RowHeight(r))
            sgTab->setRowHeight(r, t.RowHeight(r));
}

// Copies the editor's state into the widgets. Many steps here fire signals whose handlers write to
// Editor, so Refreshing_ stays set from the first step to the last, and a call made meanwhile
// returns at once.
void TFormUTable::RefreshControls()
{
    if (Refreshing_)
        return;
    Refreshing_ = true;
    const TableModel &t = Editor.Table;
    const std::pair<QSpinBox *, int> spins[] = {{seCols, t.ColCount()},   {seRows, t.RowCount()},   {seFixCols, t.FixedCols()},
                                                {seFixRows, t.FixedRows()}, {seLeft, t.OffsLeft},     {seRight, t.OffsRight},
                                                {seTop, t.OffsTop},         {seDown, t.OffsDown}};
    for (const auto &[box, value] : spins)
        if (box->value() != value)
            box->setValue(value);
    QCheckBox *flags[TableModel::FlagCount] = {cbFixedVertLine, cbFixedHorzLine, cbVertLine, cbHorzLine, cbArndLine,
                                               cbBold,          cbItalic,        cbUnderline, cbSize,    cbSize1,
                                               cbAlnLeft,       cbAlnRight,      cbPlace,    cbCellFont};
    for (int i = 0; i < TableModel::FlagCount; ++i)
        SetChecked(flags[i], t.FlagValue(i));
    SetMemoText(mmTitlTab, t.TitleText);
    SetMemoText(mmStrs, Editor.TemplateText);

    QFont title = mmTitlTab->font();
    title.setBold(t.TitlBold);
    title.setItalic(t.TitlItalic);
    title.setUnderline(t.TitlUnderline);
    // The enlarged title has 11 points against 10; the cells below go from 10 down to 9 when their
    // flag is set.
    title.setPointSize(t.TitlSize ? 11 : 10);
    mmTitlTab->setFont(title);
    QFont cells = sgTab->font();
    cells.setPointSize(t.TitlSize1 ? 9 : 10);
    sgTab->setFont(cells);

    // A model reset makes the view drop its open editor and its current cell, so it is left out
    // while the model is storing a value. After a reset the sizes are set again and the current
    // cell is restored from Editor; the selection signal this sends is ignored.
    if (!GridModel_->Storing()) {
        GridModel_->Reset();
        ApplyGridSizes();
        sgTab->setCurrentIndex(GridModel_->index(Editor.Row, Editor.Col));
    }
    // The grid draws one set of lines: shown while either inside-line box is on.
    sgTab->setShowGrid(t.VertLine || t.HorzLine);
    // The reset may have been skipped, so the cells are repainted explicitly.
    sgTab->viewport()->update();
    pbScale->update();
    shMark->setVisible(Editor.Modified());
    hmOpt2_Redo->setEnabled(Editor.UndoEnabled());
    // A status panel is one line: the line breaks of its texts show as blanks.
    sbMesg[0]->setText(ToQString(Editor.StatusSave).replace('\n', ' '));
    sbMesg[1]->setText(ToQString(Editor.StatusMargins).replace('\n', ' '));
    const AnsiString label = Editor.CurrentTblName.empty() ? AnsiString() : TUtableFiles::FileLabel(Editor.CurrentTblName);
    lbFileTab->setText(ToQStringRaw(label));
    // The tooltip gives the whole name, in lower case, when the label contains "..."; otherwise it
    // is empty.
    lbFileTab->setToolTip(label.find("...") != AnsiString::npos ? ToQStringRaw(RusLowerCase(Editor.CurrentTblName)) : QString());
    Refreshing_ = false;
}

// Brings input that is still being typed into the table, so that a command works on what the user
// sees. Runs before each command made with the add helper in BuildMenus.
void TFormUTable::CommitCellEdit()
{
    // Keyboard tracking is off for these boxes, so a number typed but not entered has not been
    // reported yet. This makes each box read its text, and a new value goes to Editor through the
    // usual handler.
    for (QSpinBox *box : {seCols, seRows, seFixCols, seFixRows})
        box->interpretText();
    // Read after the count boxes, since a new count can change the grid and its current cell.
    const QModelIndex i = sgTab->currentIndex();
    QWidget *editor = i.isValid() ? sgTab->indexWidget(i) : nullptr;
    if (!editor)
        return;
    QAbstractItemDelegate *d = sgTab->itemDelegate();
    // The delegate's own signals make the view store the text and then close the editor. Storing
    // comes first because it reads the text from the editor; NoHint keeps the view from opening
    // the next cell.
    emit d->commitData(editor);
    emit d->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TFormUTable::GridCurrentChanged()
{
    if (Refreshing_)
        return;
    const QModelIndex i = sgTab->currentIndex();
    if (!i.isValid())
        return;
    // The editor takes the column first, while the model's index takes the row first. After this
    // just the undo item is updated: a full refresh would reset the grid while the user is moving
    // through it.
    Editor.SetCurrentCell(i.column(), i.row());
    Editor.CellClicked();
    hmOpt2_Redo->setEnabled(Editor.UndoEnabled());
}

namespace {

// Items "k. entry" for the entries shown, each carrying its entry; the separator and the clear
// item only with entries.
void ShowRecentItems(QAction *const *items, QAction *separator, QAction *clear, const std::vector<AnsiString> &shown)
{
    // Walks the fixed set of items, not the entries. With two entries, the first two items read
    // "1. ..." and "2. ..." and are shown; the rest lose their text and data and are hidden.
    for (int k = 0; k < RecentListSize; ++k) {
        const bool on = k < static_cast<int>(shown.size());
        const AnsiString entry = on ? shown[static_cast<size_t>(k)] : AnsiString();
        items[k]->setText(on ? QString::number(k + 1) + ". " + ToQStringRaw(entry) : QString());
        // The entry is kept as bytes beside the caption, so ItemEntry gets it back without the
        // number and without a conversion through Unicode.
        items[k]->setData(QByteArray(entry.data(), static_cast<qsizetype>(entry.size())));
        items[k]->setVisible(on);
    }
    separator->setVisible(!shown.empty());
    clear->setVisible(!shown.empty());
}

} // namespace

// The reverse of what ShowRecentItems stores. An item without an entry gives an empty text.
AnsiString TFormUTable::ItemEntry(const QAction *item)
{
    const QByteArray b = item->data().toByteArray();
    return AnsiString(b.constData(), static_cast<size_t>(b.size()));
}

void TFormUTable::RebuildRecentTblMenu() { ShowRecentItems(Opf, Opt1_Dlm6, hmOpt1_Clear, Files.VisibleRecentFiles()); }

void TFormUTable::RebuildLayoutMenu() { ShowRecentItems(Mak, Opt5_Dlm2, Opt5_Clear, Files.VisibleLayouts()); }

// ---- window ----

int TFormUTable::GridWidthForMargins() const
{
    // The margins count in characters and 32 pixels are kept free. If a character were 8 pixels
    // wide, a panel of 800 with margins 2 and 3 would leave 800 - 40 - 32 = 728. One character is
    // the least, so wide margins in a narrow window do not give zero or a negative width.
    return std::max(CharWidthPx, Panel2->width() - (Editor.Table.OffsLeft + Editor.Table.OffsRight) * CharWidthPx - 32);
}

// Sets upper limits, so the layout may still make the widgets narrower. The title may be 24 pixels
// wider than the columns together: widths 64, 64 and 72 give 224, and a very narrow table still
// leaves 64 for the title.
void TFormUTable::FitGridToMargins()
{
    Editor.GridWidthPx = GridWidthForMargins();
    sgTab->setMaximumWidth(Editor.GridWidthPx + 32);
    int sum = 0;
    for (int w : Editor.Table.ColWidths())
        sum += w;
    mmTitlTab->setMaximumWidth(std::max(sum + 24, 64));
}

void TFormUTable::FormShow()
{
    // The printer's capacity wins when it is set. The same length sets the window's width and the
    // ruler; the height stays as the user left it.
    const int length = PrinterPageCapacity() > 0 ? PrinterPageCapacity() : LineLengthChars;
    resize((length + 3) * CharWidthPx + Panel1->width() + 16, height());
    Editor.RulerLineLength = length;
    RebuildRecentTblMenu();
    // A named table without unsaved edits is read again (the file may have changed meanwhile);
    // unsaved edits are never thrown away by showing the window.
    const AnsiString name = Editor.CurrentTblName;
    // If the file no longer exists, the table in memory stays as it is.
    if (!Editor.Modified() && !name.empty() && FileExists(name))
        Files.OpenRecent(name);
    FitGridToMargins();
    RebuildLayoutMenu();
    RefreshControls();
}

void TFormUTable::FormResize()
{
    // The constructor resizes the window before it is shown. That is passed over here, and
    // FormShow does the fitting later.
    if (!isVisible())
        return;
    // A table without a file has its columns spread over the new width, which is therefore set
    // first. A named table keeps its column widths.
    if (Editor.CurrentTblName.empty()) {
        Editor.GridWidthPx = GridWidthForMargins();
        Editor.SpreadColumns();
    }
    FitGridToMargins();
    RefreshControls();
}

void TFormUTable::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    FormShow();
}

void TFormUTable::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TFormUTable::closeEvent(QCloseEvent *event)
{
    if (ExitResult == TExitResult::KeepOpen) {
        // Refuses one close; the next one works again unless KeepOpen is set anew.
        ExitResult = TExitResult::None;
        event->ignore();
        return;
    }
    ExcelConnected = false;
    if (ExitResult != TExitResult::ApplicationExiting) {
        event->accept();  // hidden; the table stays
        return;
    }
    Files.WriteIni();
    Files.SaveOnExit();
    // That dialog has no parent, so it would not be freed with this window. The call also writes
    // its choices to the ini file.
    CloseFormLoadTblOptions();
    event->accept();
    // deleteLater waits for the event loop, so the object exists a little longer. Clearing the
    // pointer now keeps GetFormUTable from handing out a window about to go.
    if (FormUTable == this)
        FormUTable = nullptr;
    deleteLater();
}

// ---- template, title, help ----

void TFormUTable::sgTabDblClick()
{
    if (Editor.ApplyTemplate())
        RefreshControls();
}

// Moves the caret to the double-click and looks at the one line it falls in. Outside a formula the
// whole template is selected; inside one, the formula opens through the OpenFormula hook if it is
// set, else in the built-in editor.
void TFormUTable::mmStrsDblClick(int position)
{
    QTextCursor cursor(mmStrs->document());
    // characterCount includes the closing paragraph mark, so one less is the last valid position.
    // An empty memo has a count of 1, and any position becomes 0.
    cursor.setPosition(std::clamp(position, 0, mmStrs->document()->characterCount() - 1));
    mmStrs->setTextCursor(cursor);
    const AnsiString line = FromQString(cursor.block().text());
    // Columns count from 1 within the line. With the lines "abc" and "defg", position 6 is two
    // characters into the second line, so the column is 3.
    const int column = cursor.positionInBlock() + 1;
    if (!IsInsideFormula(line, column))
        mmStrs->selectAll();
    else if (OpenFormula)
        OpenFormula(line, column);
    else
        EditFormulaAtCaret(line, column);
}

// The text goes out under a key, and the edited text comes back through the target the constructor
// registered for that key. The double-click on the title works the same way with its own key.
void TFormUTable::bbScaleClick()
{
    const AnsiString text = FromQString(mmStrs->toPlainText());
    if (OpenScaleEdit)
        OpenScaleEdit(ScaleEditKeyTablePattern, text);
    else
        ShowScaleEdit(ScaleEditKeyTablePattern, text);
}

void TFormUTable::mmTitlTabDblClick()
{
    const AnsiString text = FromQString(mmTitlTab->toPlainText());
    if (OpenScaleEdit)
        OpenScaleEdit(ScaleEditKeyTableTitle, text);
    else
        ShowScaleEdit(ScaleEditKeyTableTitle, text);
}

void TFormUTable::pmSpecSet()
{
    TFormMathFormulEdit *f = GetFormMathFormulEdit();
    // Showing a minimized window would leave it minimized, so these two bits are cleared first and
    // other state bits kept.
    f->setWindowState(f->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    f->show();
}

void TFormUTable::pmToBuff()
{
    const QString sel = mmStrs->textCursor().selectedText();
    SetClipboardText(sel.isEmpty() ? FromQString(mmStrs->toPlainText()) : FromQString(sel));
}

void TFormUTable::pmFromBuff()
{
    // As in the title's menu, the clipboard replaces the whole text, up to its first 10000 bytes.
    mmStrs->setPlainText(ToQString(GetClipboardText().substr(0, 10000)));
    mmStrs->moveCursor(QTextCursor::Start);
    mmStrs->setFocus();
}

// Runs the text-import dialog with the table's present counts as limits and passes its request to
// the loader. A cancelled dialog leaves the table untouched.
void TFormUTable::hmOpt1_FromFileClick()
{
    const int rows = Editor.Table.RowCount(), cols = Editor.Table.ColCount();
    TFormLoadTblOptions *d = GetFormLoadTblOptions();
    d->RowLimit = rows;
    d->ColLimit = cols;
    if (d->exec() != mrOk)
        return;
    const TLoadTblRequest &r = d->Request;
    // Writes straight into the table and not through an editor command, so the status text and the
    // mark of change are set by hand below. r refers to the dialog's own Request, which stays
    // valid because the dialog is not freed here.
    LoadTextToGrid(Editor.Table, r.FileName, r.WithFixedZone, r.Number, r.Mode, r.Delimiter);
    Editor.StatusSave = Editor.Table.StatusText;
    Editor.SetModified(true);
    if (r.Mode == 1)
        d->RowLimit = rows;
    else if (r.Mode == 2)
        d->ColLimit = cols;
    RefreshControls();
}

void TFormUTable::hmOpt3Click()
{
    const AnsiString file = ProgramFolder() + "INFILES/_spstab.htm";
    if (ShowHelp)
        ShowHelp(file);
    else
        ShellOpen(file);
}

// Made on first use and returned again afterwards, so a table hidden by closing the window is
// still there when it is shown next.
TFormUTable *GetFormUTable()
{
    if (!FormUTable)
        FormUTable = new TFormUTable();
    return FormUTable;
}

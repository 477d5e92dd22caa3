/*
 * Builds the tabbed window of document parameters and keeps it in step with the shared
 * DocumentParams() model. The constructor creates the controls, binds their signals, reads the ini
 * file and then fills the controls; from then on a change made in a control is copied back by
 * ControlsToModel at once. The Loading flag stops that copy while the controls are being filled.
 * Font and size choices also go into GeneratorState(). The two running title boxes keep a history
 * of nine entries, worked by keys, a menu and a separate text editor. closeEvent saves the
 * settings when the program exits, not at an ordinary close.
 */
#include "generator/SpecSetParamsWindow.h"

#include "generator/ShowfileC.h"
#include "generator/SelectDocShow.h"
#include "generator/Ufunc5s.h"
#include "platform/WheelGuard.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/FontFactory.h"
#include "platform/IniFile.h"
#include "platform/ModalForms.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "util/QueryInfo.h"
#include "util/SpecSetScaleEdit.h"
#include "util/UfuncExtrContext.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>

TFormSpecSetParams *FormSpecSetParams = nullptr;

namespace {

QString Q(const char *utf8) { return QString::fromUtf8(utf8); }

std::vector<AnsiString> Items(std::initializer_list<const char *> utf8)
{
    std::vector<AnsiString> out;
    for (const char *s : utf8)
        out.push_back(Ansi(s));
    return out;
}

// The caption is UTF-8, and the object name is the one the rest of the program can find the button
// by. The height is fixed at 25, so callers give only the place and the width.
QPushButton *Button(QWidget *parent, const char *caption, const char *name, int x, int y, int w = 90)
{
    auto *b = new QPushButton(Q(caption), parent);
    b->setObjectName(name);
    b->setGeometry(x, y, w, 25);
    b->setAutoDefault(false); // Enter in a field presses no button
    return b;
}

QCheckBox *Check(QWidget *parent, const char *caption, const char *name, int x, int y, int w)
{
    auto *c = new QCheckBox(Q(caption), parent);
    c->setObjectName(name);
    c->setGeometry(x, y, w, 20);
    return c;
}

// The range is set here, before a value arrives, because QSpinBox forces values into it. The
// limits passed by Build match those in TSpecSetParams::Load, for example 5..20 for seFontSize;
// change both together.
QSpinBox *Spin(QWidget *parent, const char *name, int lo, int hi, int x, int y, int w = 50)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(lo, hi);
    s->setGeometry(x, y, w, 22);
    return s;
}

// The position of an item is the number kept in the model and the ini file, so reordering the
// items changes the meaning of stored settings.
QComboBox *Combo(QWidget *parent, const char *name, std::initializer_list<const char *> items, int x, int y, int w)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(name);
    for (const char *s : items)
        c->addItem(Q(s));
    c->setGeometry(x, y, w, 22);
    return c;
}

QLabel *Label(QWidget *parent, const char *caption, int x, int y, int w, int h = 18)
{
    auto *l = new QLabel(Q(caption), parent);
    l->setGeometry(x, y, w, h);
    // The default height of 18 holds one line; only a taller label wraps, such as the indent
    // caption with 34.
    l->setWordWrap(h > 18);
    return l;
}

QComboBox *HistoryCombo(QWidget *parent, const char *name, int x, int y, int w)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(true);
    // Without NoInsert Qt would add the typed text to the list on Enter by itself. Entries are
    // meant to change through ColontHistoryKey and pmEditColontClick.
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setGeometry(x, y, w, 22);
    SetControlHint(c, Ansi("Используйте тег [br] как раделитель для строк многострочного колонтитула"));
    return c;
}

// Fills a box from the model. The text must be set last: selecting an entry replaces the edit line
// with that entry, which would lose a stored text that differs from it.
void SetHistory(QComboBox *c, const std::array<AnsiString, 9> &items, int index, const AnsiString &text)
{
    c->clear();
    for (const AnsiString &s : items)
        c->addItem(ToQString(s));
    c->setCurrentIndex(std::clamp(index, -1, 8));
    c->setEditText(ToQString(text));
}

// The reverse of SetHistory. A list with fewer than nine entries is padded with empty strings, so
// a box with 4 items gives 4 texts and 5 empty ones, and old entries don't linger in the array.
// Entries past the ninth are not taken, and the index is held to -1..8 to match.
void GetHistory(const QComboBox *c, std::array<AnsiString, 9> &items, int &index, AnsiString &text)
{
    for (int i = 0; i < 9; ++i)
        items[size_t(i)] = i < c->count() ? FromQString(c->itemText(i)) : AnsiString();
    index = std::clamp(c->currentIndex(), -1, 8);
    text = FromQString(c->currentText());
}

} // namespace

// The order matters: Build creates what BindChanges connects, and the model must be loaded before
// ModelToControls reads it. Reading the ini file here replaces the stored fields of the shared
// model, so values put there before the window exists are lost.
TFormSpecSetParams::TFormSpecSetParams(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(Q("Параметры просмотра и печати спецнабора"));
    setFixedSize(500, 328);
    setModal(true);
    setFont(QFont(TFontFactory::ResolveFamily("MS Sans Serif"), 8));
    Build();
    BindChanges();

    // FormCreate: the stored values, then the enabled states.
    TSpecSetParams &P = DocumentParams();
    TIniFile ini(SettingsFileName());
    P.Load(ini);
    TGeneratorState &S = GeneratorState();
    // The generator starts with the stored name and sizes, not with those of the chosen radio
    // items. With no keys in the file it gets 9 and 10, although the size choice stands at 10; a
    // click on a size or on "Установить" brings them together.
    S.BaseFontName = P.BaseFontName;
    S.CurFontName = P.BaseFontName;
    S.BaseFSize = S.CurFSize = P.BaseFSize;
    S.BasePSize = S.CurPSize = P.BasePSize;
    ModelToControls();
    cbNumAllPageClick();
    cbTopColontClick();
    cbDownColontClick();
    pcParams->setCurrentIndex(0);
    SetShowMode(false);
    InstallOverflowHints(this);
    GuardWheelOfBoxes(this);

    // The separate text editor hands its result back through these callbacks. Setting the edit
    // text fires editTextChanged, so the model follows without further code.
    SetScaleEditTarget(ScaleEditKeyTopTitle, {[this](const AnsiString &t) { cmbTopColont->setEditText(ToQString(t)); }, {}});
    SetScaleEditTarget(ScaleEditKeyDownTitle, {[this](const AnsiString &t) { cmbDownColont->setEditText(ToQString(t)); }, {}});
}

// The callbacks hold this window's pointer, so they are replaced by empty ones before it goes. The
// global is cleared only if it still names this window, since closeEvent may have cleared it and a
// new window may have been created meanwhile.
TFormSpecSetParams::~TFormSpecSetParams()
{
    SetScaleEditTarget(ScaleEditKeyTopTitle, {});
    SetScaleEditTarget(ScaleEditKeyDownTitle, {});
    if (FormSpecSetParams == this)
        FormSpecSetParams = nullptr;
}

// Creates the controls at fixed places in a 500 by 328 window: the tabs take 282 rows, the exit
// button sits below them and the status bar fills the last 20. No signal that writes the model is
// connected yet, so first values set here can't reach it.
void TFormSpecSetParams::Build()
{
    pcParams = new QTabWidget(this);
    pcParams->setGeometry(0, 0, 500, 282);
    tsFontParams = new QWidget;
    tsParNumr = new QWidget;
    tsColont = new QWidget;
    tsNumPagePrn = new QWidget;
    pcParams->addTab(tsFontParams, Q("Имя && Размер шрифта"));
    pcParams->addTab(tsParNumr, Q("Оформление страниц"));
    pcParams->addTab(tsColont, Q("Колонтитулы"));
    pcParams->addTab(tsNumPagePrn, Q("Страницы печати"));

    sbMesg = new QStatusBar(this);
    sbMesg->setSizeGripEnabled(false);
    sbMesg->setGeometry(0, 308, 500, 20);
    bbCancel = Button(this, "Выйти", "bbCancel", 404, 283);
    // Leaving this way undoes nothing, because the changes were already written to the model as
    // they were made.
    connect(bbCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    // Font tab
    QWidget *t = tsFontParams;
    // The item order is the stored number: 0, 1 and 2 are the cases of FontNameOfChoice. The same
    // holds for the other radio groups, whose positions go into the model unchanged.
    rgFont = new TRadioGroup(Ansi("~ имя шрифта ~"), Items({"A (Arial)", "C (Courier New)", "T (Times New Roman)"}), 1, t);
    rgFont->setObjectName("rgFont");
    rgFont->setGeometry(10, 10, 200, 100);
    rgSize = new TRadioGroup(Ansi("~ размер шрифта ~"),
                             Items({"Увеличенный  L(12 pt)", "Средний  M(10 pt)", "Уменьшенный  S(8 pt)", "В пунктах (pt)"}),
                             1, t);
    rgSize->setObjectName("rgSize");
    rgSize->setGeometry(220, 10, 200, 120);
    seFontSize = Spin(t, "seFontSize", 5, 20, 430, 100);
    // Shown only while the fourth size item, index 3, is chosen; ModelToControls and rgSizeClick
    // switch it.
    seFontSize->hide();
    bbSetShwPar1 = Button(t, "Установить", "bbSetShwPar1", 380, 210);
    SetControlHint(bbSetShwPar1, Ansi("Установка новых значений параметров|"));
    // Shares its place with bbSetShwPar1. SetShowMode shows one of the two, and the pairs on the
    // next two tabs work the same way.
    bbOKFont = Button(t, "Обновить", "bbOKFont", 380, 210);
    SetControlHint(bbOKFont, Ansi("Обновление спецнабора для первых трех страниц|"));

    // Numbering tab
    t = tsParNumr;
    cbNumAllPage = Check(t, "Без нумерации страниц", "cbNumAllPage", 10, 6, 220);
    rgNumPage = new TRadioGroup(Ansi("~ нумерация страниц ~"),
                                Items({"Сверху в центре", "Сверху слева", "Сверху справа", "Сверху книжная", "Снизу в центре",
                                       "Снизу слева", "Снизу справа", "Снизу книжная"}),
                                2, t);
    rgNumPage->setObjectName("rgNumPage");
    rgNumPage->setGeometry(10, 28, 300, 100);
    cbNumOnePage = Check(t, "Номер на первой странице", "cbNumOnePage", 10, 132, 220);
    Label(t, " Число отступов      в начале абзаца:", 320, 10, 110, 34);
    seAbzSize = Spin(t, "seAbzSize", 0, 10, 432, 16);
    rgSizeFont = new TRadioGroup(Ansi("~ шрифт оформления ~"),
                                 Items({"+1 от исходного", "исходный", "-1 от исходного", "-2 от исходного"}), 1, t);
    rgSizeFont->setObjectName("rgSizeFont");
    rgSizeFont->setGeometry(320, 50, 170, 100);
    Label(t, "Стартовый номер:", 10, 160, 120);
    seStartNum = Spin(t, "seStartNum", 1, 10000, 130, 158, 70);
    SetControlHint(seStartNum, Ansi("Номер начальной страницы"));
    bbSetShwPar2 = Button(t, "Установить", "bbSetShwPar2", 380, 210);
    SetControlHint(bbSetShwPar2, Ansi("Установка новых значений параметров|"));
    bbOKNumer = Button(t, "Обновить", "bbOKNumer", 380, 210);
    SetControlHint(bbOKNumer, Ansi("Обновление спецнабора для первых трех страниц|"));

    // Running titles tab
    t = tsColont;
    // Lays out one running title block and stores the new controls in the members passed by
    // reference. Offsets count from y: with y = 86 the text box is at 108 and the placement and
    // style boxes at 134. It reads t when called, so t must still be the running titles page.
    auto titleRow = [&](int y, const char *check, const char *checkName, const char *one, const char *oneName,
                        const char *clearName, const char *comboName, const char *alignName, const char *styleName,
                        QCheckBox *&cb, QCheckBox *&cbOne, QPushButton *&clear, QComboBox *&combo, QLabel *&lbAlign,
                        QComboBox *&align, QLabel *&lbStyle, QComboBox *&styleBox) {
        cb = Check(t, check, checkName, 10, y, 230);
        cbOne = Check(t, one, oneName, 250, y, 160);
        clear = Button(t, "Очистить", clearName, 410, y - 2, 80);
        combo = HistoryCombo(t, comboName, 10, y + 22, 480);
        lbAlign = Label(t, "Размещение*", 10, y + 50, 80);
        align = Combo(t, alignName, {"По центру", "Слева", "Справа", "Книжное"}, 92, y + 48, 110);
        lbStyle = Label(t, "Стиль", 220, y + 50, 40);
        styleBox = Combo(t, styleName, {"Нет", "Курсив", "Полужирный"}, 262, y + 48, 110);
    };
    titleRow(6, "Верхний колонтитул с текстом:", "cbTopColont", "На первой странице", "cbTopOnePage", "bbTopClear",
             "cmbTopColont", "cmbTopAlign", "cmbTopStyle", cbTopColont, cbTopOnePage, bbTopClear, cmbTopColont,
             lbTopAlign, cmbTopAlign, lbTopStyle, cmbTopStyle);
    titleRow(86, "Нижний колонтитул с текстом:", "cbDownColont", "На первой странице", "cbDownOnePage", "bbDownClear",
             "cmbDownColont", "cmbDownAlign", "cmbDownStyle", cbDownColont, cbDownOnePage, bbDownClear, cmbDownColont,
             lbDownAlign, cmbDownAlign, lbDownStyle, cmbDownStyle);
    lbComment = Label(t, "*Внимание!  Размещение должно  соответствовать             нумерации", 10, 166, 260, 34);
    cbLogot = Check(t, "Спецлоготипы", "cbLogot", 10, 210, 150);
    SetControlHint(cbLogot, Ansi("Логотипы для математических статей|"));
    bbSetShwPar3 = Button(t, "Установить", "bbSetShwPar3", 380, 210);
    SetControlHint(bbSetShwPar3, Ansi("Установка новых значений параметров|"));
    bbJRColont = Button(t, "Обновить", "bbJRColont", 380, 210);
    SetControlHint(bbJRColont, Ansi("Обновление спецнабора для первых трех страниц|"));
    // Gives a history box its menu and event filter. The inner lambdas outlive this call, so they
    // capture by value; edit is a pointer to a string literal and stays valid. Both boxes must
    // exist by now, since eventFilter compares against the two of them.
    auto menu = [&](QComboBox *box, const char *add, const char *del, const char *edit) {
        auto *m = new QMenu(this);
        QAction *a = m->addAction(Q("Добавить колонтитул"));
        a->setObjectName(add);
        a->setShortcut(QKeySequence(Qt::Key_Return));
        connect(a, &QAction::triggered, this, [this, box] { ColontHistoryKey(box, KeyEnter); });
        QAction *d = m->addAction(Q("Удалить колонтитул"));
        d->setObjectName(del);
        d->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Delete));
        connect(d, &QAction::triggered, this, [this, box] { ColontHistoryKey(box, KeyDelete); });
        QAction *e = m->addAction(Q("Отредактировать колонтитул"));
        e->setObjectName(edit);
        connect(e, &QAction::triggered, this, [this, edit] { pmEditColontClick(edit); });
        // The edit line covers most of the box and would show Qt's own editing menu, so both
        // widgets are switched to the custom one.
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        box->lineEdit()->setContextMenuPolicy(Qt::CustomContextMenu);
        auto show = [m, box](const QPoint &at) { m->popup(box->mapToGlobal(at)); };
        connect(box, &QWidget::customContextMenuRequested, m, show);
        connect(box->lineEdit(), &QWidget::customContextMenuRequested, m, show);
        // The box hands its keys to its edit directly: both are watched.
        box->installEventFilter(this);
        box->lineEdit()->installEventFilter(this);
        return m;
    };
    ppmTopColont = menu(cmbTopColont, "pmAddTopColont", "pmDelTopColont", "pmEdtTopColont");
    ppmDownClolont = menu(cmbDownColont, "pmAddDownColont", "pmDelDownColont", "pmEdtDownColont");

    // Print pages tab
    t = tsNumPagePrn;
    Label(t, "Число страниц в документе:", 10, 10, 200);
    edInfoDocPages = new QLineEdit(t);
    edInfoDocPages->setObjectName("edInfoDocPages");
    edInfoDocPages->setReadOnly(true);
    edInfoDocPages->setGeometry(214, 8, 60, 22);
    rgSelectSpan = new TRadioGroup(Ansi("~ выборка страниц печати ~"),
                                   Items({"Все", "В заданном диапазоне страниц", "Только четные (с учетом диапазона)",
                                          "Только нечетные (с учетом диапазона)"}),
                                   1, t);
    rgSelectSpan->setObjectName("rgSelectSpan");
    rgSelectSpan->setGeometry(10, 36, 290, 110);
    Label(t, "Диапазон страниц:", 310, 40, 170);
    edSpan = new TSpanEdit(t);
    edSpan->setObjectName("edSpan");
    edSpan->setGeometry(310, 60, 120, 22);
    Label(t, "( например: 3;7-9; 12-15 )", 310, 86, 180);
    bbToDiap = new QToolButton(t);
    bbToDiap->setObjectName("bbToDiap");
    bbToDiap->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    bbToDiap->setGeometry(434, 60, 24, 22);
    SetControlHint(bbToDiap, Ansi("Вставить в диапазон|"));
    bbClear = new QToolButton(t);
    bbClear->setObjectName("bbClear");
    bbClear->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    bbClear->setGeometry(460, 60, 24, 22);
    SetControlHint(bbClear, Ansi("Очистить диапазон|"));
    cbCrtPdf = Check(t, "Создать PDF файл для страниц", "cbCrtPdf", 10, 156, 260);
    bbPrintPages = Button(t, "Печать", "bbPrintPages", 280, 210);
    SetControlHint(bbPrintPages, Ansi("Распечатать текст спецнабора|"));
    bbSetPrnPar = Button(t, "Установить", "bbSetPrnPar", 380, 210);
    SetControlHint(bbSetPrnPar, Ansi("Установка новых значений параметров|"));
}

// Connects the controls after Build. Most changes simply copy the whole window into the model;
// controls with side effects get handlers that do the copy themselves. Radio groups have a single
// OnClick hook, so a group that needs more than the copy must call it from its handler.
void TFormSpecSetParams::BindChanges()
{
    auto sync = [this] { ControlsToModel(); };
    for (QSpinBox *s : {seFontSize, seAbzSize, seStartNum})
        connect(s, &QSpinBox::valueChanged, this, sync);
    for (QCheckBox *c : {cbNumAllPage, cbNumOnePage, cbTopColont, cbTopOnePage, cbDownColont, cbDownOnePage, cbLogot})
        connect(c, &QCheckBox::toggled, this, sync);
    for (QComboBox *c : {cmbTopAlign, cmbTopStyle, cmbDownAlign, cmbDownStyle})
        connect(c, &QComboBox::currentIndexChanged, this, sync);
    for (QComboBox *c : {cmbTopColont, cmbDownColont})
        connect(c, &QComboBox::editTextChanged, this, sync);
    connect(edSpan, &QLineEdit::textChanged, this, sync);
    rgFont->OnClick = [this] { rgFontClick(); };
    rgSize->OnClick = [this] { rgSizeClick(); };
    rgNumPage->OnClick = sync;
    rgSizeFont->OnClick = sync;
    rgSelectSpan->OnClick = [this] { rgSelectSpanClick(); };
    // The second connection on this signal: a new point size has to reach the generator state as
    // well as the model.
    connect(seFontSize, &QSpinBox::valueChanged, this, [this] { rgSizeClick(); });
    // clicked comes only from the user, while toggled also follows setChecked. Code that sets
    // these boxes must therefore call the handlers itself, as ModelToControls does.
    connect(cbNumAllPage, &QCheckBox::clicked, this, [this] { cbNumAllPageClick(); });
    connect(cbTopColont, &QCheckBox::clicked, this, [this] { cbTopColontClick(); });
    connect(cbDownColont, &QCheckBox::clicked, this, [this] { cbDownColontClick(); });
    connect(bbTopClear, &QPushButton::clicked, this, [this] { bbTopClearClick(); });
    connect(bbDownClear, &QPushButton::clicked, this, [this] { bbDownClearClick(); });
    // Remembers the entry picked from the list, because pmEditColontClick must know which one to
    // overwrite after the text has been edited.
    connect(cmbTopColont, &QComboBox::activated, this, [this](int i) { TopColontSelIndex = i; ControlsToModel(); });
    connect(cmbDownColont, &QComboBox::activated, this, [this](int i) { DownColontSelIndex = i; ControlsToModel(); });
    for (QPushButton *b : {bbSetShwPar1, bbSetShwPar2, bbSetShwPar3, bbSetPrnPar})
        connect(b, &QPushButton::clicked, this, [this] { bbSetParClick(); });
    for (QPushButton *b : {bbOKFont, bbOKNumer, bbJRColont})
        connect(b, &QPushButton::clicked, this, [this] { bbOKClick(); });
    connect(bbToDiap, &QToolButton::clicked, this, [this] { bbToDiapClick(); });
    connect(bbClear, &QToolButton::clicked, this, [this] { bbClearClick(); });
    connect(cbCrtPdf, &QCheckBox::clicked, this, [this] { cbCrtPdfClick(); });
    connect(bbPrintPages, &QPushButton::clicked, this, [this] { bbPrintPagesClick(); });
}

// Shows the model in the controls. It is needed after the model was changed by anything but this
// window's controls, or the next ControlsToModel would write the old values back.
void TFormSpecSetParams::ModelToControls()
{
    const TSpecSetParams &P = DocumentParams();
    // Setters fire change signals, and each would copy the half-filled window over the model.
    // Setting seFontSize, for example, would store the still unticked cbNumAllPage before its real
    // value was read.
    Loading = true;
    rgFont->SetItemIndex(P.rgFont);
    rgSize->SetItemIndex(P.rgSize);
    seFontSize->setValue(P.seFontSize);
    seFontSize->setVisible(P.rgSize == 3);
    cbNumAllPage->setChecked(P.cbNumAllPage);
    rgNumPage->SetItemIndex(P.rgNumPage);
    cbNumOnePage->setChecked(P.cbNumOnePage);
    seAbzSize->setValue(P.seAbzSize);
    rgSizeFont->SetItemIndex(P.rgSizeFont);
    seStartNum->setValue(P.seStartNum);
    cbTopColont->setChecked(P.cbTopColont);
    cbDownColont->setChecked(P.cbDownColont);
    cbTopOnePage->setChecked(P.cbTopOnePage);
    cbDownOnePage->setChecked(P.cbDownOnePage);
    SetHistory(cmbTopColont, P.TopColontHistory, P.TopColontIndex, P.cmbTopColont);
    SetHistory(cmbDownColont, P.DownColontHistory, P.DownColontIndex, P.cmbDownColont);
    cmbTopAlign->setCurrentIndex(std::clamp(P.cmbTopAlign, 0, 3));
    cmbDownAlign->setCurrentIndex(std::clamp(P.cmbDownAlign, 0, 3));
    cmbTopStyle->setCurrentIndex(std::clamp(P.cmbTopStyle, 0, 2));
    cmbDownStyle->setCurrentIndex(std::clamp(P.cmbDownStyle, 0, 2));
    cbLogot->setChecked(P.cbLogot);
    // Visibility goes one way, from model to window; ControlsToModel leaves cbLogotVisible alone.
    cbLogot->setVisible(P.cbLogotVisible);
    rgSelectSpan->SetItemIndex(P.rgSelectSpan);
    edSpan->SetText(P.edSpan);
    cbCrtPdf->setChecked(P.cbCrtPdf);
    bbPrintPages->setText(Q(P.cbCrtPdf ? "PDF файл" : "Печать"));
    const bool range = P.rgSelectSpan != 0;
    edSpan->setEnabled(range);
    bbToDiap->setVisible(range);
    bbClear->setVisible(range);
    Loading = false;
    // setChecked doesn't fire clicked, so the enabled states that depend on these boxes are
    // refreshed by hand.
    cbNumAllPageClick();
    cbTopColontClick();
    cbDownColontClick();
}

// Copies the controls into the model as a whole, whichever one changed. It does nothing while
// ModelToControls is at work.
void TFormSpecSetParams::ControlsToModel()
{
    if (Loading)
        return;
    TSpecSetParams &P = DocumentParams();
    // The font and size indexes may be stored as -1 when nothing is chosen, and the click handlers
    // test for that. The other groups are raised to 0, their first item.
    P.rgFont = rgFont->ItemIndex();
    P.rgSize = rgSize->ItemIndex();
    P.seFontSize = seFontSize->value();
    P.cbNumAllPage = cbNumAllPage->isChecked();
    P.rgNumPage = std::max(0, rgNumPage->ItemIndex());
    P.cbNumOnePage = cbNumOnePage->isChecked();
    P.seAbzSize = seAbzSize->value();
    P.rgSizeFont = std::max(0, rgSizeFont->ItemIndex());
    P.seStartNum = seStartNum->value();
    P.cbTopColont = cbTopColont->isChecked();
    P.cbDownColont = cbDownColont->isChecked();
    P.cbTopOnePage = cbTopOnePage->isChecked();
    P.cbDownOnePage = cbDownOnePage->isChecked();
    GetHistory(cmbTopColont, P.TopColontHistory, P.TopColontIndex, P.cmbTopColont);
    GetHistory(cmbDownColont, P.DownColontHistory, P.DownColontIndex, P.cmbDownColont);
    P.cmbTopAlign = cmbTopAlign->currentIndex();
    P.cmbDownAlign = cmbDownAlign->currentIndex();
    P.cmbTopStyle = cmbTopStyle->currentIndex();
    P.cmbDownStyle = cmbDownStyle->currentIndex();
    P.cbLogot = cbLogot->isChecked();
    P.rgSelectSpan = std::max(0, rgSelectSpan->ItemIndex());
    P.edSpan = edSpan->Text();
    P.cbCrtPdf = cbCrtPdf->isChecked();
}

// Chooses between the two button sets: opened from the preview, the window offers refresh and
// print; otherwise it offers only the buttons that set the values.
void TFormSpecSetParams::SetShowMode(bool fromPreview)
{
    for (QPushButton *b : {bbPrintPages, bbOKFont, bbOKNumer, bbJRColont})
        b->setVisible(fromPreview);
    for (QPushButton *b : {bbSetShwPar1, bbSetShwPar2, bbSetShwPar3, bbSetPrnPar})
        b->setVisible(!fromPreview);
}

void TFormSpecSetParams::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    FormShow();
}

// Runs at each show because the window is kept between uses and the page count may have changed.
// The remembered history entries go back to the first one until the user picks another.
void TFormSpecSetParams::FormShow()
{
    edInfoDocPages->setText(QString::number(GeneratorState().PageCount));
    TopColontSelIndex = 0;
    DownColontSelIndex = 0;
}

// Carries the font choice into the model and the generator state. Item 1, for instance, makes
// "Courier New" both the base and the current font. With no item chosen the name stays. It ends in
// rgSizeClick, so the sizes are renewed with the font.
void TFormSpecSetParams::rgFontClick()
{
    ControlsToModel();
    TSpecSetParams &P = DocumentParams();
    if (P.rgFont >= 0)
        P.BaseFontName = P.FontNameOfChoice();
    TGeneratorState &S = GeneratorState();
    S.BaseFontName = P.BaseFontName;
    S.CurFontName = S.BaseFontName;
    rgSizeClick();
}

// Carries the size choice to the base and current sizes. Item 2 gives 8 for all of them; item 3
// with 14 in the spin box gives 14. While the window is being filled it does nothing, as the
// indexes may not be set yet.
void TFormSpecSetParams::rgSizeClick()
{
    if (Loading)
        return;
    ControlsToModel();
    TSpecSetParams &P = DocumentParams();
    TGeneratorState &S = GeneratorState();
    S.PosTolerance = 5;
    seFontSize->setVisible(P.rgSize == 3);
    // These values are set before the test below, so they take effect even when no size is chosen.
    S.ScreenDivX = 6.0;
    S.ScreenDivY = 5.9;
    if (P.rgSize < 0)
        return; // no item chosen: the sizes stay
    const int s = P.SizeOfChoice();
    S.CurFSize = S.BaseFSize = s;
    S.CurPSize = S.BasePSize = s;
    P.BaseFSize = P.BasePSize = s;
}

// Applies the choices even if the user clicked none of them, which matters for values that came
// from the ini file. It then closes with mrCancel, the same result as the exit button.
void TFormSpecSetParams::bbSetParClick()
{
    rgFontClick();
    cbNumAllPageClick();
    cbTopColontClick();
    cbDownColontClick();
    TGeneratorState &S = GeneratorState();
    // rgSizeClick leaves the sizes alone when none is chosen, so the current values are set back
    // to the base ones here.
    S.CurFSize = S.BaseFSize;
    S.CurPSize = S.BasePSize;
    S.CurFontName = S.BaseFontName;
    done(mrCancel);
}

// The only button here that ends with mrOk, which lets the caller tell a request to refresh from
// the other ways out.
void TFormSpecSetParams::bbOKClick() { done(mrOk); }

// The box is a negative: ticked means no numbers, so the position group and the first page option
// are disabled. Their values stay and return when it is unticked.
void TFormSpecSetParams::cbNumAllPageClick()
{
    const bool on = !cbNumAllPage->isChecked();
    rgNumPage->setEnabled(on);
    cbNumOnePage->setEnabled(on);
}

namespace {

void EnableAll(bool on, std::initializer_list<QWidget *> controls)
{
    for (QWidget *w : controls)
        w->setEnabled(on);
}

} // namespace

// Only enables or disables; the text, placement and style keep their values in the model while the
// title is off.
void TFormSpecSetParams::cbTopColontClick()
{
    EnableAll(cbTopColont->isChecked(), {bbTopClear, cmbTopColont, lbTopAlign, cmbTopAlign, lbTopStyle, cmbTopStyle});
}

void TFormSpecSetParams::cbDownColontClick()
{
    EnableAll(cbDownColont->isChecked(),
              {bbDownClear, cmbDownColont, lbDownAlign, cmbDownAlign, lbDownStyle, cmbDownStyle});
}

void TFormSpecSetParams::bbTopClearClick() { cmbTopColont->setEditText(QString()); }

void TFormSpecSetParams::bbDownClearClick() { cmbDownColont->setEditText(QString()); }

// Shared by the menu and the keyboard. The copy into the model is explicit because a changed list
// fires no bound signal when the edit text stays the same.
void TFormSpecSetParams::ColontHistoryKey(QComboBox *box, int key)
{
    int k = key;
    ComboHistoryKey(box, k, key == KeyEnter ? 0 : 2, 0);
    ControlsToModel();
}

// Opens the separate editor on the title's text. The caller key is set first, since it names which
// of the constructor's callbacks belongs to this box.
void TFormSpecSetParams::cmbColontDblClick(QComboBox *box)
{
    GeneratorContext().ScaleEditCaller = box == cmbTopColont ? ScaleEditKeyTopTitle : ScaleEditKeyDownTitle;
    SetScaleEditText(FromQString(box->currentText()));
    ShowModalForm(*GetFormSpecSetScaleEdit());
    ControlsToModel();
}

// Overwrites a history entry with the edited text. Pick the third entry, change its words and
// choose the menu item, and index 2 gets the new words. The menu action's name tells which box is
// meant; an index outside the list does nothing.
void TFormSpecSetParams::pmEditColontClick(const AnsiString &name)
{
    const bool top = name == "pmEdtTopColont";
    QComboBox *box = top ? cmbTopColont : cmbDownColont;
    const int i = top ? TopColontSelIndex : DownColontSelIndex;
    if (i < 0 || i >= box->count())
        return;
    // Taken before the list is touched, because changing or selecting an entry may rewrite the
    // edit line.
    const QString text = box->currentText();
    box->setItemText(i, text);
    box->setCurrentIndex(i);
    box->setEditText(text);
    ControlsToModel();
}

// Item 0 means all pages, so the range field is disabled and its buttons are hidden. The typed
// range is kept, not cleared, and is there again when another item is chosen.
void TFormSpecSetParams::rgSelectSpanClick()
{
    const bool range = rgSelectSpan->ItemIndex() > 0;
    bbToDiap->setVisible(range);
    bbClear->setVisible(range);
    edSpan->setEnabled(range);
    ControlsToModel();
}

// Inserts the document's page count at the caret: in a document of 12 pages, "7-" becomes "7-12".
void TFormSpecSetParams::bbToDiapClick() { edSpan->InsertAtCaret(FromQString(edInfoDocPages->text())); }

void TFormSpecSetParams::bbClearClick()
{
    if (rgSelectSpan->ItemIndex() == 1)
        edSpan->clear();
}

// A PDF starts from a page range and printing from all pages, so switching resets the choice and
// drops a typed range. rgSelectSpanClick runs last, as it reads the new index and copies the
// result into the model.
void TFormSpecSetParams::cbCrtPdfClick()
{
    const bool pdf = cbCrtPdf->isChecked();
    bbPrintPages->setText(Q(pdf ? "PDF файл" : "Печать"));
    rgSelectSpan->SetItemIndex(pdf ? 1 : 0);
    edSpan->clear();
    rgSelectSpanClick();
}

// The model is brought up to date first, because the preview's print and export work from the
// parameters, not from these controls.
void TFormSpecSetParams::bbPrintPagesClick()
{
    ControlsToModel();
    // When the preview itself was laid out for a range, a request for all pages is refused with a
    // message and the window stays open.
    if (PreviewShowsRange() && rgSelectSpan->ItemIndex() == 0) {
        ShowMessage(Ansi(cbCrtPdf->isChecked() ? "Создать PDF-файл для всех страниц нельзя,\r\nт.к. был задан диапазон страниц показа."
                                               : "Распечатать все страницы документа нельзя,\r\nт.к. был задан диапазон страниц показа."));
        return;
    }
    hide();
    if (cbCrtPdf->isChecked())
        GetFormShowFileC()->tbSaveClick(false);
    else
        GetFormShowFileC()->PrintChosenPages();
}

// The flag is raised before the base class sees the key, because QDialog answers Escape by closing
// the dialog.
void TFormSpecSetParams::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier)
        SetEscPressed(true);
    QDialog::keyPressEvent(e);
}

// Handles keys and double clicks for the history boxes, coming from either the box or its edit
// line. Returning true ends the event there: Enter doesn't travel on to the dialog, and a double
// click opens the editor instead of selecting a word. Delete without Alt passes through and edits
// the text as usual.
bool TFormSpecSetParams::eventFilter(QObject *watched, QEvent *e)
{
    QComboBox *box = watched == cmbTopColont || watched == cmbTopColont->lineEdit()       ? cmbTopColont
                     : watched == cmbDownColont || watched == cmbDownColont->lineEdit() ? cmbDownColont
                                                                                          : nullptr;
    if (box && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            ColontHistoryKey(box, KeyEnter);
            return true;
        }
        if (k->key() == Qt::Key_Delete && (k->modifiers() & Qt::AltModifier)) {
            ColontHistoryKey(box, KeyDelete);
            return true;
        }
    }
    if (box && e->type() == QEvent::MouseButtonDblClick) {
        cmbColontDblClick(box);
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

// Hints travel up the parent chain as status tip events. They are shown in this window's own bar
// and stopped here; an empty tip clears the bar.
bool TFormSpecSetParams::event(QEvent *e)
{
    if (e->type() == QEvent::StatusTip) {
        sbMesg->showMessage(static_cast<QStatusTipEvent *>(e)->tip());
        return true;
    }
    return QDialog::event(e);
}

// The controls are copied once more so the file gets what the window shows. A failed write is
// reported to the user and not retried.
void TFormSpecSetParams::SaveSettings()
{
    ControlsToModel();
    TIniFile ini(SettingsFileName());
    DocumentParams().Save(ini);
    if (!ini.UpdateFile())
        ShowError(ini.Error());
}

// Calls closeEvent directly so the handler can read the result from PendingResult. No real close
// takes place, so an accepted event is followed by hide(). The result returns to 0 afterwards, or
// a later click on the title bar's close button would repeat the special case.
void TFormSpecSetParams::CloseWith(int result)
{
    PendingResult = result;
    QCloseEvent e;
    closeEvent(&e);
    if (e.isAccepted() && isVisible())
        hide();
    PendingResult = 0;
}

// An ordinary close only accepts the event, so the window object and its contents remain for the
// next use. At program exit the settings are saved before the window is given up.
void TFormSpecSetParams::closeEvent(QCloseEvent *e)
{
    if (PendingResult == int(TExitResult::KeepOpen)) {
        e->ignore();
        return;
    }
    e->accept();
    if (PendingResult == int(TExitResult::ApplicationExiting)) {
        SaveSettings();
        // Cleared at once, so GetFormSpecSetParams can't return a window that is waiting for
        // deletion. deleteLater leaves the object alive until control returns to the event loop,
        // which lets CloseWith still use its members after this call.
        FormSpecSetParams = nullptr;
        deleteLater();
    }
}

// Creates the window on first use, without a parent, and returns the same one until closeEvent or
// the destructor clears the pointer. The first call also loads the ini file into the shared model.
TFormSpecSetParams *GetFormSpecSetParams()
{
    if (!FormSpecSetParams)
        FormSpecSetParams = new TFormSpecSetParams();
    return FormSpecSetParams;
}

/*
 * Implements the window where formulas are typed as text, previewed as a picture and kept in
 * archive files. A formula reaches the input field from the reference examples, the archive list,
 * the clipboard or EditFormulaAtCaret, and leaves through the clipboard into the host's editor.
 * Most edits save the old text in FormulaHistory first, so that it can be brought back. The
 * archive list is held in memory with a modified flag, and the user is asked before changes would
 * be lost on loading another archive or on final exit. An ordinary close only hides the window;
 * its state survives until the application exits.
 */
#include "formula/MathFormulEdit.h"

#include "formula/ExprMake.h"
#include "platform/WheelGuard.h"
#include "platform/Clipboard.h"
#include "platform/Dialogs.h"
#include "platform/FileTarget.h"
#include "platform/IniFile.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "platform/QtCanvas.h"
#include "platform/Shell.h"
#include "util/QueryInfo.h"
#include "util/SpecSetScaleEdit.h"
#include "util/UfuncExtr.h"
#include "util/UfuncExtrContext.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

// The one window, or null. GetFormMathFormulEdit creates it on demand; the destructor and the exit
// branch of CloseWithResult reset it.
TFormMathFormulEdit *FormMathFormulEdit = nullptr;
// Pause in milliseconds before ReturnFocus activates another window.
int MathFormulEditCloseDelayMs = 750;

namespace {

const char *const Section = "MathFormulEdit";
const char *const ArchiveFilter = "Архивные файлы (*.dot)|*.dot|Все файлы (*.*)|*.*";
// Longest piece of text, in bytes, taken over by one insertion; the rest is cut off.
constexpr int ClipboardLimit = 10000;
// Number of archive names kept in the settings, at most 8 even if the history lists allow more.
constexpr int ArchiveKeys = std::min(HistoryMaxCount, 8);

// State of the one window (process-wide, as the window is).
bool ArchiveModified = false;
// The archive the formula list belongs to. It can differ from the text in cmbArhFile, which the
// user may edit or change without loading.
AnsiString CurrentArchiveName;

// Two digits with a leading zero: index 3 gives "Arhfile03". FormCreate and CloseWithResult must
// use the same keys.
AnsiString ArhKey(int i)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "Arhfile%.2d", i);
    return buf;
}

AnsiString Text(const QLineEdit *e)
{
    return FromQStringRaw(e->text());
}

AnsiString Text(const QComboBox *c)
{
    return FromQStringRaw(c->currentText());
}

AnsiString ModifiedQuestion()
{
    return Ansi("Текущий архив был изменен.Cохранить изменения?");
}

// Compares without case, since the entry may have been typed by hand or read from the settings.
bool IsDefaultEntry(const AnsiString &entry)
{
    return RusLowerCase(entry) == RusLowerCase(DefaultArchiveEntry());
}

// Sizes below 1 are raised to 1, because a QImage of zero size is null and cannot be painted on.
QImage Bitmap(int w, int h)
{
    QImage img(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
    img.fill(QColor(GetRValue(clInfoBk), GetGValue(clInfoBk), GetBValue(clInfoBk)));
    return img;
}

void ShowImage(QLabel *label, const QImage &img)
{
    label->setPixmap(QPixmap::fromImage(img));
    label->resize(img.size());
}

QPushButton *Button(const char *caption, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

} // namespace

// Callbacks through which the window reaches the main program. They may be unset, so the code here
// tests them before calling.
TMathFormulEditHost &MathFormulEditHost()
{
    static TMathFormulEditHost host;
    return host;
}

// The text shown in the list and stored in the settings. It is not opened as a path:
// ArchiveFileName recognises it and substitutes DefaultArchiveFile.
AnsiString DefaultArchiveEntry()
{
    return "..\\INFILES\\SpaceSymbol.dot";
}

AnsiString DefaultArchiveFile()
{
    return InFilesFolder() + "SpaceSymbol.dot";
}

AnsiString ArchiveFileName(const AnsiString &entry)
{
    if (IsDefaultEntry(entry))
        return DefaultArchiveFile();
    return MapDocumentPath(entry, ProgramFolder());
}

// Removes the formula tags around a text, including tags cut short by an inexact selection:
// "s]a+b[/s" gives "a+b". At most one opening and one closing piece is removed, and the closing
// one only at the very end.
AnsiString StripFormulaTag(const AnsiString &text)
{
    AnsiString s = Trim(text);
    for (const char *head : {"[s]", "s]", "]"})
        if (s.rfind(head, 0) == 0) {
            s.erase(0, std::char_traits<char>::length(head));
            break;
        }
    for (const char *tail : {"[/s]", "[/s", "[/", "["}) {
        const size_t p = s.find(tail);
        if (p != AnsiString::npos && p + std::char_traits<char>::length(tail) == s.size()) {
            s.erase(p);
            break;
        }
    }
    return s;
}

// Finds the last "[s]" that starts before position, counted from 1, and returns what follows up to
// "[/s]", or to the end of the text if that is absent. In "[s]a[/s] [s]b[/s]" the second tag
// starts at 10, so position 10 still gives "a" and 12 gives "b". With no tag before the position
// the result is empty.
AnsiString FormulaAtPosition(const AnsiString &text, int position)
{
    size_t open = AnsiString::npos;
    for (size_t p = text.find("[s]"); p != AnsiString::npos && int64_t(p) + 1 < position; p = text.find("[s]", p + 1))
        open = p;
    if (open == AnsiString::npos)
        return {};
    const size_t from = open + 3;
    const size_t close = text.find("[/s]", from);
    return text.substr(from, close == AnsiString::npos ? AnsiString::npos : close - from);
}

// Builds the widgets, connects them and only then calls FormCreate, which fills them from the
// reference and the settings.
TFormMathFormulEdit::TFormMathFormulEdit(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Набор математических формул"));
    resize(900, 720);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 0);

    lbAuthor = new QLabel(QStringLiteral("Справочник языка формул"), this);
    lbAuthor->setObjectName("lbAuthor");
    lbAuthor->setStyleSheet("color: #800000; font-weight: bold;");
    SetControlHint(lbAuthor, Ansi("Модули для рисования матформул|"));
    // A label has no click signal, so its mouse press is caught in eventFilter; shArhFile is
    // handled the same way.
    lbAuthor->installEventFilter(this);
    root->addWidget(lbAuthor);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    root->addWidget(splitter, 1);

    // Upper panel: the reference.
    auto *upper = new QWidget(splitter);
    auto *upperLayout = new QHBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    ListBox = new QListWidget(upper);
    ListBox->setObjectName("ListBox");
    ListBox->setMaximumWidth(260);
    upperLayout->addWidget(ListBox);
    auto *refRight = new QVBoxLayout;
    upperLayout->addLayout(refRight, 1);
    Memo = new QPlainTextEdit(upper);
    Memo->setObjectName("Memo");
    Memo->setReadOnly(true);
    Memo->setMaximumHeight(110);
    refRight->addWidget(Memo);
    ImageBox = new QScrollArea(upper);
    ImageBox->setStyleSheet("background: #FFFFE1;");
    Image = new QLabel;
    Image->setObjectName("Image");
    ImageBox->setWidget(Image);
    refRight->addWidget(ImageBox, 1);
    auto *exRow = new QHBoxLayout;
    lbNumer = new QLabel(QStringLiteral("1) "), upper);
    lbNumer->setObjectName("lbNumer");
    cmbExmList = new QComboBox(upper);
    cmbExmList->setObjectName("cmbExmList");
    // The list is editable only to have a line edit whose double click can be watched; the line
    // edit itself is read-only.
    cmbExmList->setEditable(true);
    cmbExmList->lineEdit()->setReadOnly(true);
    SetControlHint(cmbExmList, Ansi("|Вставка образца в окно текстового представления от позиции курсора - DblClick"));
    exRow->addWidget(lbNumer);
    exRow->addWidget(cmbExmList, 1);
    refRight->addLayout(exRow);

    // Lower panel: typing, preview and archive.
    auto *lower = new QWidget(splitter);
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addWidget(new QLabel(QStringLiteral("Текстовый набор формулы"), lower));
    auto *typeRow = new QHBoxLayout;
    edTxtFormul = new QLineEdit(lower);
    edTxtFormul->setObjectName("edTxtFormul");
    QFont bold = edTxtFormul->font();
    bold.setBold(true);
    edTxtFormul->setFont(bold);
    SetControlHint(edTxtFormul, Ansi("|Расширение поля набора текстовой формулы - DblClick"));
    typeRow->addWidget(edTxtFormul, 1);
    bbRetArr = Button("", "bbRetArr", lower);
    bbRetArr->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    SetControlHint(bbRetArr, Ansi("|Возврат набора формулы"));
    // Shown by PushHistory as soon as there is something to return to.
    bbRetArr->hide();
    // Qt takes a single "&" as a shortcut mark, so it is doubled to show one.
    bbDelim = Button("&&", "bbDelim", lower);
    BitBtn2 = Button("&&", "BitBtn2", lower);
    for (QPushButton *b : {bbDelim, BitBtn2})
        SetControlHint(b, Ansi("|Вставка шаблона-разделителя формул ' & space(число пробелов) & '"));
    typeRow->addWidget(bbRetArr);
    typeRow->addWidget(bbDelim);
    lowerLayout->addLayout(typeRow);
    auto *cmdRow = new QHBoxLayout;
    bbFromBuff = Button("Из буфера", "bbFromBuff", lower);
    bbBuff = Button("В буфер", "bbBuff", lower);
    bbInArhive = Button("В архив", "bbInArhive", lower);
    bbClear = Button("Очистить", "bbClear", lower);
    for (QPushButton *b : {BitBtn2, bbFromBuff, bbBuff, bbInArhive, bbClear})
        cmdRow->addWidget(b);
    cmdRow->addStretch(1);
    lowerLayout->addLayout(cmdRow);
    auto *grafRow = new QHBoxLayout;
    grafRow->addWidget(new QLabel(QStringLiteral("Графическое представление формулы"), lower));
    bbGrafFormul = Button("Показать графически", "bbGrafFormul", lower);
    bbBufToText = Button("Вставить в текст", "bbBufToText", lower);
    SetControlHint(bbBufToText, Ansi("|Вставка из буфера в позицию курсора"));
    bbBufToText->hide();
    // The size is read when the preview is drawn; changing it does not redraw the picture by
    // itself.
    seSize = new QSpinBox(lower);
    seSize->setObjectName("seSize");
    seSize->setRange(1, 26);
    seSize->setValue(12);
    SetControlHint(seSize, Ansi("Размер шрифта|"));
    grafRow->addWidget(bbGrafFormul);
    grafRow->addWidget(bbBufToText);
    grafRow->addWidget(seSize);
    grafRow->addStretch(1);
    lowerLayout->addLayout(grafRow);
    ImageFormulBox = new QScrollArea(lower);
    ImageFormulBox->setStyleSheet("background: white;");
    ImageFormul = new QLabel;
    ImageFormul->setObjectName("ImageFormul");
    ImageFormulBox->setWidget(ImageFormul);
    lowerLayout->addWidget(ImageFormulBox, 1);
    lowerLayout->addWidget(new QLabel(QStringLiteral("Архив формул"), lower));
    auto *arhRow = new QHBoxLayout;
    cmbArhFile = new QComboBox(lower);
    cmbArhFile->setObjectName("cmbArhFile");
    cmbArhFile->setEditable(true);
    // Keeps Qt from adding the typed text on Enter. Additions go through AddArchiveClick, and for
    // the formula list through AddFormulaClick, which also maintains the modified flag.
    cmbArhFile->setInsertPolicy(QComboBox::NoInsert);
    SetControlHint(cmbArhFile, Ansi("Архивный файл"));
    bbArhFile = Button("Выбрать", "bbArhFile", lower);
    SetControlHint(bbArhFile, Ansi("|Выбор файла архива формул"));
    bbLoad = Button("Загрузить", "bbLoad", lower);
    SetControlHint(bbLoad, Ansi("|Загрузка строк архива формул"));
    bbSaveArh = Button("Сохранить архив", "bbSaveArh", lower);
    shArhFile = new QLabel(lower);
    shArhFile->setObjectName("shArhFile");
    shArhFile->setFixedSize(12, 12);
    shArhFile->setStyleSheet("background: yellow; border: 1px solid black; border-radius: 6px;");
    SetControlHint(shArhFile, Ansi("Индикатор  изменения архивного файла"));
    shArhFile->installEventFilter(this);
    shArhFile->hide();
    arhRow->addWidget(cmbArhFile, 1);
    arhRow->addWidget(bbArhFile);
    arhRow->addWidget(bbLoad);
    arhRow->addWidget(bbSaveArh);
    arhRow->addWidget(shArhFile);
    lowerLayout->addLayout(arhRow);
    cmbArhFormul = new QComboBox(lower);
    cmbArhFormul->setObjectName("cmbArhFormul");
    cmbArhFormul->setEditable(true);
    cmbArhFormul->setInsertPolicy(QComboBox::NoInsert);
    SetControlHint(cmbArhFormul, Ansi("|Вставка образца в окно текстового представления от позиции курсора - DblClick"));
    lowerLayout->addWidget(cmbArhFormul);
    sbMesg = new QStatusBar(this);
    sbMesg->setObjectName("sbMesg");
    root->addWidget(sbMesg);

    // Pop-up menus of the two archive lists.
    auto popup = [this](QComboBox *combo, const char *addText, const char *delText, void (TFormMathFormulEdit::*add)(),
                        void (TFormMathFormulEdit::*del)()) {
        auto *menu = new QMenu(this);
        QAction *a = menu->addAction(QString::fromUtf8(addText));
        a->setShortcut(QKeySequence(Qt::Key_Return));
        QAction *d = menu->addAction(QString::fromUtf8(delText));
        d->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Delete));
        connect(a, &QAction::triggered, this, add);
        connect(d, &QAction::triggered, this, del);
        combo->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(combo, &QWidget::customContextMenuRequested, this,
                [menu, combo](const QPoint &p) { menu->popup(combo->mapToGlobal(p)); });
        combo->installEventFilter(this);
        // Key presses may arrive at the combo box or at the line edit inside it, so both are
        // watched.
        combo->lineEdit()->installEventFilter(this);
    };
    popup(cmbArhFile, "Добавить архив", "Удалить архив", &TFormMathFormulEdit::AddArchiveClick,
          &TFormMathFormulEdit::DeleteArchiveClick);
    popup(cmbArhFormul, "Добавить формулу", "Удалить формулу", &TFormMathFormulEdit::AddFormulaClick,
          &TFormMathFormulEdit::DeleteFormulaClick);
    cmbExmList->lineEdit()->installEventFilter(this);
    edTxtFormul->installEventFilter(this);

    connect(ListBox, &QListWidget::itemClicked, this, &TFormMathFormulEdit::ListBoxClick);
    // Covers moving through the list with the keyboard; itemClicked alone reacts only to the
    // mouse.
    connect(ListBox, &QListWidget::currentRowChanged, this, &TFormMathFormulEdit::ListBoxClick);
    connect(cmbExmList, &QComboBox::currentIndexChanged, this, &TFormMathFormulEdit::cmbExmListChange);
    // After a change the clipboard no longer holds what the field shows, so inserting it into the
    // text is no longer offered until bbBuffClick copies again.
    connect(edTxtFormul, &QLineEdit::textChanged, this, [this] { bbBufToText->hide(); });
    connect(bbRetArr, &QPushButton::clicked, this, &TFormMathFormulEdit::bbRetArrClick);
    connect(bbDelim, &QPushButton::clicked, this, &TFormMathFormulEdit::bbDelimClick);
    connect(BitBtn2, &QPushButton::clicked, this, &TFormMathFormulEdit::bbDelimClick);
    connect(bbFromBuff, &QPushButton::clicked, this, &TFormMathFormulEdit::bbFromBuffClick);
    connect(bbBuff, &QPushButton::clicked, this, &TFormMathFormulEdit::bbBuffClick);
    connect(bbInArhive, &QPushButton::clicked, this, &TFormMathFormulEdit::bbInArhiveClick);
    connect(bbClear, &QPushButton::clicked, this, &TFormMathFormulEdit::bbClearClick);
    connect(bbGrafFormul, &QPushButton::clicked, this, &TFormMathFormulEdit::bbGrafFormulClick);
    connect(bbBufToText, &QPushButton::clicked, this, &TFormMathFormulEdit::bbBufToTextClick);
    connect(bbArhFile, &QPushButton::clicked, this, &TFormMathFormulEdit::bbArhFileClick);
    connect(bbLoad, &QPushButton::clicked, this, &TFormMathFormulEdit::bbLoadClick);
    connect(bbSaveArh, &QPushButton::clicked, this, &TFormMathFormulEdit::bbSaveArhClick);

    InstallOverflowHints(this);
    GuardWheelOfBoxes(this);
    // Registers where the enlarged editor delivers its text. The callbacks capture this, so the
    // destructor has to withdraw them.
    SetScaleEditTarget(ScaleEditKeyFormula, {[this](const AnsiString &text) { edTxtFormul->setText(ToQStringRaw(text)); },
                                             [this] { sbMesg->clearMessage(); }});
    FormCreate();
}

TFormMathFormulEdit::~TFormMathFormulEdit()
{
    SetScaleEditTarget(ScaleEditKeyFormula, {});
    // CloseWithResult may already have cleared the pointer and a new window may have been created
    // before this one is destroyed; that window's pointer must stay.
    if (FormMathFormulEdit == this)
        FormMathFormulEdit = nullptr;
}

// Fills the reference list, restores the archive names from the settings and loads the selected
// archive if its file exists.
void TFormMathFormulEdit::FormCreate()
{
    // The reference, sorted by name as the list shows it; each item knows its entry.
    const std::vector<TArticle> &articles = FormulaArticles();
    std::vector<int> order(articles.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // Indices are sorted rather than the articles. Each list item stores its original index, so
    // ShowArticle finds the right entry whatever the display order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return ToQStringRaw(articles[size_t(a)].Name).compare(ToQStringRaw(articles[size_t(b)].Name), Qt::CaseInsensitive) < 0;
    });
    // Without blocking, selecting the row would already run ListBoxClick through the signal; it is
    // called once below, when the list is complete.
    ListBox->blockSignals(true);
    for (int i : order) {
        auto *item = new QListWidgetItem(ToQStringRaw(articles[size_t(i)].Name), ListBox);
        item->setData(Qt::UserRole, i);
    }
    ListBox->setCurrentRow(0);
    ListBox->blockSignals(false);
    ListBoxClick();

    SetArchiveModified(false);
    cmbArhFile->clear();
    {
        TIniFile ini(SettingsFileName());
        for (int i = 0; i < ArchiveKeys; ++i) {
            const AnsiString v = ini.ReadString(Section, ArhKey(i), "");
            if (!v.empty())
                cmbArhFile->addItem(ToQStringRaw(v));
        }
        const int ind = ini.ReadInteger(Section, "ArhfileInd", -1);
        // A stored index that no longer fits the list counts as no selection.
        cmbArhFile->setCurrentIndex(ind >= 0 && ind < cmbArhFile->count() ? ind : -1);
        if (cmbArhFile->currentIndex() < 0)
            cmbArhFile->setEditText({});
    }
    const QString def = ToQStringRaw(DefaultArchiveEntry());
    int sel = cmbArhFile->currentIndex();
    // Nothing was selected but the default archive exists: it is made available in the list and
    // left for the user to choose.
    if (sel < 0 && FileExists(DefaultArchiveFile())) {
        if (cmbArhFile->findText(def, Qt::MatchFixedString) < 0)
            cmbArhFile->addItem(def);
        // Adding the first item to an empty combo box selects it, so the selection is taken back.
        cmbArhFile->setCurrentIndex(-1);
        cmbArhFile->setEditText({});
    } else if (cmbArhFile->count() == 0 || !IsDefaultEntry(FromQStringRaw(cmbArhFile->itemText(0)))) {
        cmbArhFile->insertItem(0, def);
        // The inserted item moves the others down by one, so sel + 1 keeps the same archive
        // selected. With no selection, -1 becomes 0 and the default entry is chosen.
        cmbArhFile->setCurrentIndex(sel + 1);
    }
    sel = cmbArhFile->currentIndex();
    if (sel >= 0) {
        const AnsiString entry = Text(cmbArhFile);
        if (FileExists(ArchiveFileName(entry)))
            LoadArchive(entry);
    }
    FormulaHistory.clear();
}

// There may be no current item, for instance in an empty list; the article shown then stays.
void TFormMathFormulEdit::ListBoxClick()
{
    QListWidgetItem *item = ListBox->currentItem();
    if (item)
        ShowArticle(item->data(Qt::UserRole).toInt());
}

void TFormMathFormulEdit::ShowArticle(int articleIndex)
{
    const std::vector<TArticle> &articles = FormulaArticles();
    if (articleIndex < 0 || articleIndex >= int(articles.size()))
        return;
    // Must be set before DrawExamples, which takes the article from this field.
    ArticleIndex = articleIndex;
    const TArticle &a = articles[size_t(articleIndex)];
    Memo->setPlainText(ToQString(a.Description));
    DrawExamples();
    // Clearing and refilling would otherwise call cmbExmListChange with passing indices, such as
    // -1 showing "0) ". The label is set directly instead.
    cmbExmList->blockSignals(true);
    cmbExmList->clear();
    for (const AnsiString &e : a.Examples)
        cmbExmList->addItem(ToQStringRaw(e));
    cmbExmList->setCurrentIndex(0);
    cmbExmList->blockSignals(false);
    lbNumer->setText(QStringLiteral("1) "));
}

void TFormMathFormulEdit::cmbExmListChange()
{
    lbNumer->setText(QString::number(cmbExmList->currentIndex() + 1) + ") ");
}

// Draws the examples of the current article one below another: number, source text and resulting
// formula. ArticleIndex must be valid, which ShowArticle checks.
void TFormMathFormulEdit::DrawExamples()
{
    const TArticle &a = FormulaArticles()[size_t(ArticleIndex)];
    GeneratorContext().ExprBackColor = clInfoBk;
    TExprBuilder builder;
    std::vector<PExpr> lines;
    for (size_t i = 0; i < a.Examples.size(); ++i) {
        PExpr formula;
        try {
            formula = builder.BuildExpr(a.Examples[i]);
        } catch (const std::exception &e) {
            // A faulty example shows its error message in place of the formula, so the remaining
            // examples still appear.
            formula = std::make_unique<TExprSimple>(AnsiString(e.what()));
        }
        auto head = std::make_unique<TExprVar>(Ansi("Пример ") + IntToStr(int64_t(i) + 1) + ": ");
        head->SetColor(clBlue);
        auto result = std::make_unique<TExprVar>(Ansi(" Результат: "));
        result->SetColor(clBlue);
        head->AddNext(std::make_unique<TExprSimple>(a.Examples[i]));
        head->AddNext(std::move(result));
        head->AddNext(std::move(formula));
        lines.push_back(std::make_unique<TExprChain>(std::move(head)));
    }
    // Measure first, then size the picture, then draw: nothing is cut off.
    std::vector<TSize> sizes;
    int width = 0, y = 5;
    {
        // Measuring needs a canvas but no real picture, so one pixel is enough. Both canvases are
        // created with the same 96, so the measured sizes also hold when drawing.
        QImage probe = Bitmap(1, 1);
        TQtCanvas c(&probe, 96);
        for (PExpr &l : lines) {
            l->SetCanvas(&c);
            l->SetFontSize(11);
            sizes.push_back({l->GetWidth(), l->GetHeight()});
            width = std::max(width, sizes.back().cx);
            y += sizes.back().cy + 5;
            // The trees outlive this local canvas, so they are detached before it goes away.
            l->SetCanvas(nullptr);
        }
    }
    ExamplesImage = Bitmap(width + 10, y);
    {
        TQtCanvas c(&ExamplesImage, 96);
        c.Brush.Color = clInfoBk;
        int top = 5;
        for (size_t i = 0; i < lines.size(); ++i) {
            lines[i]->SetCanvas(&c);
            lines[i]->Draw(5, top, 0, 0);
            lines[i]->SetCanvas(nullptr);
            top += sizes[i].cy + 5;
        }
    }
    ShowImage(Image, ExamplesImage);
}

// Builds a tree from the typed text and draws it as the preview. Nothing is drawn while typing;
// the picture changes only through this method and bbClearClick.
void TFormMathFormulEdit::bbGrafFormulClick()
{
    const AnsiString text = Text(edTxtFormul);
    if (text.empty()) {
        ShowMessage(Ansi("Нет текста формулы"));
        return;
    }
    GeneratorContext().ExprBackColor = clInfoBk;
    PExpr tree;
    try {
        tree = BuildExpr(text);
    } catch (const std::exception &e) {
        // The builder's message names the position of the fault.
        ShowError(Ansi("Ошибка в текстовой записи формулы") + "\r\n" + text + "\r\n" + AnsiString(e.what()));
        // A small blank picture replaces the old preview, which would no longer match the text.
        PreviewImage = Bitmap(10, 5);
        ShowImage(ImageFormul, PreviewImage);
        return;
    }
    // Measure, size the picture, then draw: a large formula is shown whole.
    int w, h;
    {
        QImage probe = Bitmap(1, 1);
        TQtCanvas c(&probe, 96);
        tree->SetCanvas(&c);
        // The size must be set before measuring, since width and height depend on it.
        tree->SetFontSize(seSize->value());
        w = tree->GetWidth();
        h = tree->GetHeight();
        tree->SetCanvas(nullptr);
    }
    // Fits drawing from (10, 10): a formula of 40 by 20 gets a picture of 50 by 33 and ends at 50
    // and 30. The two sets of offsets must be changed together.
    PreviewImage = Bitmap(w + 10, 5 + h + 8);
    {
        TQtCanvas c(&PreviewImage, 96);
        c.Brush.Color = clInfoBk;
        tree->SetCanvas(&c);
        tree->Draw(10, 10, 0, 0);
        tree->SetCanvas(nullptr);
    }
    ShowImage(ImageFormul, PreviewImage);
}

// Inserts at the caret and leaves it behind the new text: "xy" at caret 2 of "ab+c" gives "abxy+c"
// with the caret at 4. The caret is set explicitly because setText moves it to the end. setText
// also clears the field's own undo, which is why callers use PushHistory.
void TFormMathFormulEdit::InsertAtCaret(const AnsiString &text)
{
    const QString cur = edTxtFormul->text();
    const int caret = edTxtFormul->cursorPosition();
    edTxtFormul->setText(cur.left(caret) + ToQStringRaw(text) + cur.mid(caret));
    edTxtFormul->setCursorPosition(caret + int(ToQStringRaw(text).size()));
}

// Has to be called before the field is changed, as it saves the current text. Blank text is
// skipped unless evenEmpty is set.
void TFormMathFormulEdit::PushHistory(bool evenEmpty)
{
    const AnsiString text = Text(edTxtFormul);
    if (!evenEmpty && IsBlank(text))
        return;
    FormulaHistory.push_back(text);
    bbRetArr->show();
}

void TFormMathFormulEdit::ListDblClick(QComboBox *list)
{
    PushHistory(false);
    InsertAtCaret(Text(list));
    bbBufToText->hide();
}

void TFormMathFormulEdit::bbDelimClick()
{
    PushHistory(false);
    InsertAtCaret(" & space(15) & ");
}

// Restores the latest saved text and removes it from the history; the button disappears with the
// last entry.
void TFormMathFormulEdit::bbRetArrClick()
{
    if (!FormulaHistory.empty()) {
        edTxtFormul->setText(ToQStringRaw(FormulaHistory.back()));
        FormulaHistory.pop_back();
    }
    bbRetArr->setVisible(!FormulaHistory.empty());
}

void TFormMathFormulEdit::bbClearClick()
{
    // Saves even an empty field, so one step back always leads to the state before this click.
    PushHistory(true);
    edTxtFormul->clear();
    PreviewImage = QImage();
    ImageFormul->clear();
    bbBufToText->hide();
    ZoomEditReset() = true;
}

// Reached by a press that follows a double click in the field. The edited text returns through the
// callbacks registered in the constructor under the same key.
void TFormMathFormulEdit::EnlargedEdit()
{
    // Disarmed first, so later presses are ordinary again until the next double click.
    ScaleEditArmed = false;
    DelayMs(750);
    ShowScaleEdit(ScaleEditKeyFormula, Text(edTxtFormul));
}

void TFormMathFormulEdit::bbBuffClick()
{
    // The tags mark the formula inside a document; InsertFormulaText strips them when the text
    // comes back.
    SetClipboardText("[s]" + Text(edTxtFormul) + "[/s]");
    sbMesg->showMessage(QStringLiteral("Текстовый набор формулы записан в буфер обмена"));
    bbBufToText->show();
}

void TFormMathFormulEdit::InsertFormulaText(const AnsiString &text)
{
    // Cut first and stripped afterwards, so a closing tag shortened by the limit, such as "[/s",
    // is still removed.
    InsertAtCaret(StripFormulaTag(text.substr(0, ClipboardLimit)));
}

void TFormMathFormulEdit::bbFromBuffClick()
{
    InsertFormulaText(GetClipboardText());
}

// Inserts the clipboard, not the input field, at the caret of the host's editor, keeping the
// formula tags. Without an open editor it only brings the main window forward.
void TFormMathFormulEdit::bbBufToTextClick()
{
    bbBufToText->hide();
    TMathFormulEditHost &host = MathFormulEditHost();
    if (host.ActivateMainWindow)
        host.ActivateMainWindow();
    if (!host.HasEditor || !host.HasEditor() || !host.GetEditorText || !host.SetEditorText)
        return;
    const AnsiString insert = GetClipboardText().substr(0, ClipboardLimit);
    const int64_t caret = host.GetSelStart ? host.GetSelStart() : 0;
    std::vector<AnsiString> lines = SplitLines(host.GetEditorText());
    if (lines.empty()) {
        lines.push_back(insert);
    } else {
        int64_t start = 0;
        size_t i = 0;
        // The caret counts from the start of the whole text, with two characters for each line
        // break. For lines "ab" and "cd", caret 5 passes the first line (2 + 2) and lands in the
        // second at column 1.
        while (i + 1 < lines.size() && caret >= start + int64_t(lines[i].size()) + 2) {
            start += int64_t(lines[i].size()) + 2;
            ++i;
        }
        AnsiString &line = lines[i];
        // A caret between the two characters of a line break, such as 3 in that example, is pulled
        // back to the end of the line.
        const size_t col = size_t(std::clamp<int64_t>(caret - start, 0, int64_t(line.size())));
        line.insert(col, insert);
    }
    host.SetEditorText(JoinLines(lines));
    if (host.SetSelStart)
        host.SetSelStart(caret + int64_t(insert.size()));
    // Hides instead of closing, so closeEvent and its delayed change of focus do not run.
    hide();
}

bool TFormMathFormulEdit::ArchiveIsModified() const
{
    return ArchiveModified;
}

// The flag is changed only here, which keeps the yellow indicator in step with it.
void TFormMathFormulEdit::SetArchiveModified(bool modified)
{
    ArchiveModified = modified;
    shArhFile->setVisible(modified);
}

// Replaces the formula list with the lines of the file. An unreadable file leaves the list empty,
// but entry still becomes the current archive. Unsaved changes are not asked about here;
// bbLoadClick does that first.
void TFormMathFormulEdit::LoadArchive(const AnsiString &entry)
{
    cmbArhFormul->clear();
    if (auto bytes = ReadWholeFile(ArchiveFileName(entry)))
        for (const AnsiString &line : SplitLines(*bytes))
            cmbArhFormul->addItem(ToQStringRaw(line));
    cmbArhFormul->setCurrentIndex(cmbArhFormul->count() > 0 ? 0 : -1);
    CurrentArchiveName = entry;
}

// Writes the list with one formula per line. On failure the error is shown and false returned; the
// modified flag is left to the caller.
bool TFormMathFormulEdit::SaveArchive(const AnsiString &entry)
{
    std::vector<AnsiString> lines;
    for (int i = 0; i < cmbArhFormul->count(); ++i)
        lines.push_back(FromQStringRaw(cmbArhFormul->itemText(i)));
    AnsiString error;
    if (!WriteFileSafely(ArchiveFileName(entry), JoinLines(lines), error)) {
        ShowError(error);
        return false;
    }
    return true;
}

// Asks before the formula list is replaced. False means that saving failed and the caller must
// stop; answering No drops the changes and goes on.
bool TFormMathFormulEdit::AskSaveModified()
{
    if (!ArchiveModified)
        return true;
    if (MessageDlg(ModifiedQuestion(), TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes) {
        // Saves under the name the list was loaded from, because the box may already show another
        // archive.
        if (!SaveArchive(CurrentArchiveName))
            return false;
        ShowMessage(Ansi("Архивный файл сохранен как") + "\r\n" + CurrentArchiveName);
    }
    SetArchiveModified(false);
    return true;
}

// Unlike AskSaveModified this question can be cancelled, and saving goes to the archive named in
// the box. False keeps the window open.
bool TFormMathFormulEdit::ConfirmExit()
{
    if (!ArchiveModified)
        return true;
    switch (MessageDlg(ModifiedQuestion(), TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel)) {
    case mrYes:
        if (!SaveArchive(Text(cmbArhFile)))
            return false;
        break;
    case mrNo:
        break;
    default:
        return false;
    }
    SetArchiveModified(false);
    return true;
}

// Adds the formula to the list in memory only; the file is written by a later save. The default
// archive takes no additions.
void TFormMathFormulEdit::bbInArhiveClick()
{
    const AnsiString file = Text(cmbArhFile);
    if (file.empty() || IsDefaultEntry(file)) {
        ShowMessage(Ansi("Нет записи в текущий архив"));
        return;
    }
    const AnsiString text = Text(edTxtFormul);
    if (text.empty()) {
        ShowMessage(Ansi("Нет текста формулы"));
        return;
    }
    const AnsiString folded = RusLowerCase(text);
    for (int i = 0; i < cmbArhFormul->count(); ++i)
        if (RusLowerCase(FromQStringRaw(cmbArhFormul->itemText(i))) == folded)
            return;
    cmbArhFormul->addItem(ToQStringRaw(text));
    cmbArhFormul->setCurrentIndex(cmbArhFormul->count() - 1);
    SetArchiveModified(true);
}

// Answering Yes saves to the named archive; any other answer opens a dialog for a different file.
// The default archive is not written from here.
void TFormMathFormulEdit::bbSaveArhClick()
{
    AnsiString file = Text(cmbArhFile);
    if (file.empty() || IsDefaultEntry(file))
        return;
    if (MessageDlg(Ansi("Сохранить как текущий архив?"), TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes) {
        TFileDialogOptions o;
        o.Title = Ansi("Выбор файла");
        o.Filter = Ansi(ArchiveFilter);
        o.FileName = file;
        std::optional<AnsiString> chosen = Dialogs().SaveFile(o);
        if (!chosen)
            return;
        file = *chosen;
        cmbArhFile->setEditText(ToQStringRaw(file));
    }
    // After a failed save the flag stays set, so the changes are still asked about later.
    if (SaveArchive(file)) {
        CurrentArchiveName = file;
        SetArchiveModified(false);
    }
}

// Chooses the archive file, creating it if wanted. Cancelling the dialog keeps the current name,
// but the check for a missing file below still runs.
void TFormMathFormulEdit::bbArhFileClick()
{
    TFileDialogOptions o;
    o.Title = Ansi("Выбор файла для открытия");
    o.Filter = Ansi(ArchiveFilter);
    o.InitialDir = ExtractFilePath(ArchiveFileName(CurrentArchiveName));
    std::vector<AnsiString> chosen = Dialogs().OpenFiles(o);
    AnsiString name = CurrentArchiveName;
    if (!chosen.empty()) {
        // Asked before the name changes, since the save goes to CurrentArchiveName.
        if (!AskSaveModified())
            return;
        name = chosen.front();
    }
    if (!FileExists(ArchiveFileName(name))) {
        // Declined: the archive shown stays the current one, so a later save cannot land in
        // a file the user did not accept.
        if (MessageDlg(Ansi("Создать новый файл?"), TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes)
            return;
        if (AnsiString error; !WriteFileSafely(ArchiveFileName(name), {}, error)) {
            ShowError(error);
            return;
        }
    }
    CurrentArchiveName = name;
    // A new name empties the formula list; the formulas are read only when the user presses the
    // load button.
    if (Text(cmbArhFile) != CurrentArchiveName) {
        cmbArhFile->setCurrentIndex(-1);
        cmbArhFile->setEditText(ToQStringRaw(CurrentArchiveName));
        cmbArhFormul->clear();
        update();
    }
}

void TFormMathFormulEdit::bbLoadClick()
{
    // An empty name returns before any question about unsaved changes.
    if (Text(cmbArhFile).empty() || !AskSaveModified())
        return;
    LoadArchive(Text(cmbArhFile));
}

// The menu command is passed on as an Enter key press, so menu and keyboard share one path. The
// last argument tells whether the default entry heads the list.
void TFormMathFormulEdit::AddArchiveClick()
{
    int key = KeyEnter;
    const bool defaultFirst = cmbArhFile->count() > 0 && IsDefaultEntry(FromQStringRaw(cmbArhFile->itemText(0)));
    ComboHistoryKey(cmbArhFile, key, 0, defaultFirst ? 1 : 0);
}

void TFormMathFormulEdit::DeleteArchiveClick()
{
    int key = KeyDelete;
    const bool defaultFirst = cmbArhFile->count() > 0 && IsDefaultEntry(FromQStringRaw(cmbArhFile->itemText(0)));
    ComboHistoryKey(cmbArhFile, key, 2, defaultFirst ? 1 : 0);
}

void TFormMathFormulEdit::AddFormulaClick()
{
    // Trimmed first, so the entry is added without outer spaces.
    cmbArhFormul->setEditText(ToQStringRaw(Trim(Text(cmbArhFormul))));
    int key = KeyEnter;
    if (ComboEnterAddItem(cmbArhFormul, key, 0))
        SetArchiveModified(true);
}

void TFormMathFormulEdit::DeleteFormulaClick()
{
    int key = KeyDelete;
    // The flag is set only when the helper reports success, so a deletion that did nothing causes
    // no question later.
    if (ComboEnterAddItem(cmbArhFormul, key, 2))
        SetArchiveModified(true);
}

// Clicking the indicator drops the modified state without saving, so no question follows on
// loading or exit.
void TFormMathFormulEdit::shArhFileMouseDown()
{
    SetArchiveModified(false);
}

// The table editor has priority; the main window is activated only if there is no such callback or
// it returns false.
void TFormMathFormulEdit::ReturnFocus()
{
    DelayMs(MathFormulEditCloseDelayMs);
    TMathFormulEditHost &host = MathFormulEditHost();
    if (host.ActivateTableEditor && host.ActivateTableEditor())
        return;
    if (host.ActivateMainWindow)
        host.ActivateMainWindow();
}

// KeepOpen does nothing. Other results except ApplicationExiting close the window in the ordinary
// way, which keeps the object for reuse. On exit the archive is confirmed, the names are stored
// and the object is deleted.
void TFormMathFormulEdit::CloseWithResult(TExitResult result)
{
    if (result == TExitResult::KeepOpen)
        return;
    if (result != TExitResult::ApplicationExiting) {
        close();
        return;
    }
    if (!ConfirmExit())
        return;
    {
        TIniFile ini(SettingsFileName());
        ini.WriteInteger(Section, "ArhfileInd", cmbArhFile->currentIndex());
        // The keys are emptied first, so a shorter list leaves no old names behind: after going
        // from five archives to three, Arhfile03 and Arhfile04 are blank.
        for (int i = 0; i < ArchiveKeys; ++i)
            ini.WriteString(Section, ArhKey(i), "");
        for (int i = 0; i < cmbArhFile->count() && i < ArchiveKeys; ++i)
            ini.WriteString(Section, ArhKey(i), FromQStringRaw(cmbArhFile->itemText(i)));
        if (!ini.UpdateFile())
            ShowError(ini.Error());
    }
    FormulaHistory.clear();
    // hide does not trigger closeEvent, so ReturnFocus runs only once, from the call below.
    hide();
    // Cleared before the delay in ReturnFocus, so a later request creates a new window instead of
    // getting this one.
    if (FormMathFormulEdit == this)
        FormMathFormulEdit = nullptr;
    ReturnFocus();
    // Deletion waits for the event loop, because this call may come from one of the window's own
    // handlers.
    deleteLater();
}

// Closes without a question: the widget is only hidden, and a modified archive stays in memory.
void TFormMathFormulEdit::closeEvent(QCloseEvent *e)
{
    e->accept();
    QWidget::closeEvent(e);
    ReturnFocus();
}

void TFormMathFormulEdit::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && isMinimized() && MathFormulEditHost().ActivateMainWindow)
        MathFormulEditHost().ActivateMainWindow();
}

// Hints of the child widgets travel up to the window and are shown in its own status bar. An empty
// tip, sent when the mouse leaves, is swallowed, so the last message stays.
bool TFormMathFormulEdit::event(QEvent *e)
{
    if (e->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent *>(e)->tip();
        if (!tip.isEmpty())
            sbMesg->showMessage(tip);
        return true;
    }
    return QWidget::event(e);
}

// Handles mouse and keys for widgets that offer no suitable signal. Returning true keeps the event
// from the widget.
bool TFormMathFormulEdit::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::MouseButtonDblClick) {
        if (watched == cmbExmList->lineEdit()) {
            ListDblClick(cmbExmList);
            return true;
        }
        if (watched == cmbArhFormul->lineEdit()) {
            ListDblClick(cmbArhFormul);
            return true;
        }
        if (watched == edTxtFormul) {
            // The double click itself passes on and selects as usual; the next press in the field
            // opens the enlarged editor.
            ScaleEditArmed = true;
            return false;
        }
    } else if (e->type() == QEvent::MouseButtonPress) {
        if (watched == edTxtFormul && ScaleEditArmed) {
            EnlargedEdit();
            return true;
        }
        if (watched == shArhFile) {
            shArhFileMouseDown();
            return true;
        }
        if (watched == lbAuthor) {
            ShellOpen(InFilesFolder() + "MathFormulEdit.htm");
            return true;
        }
    } else if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        const bool enter = (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && k->modifiers() == Qt::NoModifier;
        const bool altDel = k->key() == Qt::Key_Delete && (k->modifiers() & Qt::AltModifier);
        // Enter adds and Alt+Delete removes an entry, as in the pop-up menu; other keys go on to
        // the box for normal typing.
        if (watched == cmbArhFile || watched == cmbArhFile->lineEdit()) {
            if (enter || altDel) {
                enter ? AddArchiveClick() : DeleteArchiveClick();
                return true;
            }
        } else if (watched == cmbArhFormul || watched == cmbArhFormul->lineEdit()) {
            if (enter || altDel) {
                enter ? AddFormulaClick() : DeleteFormulaClick();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, e);
}

// The window has no parent, so nothing else deletes it; it lives until CloseWithResult handles the
// application's exit.
TFormMathFormulEdit *GetFormMathFormulEdit()
{
    if (!FormMathFormulEdit)
        FormMathFormulEdit = new TFormMathFormulEdit;
    return FormMathFormulEdit;
}

// Opens the window on the formula at the caret of a document; position counts from 1, as
// FormulaAtPosition expects. The previous content of the field is replaced and the picture drawn
// at once. If no formula is found, the field is empty and bbGrafFormulClick says so.
void EditFormulaAtCaret(const AnsiString &text, int position)
{
    TFormMathFormulEdit *f = GetFormMathFormulEdit();
    f->edTxtFormul->clear();
    // Handed over directly rather than through the user's clipboard.
    f->InsertFormulaText(FormulaAtPosition(text, position));
    f->bbGrafFormulClick();
    // Clears both states, so a minimized or maximized window comes back at its normal size.
    f->setWindowState(f->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    ZoomEditReset() = true;
    f->show();
}

/*
 * Runs the preview window: lays out a document, shows its pages as one tall picture with links on
 * top, and starts printing and PDF export. ShowDocument leads to Generate, which fills the shared
 * GeneratorState; slots without an image are drawn later by RedrawMissing, queued when a paint
 * meets them. Layout, print and export go through RunBusy, and while Busy_ is set the entry points
 * refuse new work. A close during such work asks it to stop, and FinishRun carries out the close
 * afterwards.
 */
#include "generator/ShowfileC.h"

#include "generator/SelectDocShow.h"
#include "generator/SpecSetParamsWindow.h"
#include "generator/SpecSetScaleRect.h"
#include "generator/Ufunc5sRender.h"
#include "platform/Beep.h"
#include "platform/Devices.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/ModalForms.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/PrintJob.h"
#include "platform/ProgramFolder.h"
#include "platform/QtCanvas.h"
#include "platform/WindowPlacement.h"
#include "util/QueryInfo.h"
#include "util/UfuncExtr.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

TFormShowFileC *FormShowFileC = nullptr;
// The cap on page images held at once and the number of slots drawn before the window appears.
// Both are raised to at least 1 where they are used.
int TFormShowFileC::MaxKeptImages = 16;
int TFormShowFileC::SlotsDrawnAtShow = 2;

TPreviewMainHooks &PreviewMainHooks()
{
    // Made on the first call and returned by reference, so the main window can fill in the hooks
    // at any time. A hook may be unset; the callers here test each one first.
    static TPreviewMainHooks hooks;
    return hooks;
}

namespace {

QString Q(const char *utf8) { return QString::fromUtf8(utf8); }

// Draws nothing and asks nothing: the host of the re-drawing of dropped page images.
class TQuietHost : public IGeneratorHost {};

AnsiString PdfFileFilter() { return Ansi("PDF-файлы (*.pdf)|*.pdf|Все файлы (*.*)|*.*"); }

} // namespace

// ---------------------------------------------------------------- the picture

TPreviewImage::TPreviewImage(TFormShowFileC *owner) : QWidget(nullptr), Owner(owner)
{
    setObjectName("Image");
    // Moves are reported without a pressed button too, which the hand cursor over links needs.
    setMouseTracking(true);
    // Qt does not clear the background of an opaque widget, so paintEvent has to fill the whole
    // exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPreviewImage::paintEvent(QPaintEvent *e)
{
    QPainter painter(this);
    const QColor back(GetRValue(clInfoBk), GetGValue(clInfoBk), GetBValue(clInfoBk));
    painter.fillRect(e->rect(), back);
    const TGeneratorState &S = GeneratorState();
    // During a layout the images and links are half replaced, so the background is all that is
    // drawn. The height test also guards the divisions below.
    if (Owner->RebuildingImages() || S.PageHeightPx <= 0)
        return;
    const int h = S.PageHeightPx;
    // With pages of 800 pixels an exposed area from 1500 to 2500 covers slots 1500 / 800 + 1 = 2
    // to 2500 / 800 + 1 = 4.
    const int first = std::max(1, e->rect().top() / h + 1);
    const int last = std::min(Owner->SlotCount(), e->rect().bottom() / h + 1);
    // Asking for a missing image also queues its drawing, so scrolling a dropped page into view is
    // enough to bring it back.
    for (int slot = first; slot <= last; ++slot)
        if (const QImage *img = Owner->SlotImage(slot))
            painter.drawImage(0, (slot - 1) * h, *img);
    TQtCanvas canvas(painter, ScreenPixelsPerInch, ScreenPixelsPerInch);
    const QRect r = e->rect();
    for (const TLink &link : Owner->Links)
        if (link.Valid() && link.Rect.Bottom >= r.top() && link.Rect.Top <= r.bottom())
            link.Paint(canvas);
}

void TPreviewImage::mousePressEvent(QMouseEvent *e)
{
    SkipClick = false;
    Owner->ImageMouseDown(e->button(), int(e->position().x()), int(e->position().y()));
}

void TPreviewImage::mouseDoubleClickEvent(QMouseEvent *e)
{
    // The double click comes first, then the press of the second click opens the zoom.
    Owner->ImageDblClick();
    // The release that follows must not count as a click, or a double click on a link would also
    // follow it.
    SkipClick = true;
    Owner->ImageMouseDown(e->button(), int(e->position().x()), int(e->position().y()));
}

void TPreviewImage::mouseReleaseEvent(QMouseEvent *e)
{
    // The click goes before ImageMouseUp because it uses the CurLink left by the press; the
    // release may set CurLink to another link under the pointer.
    if (!SkipClick && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        Owner->ImageClick();
    SkipClick = false;
    Owner->ImageMouseUp(e->button(), int(e->position().x()), int(e->position().y()));
}

void TPreviewImage::mouseMoveEvent(QMouseEvent *e)
{
    Owner->ImageMouseMove(int(e->position().x()), int(e->position().y()));
}

// ---------------------------------------------------------------- the window

TFormShowFileC::TFormShowFileC(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(Q("Просмотр прототипа спецнабора, генерация и печать Pdf-файла"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(QFont("MS Sans Serif"));
    move(301, 7);
    resize(477, 665);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar1 = new QToolBar(this);
    ToolBar1->setFixedHeight(26);
    ToolBar1->setIconSize(QSize(16, 16));
    layout->addWidget(ToolBar1);
    // The part of the hint before "|" becomes the tool tip; an empty hint sets none.
    auto action = [&](const char *name, QStyle::StandardPixmap icon, const char *hint) {
        QAction *a = ToolBar1->addAction(style()->standardIcon(icon), QString());
        a->setObjectName(name);
        if (*hint)
            a->setToolTip(ToQString(GetField(Ansi(hint), "|", 1)));
        return a;
    };
    tbPrint = action("tbPrint", QStyle::SP_DialogSaveButton, "Распечатать файл спецнабора|");
    ToolBar1->addSeparator();
    tbSave = action("tbSave", QStyle::SP_DriveFDIcon, "Сохранить спецнабор как pdf-файл|");
    ToolBar1->addSeparator();
    tbParm = action("tbParm", QStyle::SP_FileDialogDetailedView, "Настроить параметры спецнабора|");
    ToolBar1->addSeparator();
    tbHelp = action("tbHelp", QStyle::SP_DialogHelpButton, "");
    ToolBar1->addSeparator();
    tbPrev = action("tbPrev", QStyle::SP_ArrowUp, "");
    edNPage = new QLineEdit(Q("1"), this);
    edNPage->setObjectName("edNPage");
    edNPage->setFixedWidth(30);
    ToolBar1->addWidget(edNPage);
    tbNext = action("tbNext", QStyle::SP_ArrowDown, "DblClick - переход на страницу");
    ToolBar1->addSeparator();
    connect(tbPrint, &QAction::triggered, this, [this] { tbPrintClick(); });
    connect(tbSave, &QAction::triggered, this, [this] { tbSaveClick(true); });
    connect(tbParm, &QAction::triggered, this, [this] { tbParmClick(); });
    connect(tbHelp, &QAction::triggered, this, [this] { tbHelpClick(); });
    connect(tbPrev, &QAction::triggered, this, [this] { tbPrevClick(); });
    connect(tbNext, &QAction::triggered, this, [this] { tbNextClick(); });
    connect(edNPage, &QLineEdit::textChanged, this, [this] { edNPageChange(); });

    Panel1 = new QWidget(this);
    auto *panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Panel1, 1);
    ScrollBox1 = new QScrollArea(Panel1);
    ScrollBox1->setObjectName("ScrollBox1");
    ScrollBox1->setStyleSheet("QScrollArea { background-color: #FFFFE1 }");
    // The picture keeps the size Generate gives it, and the box scrolls over it instead of
    // stretching it.
    ScrollBox1->setWidgetResizable(false);
    panelLayout->addWidget(ScrollBox1);
    Image = new TPreviewImage(this);
    ScrollBox1->setWidget(Image);
    Image->resize(1, 1);
    sbMesg = new QStatusBar(this);
    sbMesg->setSizeGripEnabled(false);
    layout->addWidget(sbMesg);

    // The filter sees keys whichever of these has the focus, as well as the wheel over the
    // viewport and double clicks in the page box.
    for (QObject *o : std::initializer_list<QObject *>{edNPage, ScrollBox1, ScrollBox1->viewport(), Image})
        o->installEventFilter(this);

    // FormCreate
    TGeneratorState &S = GeneratorState();
    S.CurFontName = S.BaseFontName;
    S.CurFSize = S.BaseFSize;
    S.CurPSize = S.BasePSize;
    SetArrowImage(tbPrev, 6);
    SetArrowImage(tbNext, 7);
}

TFormShowFileC::~TFormShowFileC()
{
    // At exit closeEvent has already cleared the pointer, and another window may have taken its
    // place since.
    if (FormShowFileC == this)
        FormShowFileC = nullptr;
}

void TFormShowFileC::SetArrowImage(QAction *button, int index)
{
    (button == tbPrev ? tbPrevImage : tbNextImage) = index;
    // 4 and 5 are the live arrows, 6 and 7 the arrows at the ends of the range.
    const QIcon icon = style()->standardIcon(button == tbPrev ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown);
    // Index 6 or 7 changes the look alone. The action stays enabled, so the click handlers check
    // the page range themselves.
    button->setIcon(index >= 6 ? QIcon(icon.pixmap(16, 16, QIcon::Disabled)) : icon);
}

int TFormShowFileC::SlotCount() const { return int(GeneratorState().PreviewImages.size()); }

int TFormShowFileC::ScrollPos() const { return ScrollBox1->verticalScrollBar()->value(); }

void TFormShowFileC::SetScrollPos(int y) { ScrollBox1->verticalScrollBar()->setValue(y); }

template <class F> void TFormShowFileC::RunBusy(bool rebuildsImages, F &&f)
{
    // The flags are plain booleans, not counters: callers check Busy_ first, since a nested run
    // would clear them while the outer one still works.
    TWarningGroup warnings; // the run's warnings come together, in one window
    Busy_ = true;
    Rebuilding_ = rebuildsImages;
    if (rebuildsImages)
        Image->update();
    try {
        f();
    } catch (...) {
        // The flags go down before FinishRun, because a postponed close passes through closeEvent,
        // which refuses while Busy_ is set. The exception then goes on to the caller.
        Busy_ = Rebuilding_ = false;
        FinishRun();
        throw;
    }
    Busy_ = Rebuilding_ = false;
    FinishRun();
}

void TFormShowFileC::FinishRun()
{
    Image->update();
    if (CloseRequested) {
        // The request is taken back before closing, so that it is carried out once.
        CloseRequested = false;
        const bool stopped = CloseStoppedWork;
        CloseStoppedWork = false;
        CloseWith(PendingResult);
        // Comes after CloseWith because closeEvent blanks the same status panel.
        if (stopped && PreviewMainHooks().Status)
            PreviewMainHooks().Status(4, Ansi("Работа прервана: окно просмотра закрыто"));
    }
}

// ---------------------------------------------------------------- Show

TGenerateResult TFormShowFileC::Generate(const TStrings &lines)
{
    if (Busy_) {
        MessageBeep();
        return TGenerateResult::Failed;
    }
    TGeneratorState &S = GeneratorState();
    // The links carry indexes into lists the new layout replaces, so they and the current link are
    // dropped before it starts.
    Links.clear();
    CurLink = CurLinkIndex = -1;
    LinkPressed = false;
    ShownLines = lines;
    sbMesg->clearMessage(); // nothing of an earlier print or export is left in the status
    TGenerateResult r = TGenerateResult::Failed;
    // A document's "Font:" line sets the font of its own showing only: the parameters keep the
    // choice a document without one is laid out in, whatever was shown before.
    TSpecSetParams run = DocumentParams();
    // The window is itself the host of the run: its SetStatus, Gauge and ChoosePages can be called
    // before this returns.
    RunBusy(true, [&] { r = GenerateDocument(S, lines, run, *this, std::max(1, SlotsDrawnAtShow)); });
    if (!FormShowFileC || FormShowFileC != this)
        return r; // closed at exit meanwhile
    // A close the user asked for during the layout has emptied PreviewImages by now, so it ends
    // here as well.
    if (r != TGenerateResult::Shown || S.PreviewImages.empty()) {
        // Stopped, cancelled or failed: the lists belong to the new layout, so nothing of the
        // last preview and nothing half-drawn is shown.
        const bool esc = EscPressed();
        FreeLinkLists();
        hide();
        if (esc)
            SetStatus(4, Ansi("Процесс генерации прерван по Esc"));
        return r;
    }
    // Records which slots have already given their links and line positions to the shared lists.
    // The others do so through ListSlot when they are first drawn.
    SlotListed_.assign(size_t(SlotCount()), false);
    for (int k = 0; k < SlotCount(); ++k)
        SlotListed_[size_t(k)] = !S.PreviewImages[size_t(k)].isNull();
    RebuildLinks();
    // One slot under another: three slots of 800 pixels make a picture 2400 high.
    Image->resize(S.PageWidthPx, S.PageHeightPx * SlotCount());
    const bool wasVisible = isVisible();
    if (isMinimized()) // a minimised preview comes back with the new pages
        setWindowState(windowState() & ~Qt::WindowMinimized);
    else if (!wasVisible) {
        resize(PagesWidth(), height());
        FitOnScreen(this);
    }
    show();
    raise();
    // For a hidden window show() raises showEvent, which calls FormShow; a visible one gets no
    // such event and is reset here.
    if (wasVisible)
        FormShow();
    SetScrollPos(0);
    // The view has just gone to the top, so slot 1 is the one to keep.
    TrimImages(1);
    Image->update();
    return r;
}

void TFormShowFileC::RebuildLinks()
{
    const TGeneratorState &S = GeneratorState();
    Links.clear();
    // Every target gets a link, even one with an empty record, so that Links[k].Index equals k;
    // ImageClick indexes the list by that number.
    for (size_t k = 0; k < S.LinkTargets.size(); ++k)
        Links.emplace_back(S, int(k));
}

// ---------------------------------------------------------------- page images

int TFormShowFileC::KeptImageCount() const
{
    int n = 0;
    for (const QImage &img : GeneratorState().PreviewImages)
        n += img.isNull() ? 0 : 1;
    return n;
}

void TFormShowFileC::TrimImages(int keepSlot)
{
    TGeneratorState &S = GeneratorState();
    // Drop the images farthest from the slot in view until the cap holds.
    while (KeptImageCount() > std::max(1, MaxKeptImages)) {
        int worst = -1, worstDistance = -1;
        for (int i = 0; i < int(S.PreviewImages.size()); ++i) {
            if (S.PreviewImages[size_t(i)].isNull() || i + 1 == keepSlot)
                continue;
            const int d = std::abs(i + 1 - keepSlot);
            if (d > worstDistance) {
                worst = i;
                worstDistance = d;
            }
        }
        if (worst < 0)
            break;
        // A null image marks the slot as missing, and SlotImage asks for it again when it is
        // painted.
        S.PreviewImages[size_t(worst)] = QImage();
    }
}

void TFormShowFileC::TrimImagesWhileDrawing()
{
    // The first slots (the view opens there) and the one being drawn stay.
    TGeneratorState &S = GeneratorState();
    const int n = int(S.PreviewImages.size());
    // With a cap of 16 and 20 slots so far, indexes 15 to 18 are emptied: slots 1 to 15 and slot
    // 20 remain, 16 images in all.
    for (int i = std::max(1, MaxKeptImages) - 1; i < n - 1; ++i)
        S.PreviewImages[size_t(i)] = QImage();
}

const QImage *TFormShowFileC::SlotImage(int slot)
{
    TGeneratorState &S = GeneratorState();
    // The pointer returned further down reaches into PreviewImages, so it holds just until that
    // list changes and should be used at once.
    if (Rebuilding_ || slot < 1 || slot > SlotCount())
        return nullptr;
    const QImage &img = S.PreviewImages[size_t(slot - 1)];
    if (img.isNull()) {
        // during a print or an export the slot stays empty; its end paints the window again
        if (!Busy_ && !RedrawQueued) {
            // The flag keeps repeated paints from queuing more timers. The drawing waits for the
            // event loop because it must not run inside paintEvent.
            RedrawQueued = true;
            QTimer::singleShot(0, this, [this] { RedrawMissing(); });
        }
        return nullptr;
    }
    return &img;
}

void TFormShowFileC::RedrawMissing()
{
    RedrawQueued = false;
    TGeneratorState &S = GeneratorState();
    // ShownPages is indexed by slot below, so the two lists must have the same length. After a
    // close both are empty and the loop has nothing to do.
    if (Busy_ || S.PageHeightPx <= 0 || S.ShownPages.size() != S.PreviewImages.size())
        return;
    const int top = ScrollPos(), bottom = top + ScrollBox1->viewport()->height();
    const int first = std::max(1, top / S.PageHeightPx + 1);
    const int last = std::min(SlotCount(), bottom / S.PageHeightPx + 1);
    bool drawn = false, listed = false;
    for (int slot = first; slot <= last; ++slot) {
        if (!S.PreviewImages[size_t(slot - 1)].isNull())
            continue;
        // The page alone, on a copy of the state: the preview's own lists stay as they are.
        const int page = S.ShownPages[size_t(slot - 1)];
        TGeneratorState copy = S;
        TQuietHost quiet;
        // An empty hook stands in during the drawing, so the window's usual message processing
        // does not run in the middle of it; the old one is put back below.
        TProcessMessagesHook saved = SetProcessMessagesHook([] {});
        // The Esc flag is saved and restored, so drawing a page leaves a stop request as it found
        // it.
        const bool esc = EscPressed();
        Busy_ = true;
        // The page number itself serves as the range text, so one page is asked for: "5" for page
        // 5.
        TGenerateResult r = DrawPreview(copy, IntToStr(page), DocumentParams(), quiet);
        Busy_ = false;
        SetEscPressed(esc);
        SetProcessMessagesHook(saved);
        // The image is looked up by page number, as the copy has its own slot order. A page that
        // failed leaves its slot empty.
        auto it = std::find(copy.ShownPages.begin(), copy.ShownPages.end(), page);
        if (r != TGenerateResult::Shown || it == copy.ShownPages.end())
            continue;
        S.PreviewImages[size_t(slot - 1)] = copy.PreviewImages[size_t(it - copy.ShownPages.begin())];
        drawn = true;
        // Once per slot: ListSlot appends zoom lines, and a second call after a dropped image is
        // redrawn would list them twice.
        if (size_t(slot) <= SlotListed_.size() && !SlotListed_[size_t(slot - 1)]) {
            ListSlot(copy, slot);
            listed = true;
        }
    }
    // The middle of the visible slots is kept, so images far from the view are the first to go.
    TrimImages((first + last) / 2);
    if (listed)
        RebuildLinks();
    // Painting again after a success alone matters: a page that cannot be drawn would otherwise
    // queue itself anew with each paint.
    if (drawn)
        Image->update();
}

void TFormShowFileC::ListSlot(const TGeneratorState &alone, int slot)
{
    // The page was drawn alone in the first slot: its links and zoom lines move down to its own.
    TGeneratorState &S = GeneratorState();
    // For slot 3 with pages of 800 pixels dy is 1600, so a link top of 120 becomes 1720.
    const int dy = (slot - 1) * S.PageHeightPx;
    // An empty coordinate stays empty instead of turning into the bare offset.
    auto moved = [dy](const AnsiString &y) { return y.empty() ? y : IntToStr(StrToIntDef(y, 0) + dy); };
    const size_t n = std::min(S.LinkRecs.size(), alone.LinkRecs.size());
    for (size_t k = 0; k < n; ++k) {
        // The same record at the same left and top means this drawing did not place the link, and
        // its position in the preview stays. The coordinate lists are read without a bounds check,
        // so they must be as long as LinkRecs.
        if (alone.LinkRecs[k] == S.LinkRecs[k] && alone.LinkLefts[k] == S.LinkLefts[k] &&
            alone.LinkTops[k] == S.LinkTops[k])
            continue; // not drawn on this page
        S.LinkLefts[k] = alone.LinkLefts[k];
        S.LinkRights[k] = alone.LinkRights[k];
        S.LinkTops[k] = moved(alone.LinkTops[k]);
        S.LinkBottoms[k] = moved(alone.LinkBottoms[k]);
        S.LinkRecs[k] = alone.LinkRecs[k];
    }
    // A negative top means the line was not drawn on this page; the value already known for it is
    // kept.
    for (size_t i = 0; i < std::min(alone.ScrLineTops.size(), S.ScrLineTops.size()); ++i)
        if (alone.ScrLineTops[i] >= 0)
            S.ScrLineTops[i] = alone.ScrLineTops[i] + dy;
    const size_t lines = std::min({alone.LineTops.size(), alone.LineBottoms.size(), alone.LineIndexes.size()});
    for (size_t k = 0; k < lines; ++k) {
        // Appended in the order in which slots are drawn, so these lists need not run from top to
        // bottom of the picture.
        S.LineTops.push_back(moved(alone.LineTops[k]));
        S.LineBottoms.push_back(moved(alone.LineBottoms[k]));
        S.LineIndexes.push_back(alone.LineIndexes[k]);
    }
    SlotListed_[size_t(slot - 1)] = true;
}

// ---------------------------------------------------------------- window events

void TFormShowFileC::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    FormShow();
}

void TFormShowFileC::FormShow()
{
    ScrollBox1->horizontalScrollBar()->setValue(0);
    SetStatus(4, "");
    // Signals are held back so that the text change does not run edNPageChange; the arrows are set
    // directly below.
    edNPage->blockSignals(true);
    edNPage->setText("1");
    edNPage->blockSignals(false);
    SetArrowImage(tbPrev, 6);
    SetArrowImage(tbNext, GeneratorState().PageCount > 1 ? 5 : 7);
}

void TFormShowFileC::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // Holds the width at that of the pages while the height stays free. The nested resize ends the
    // matter, since the width then agrees.
    if (const int w = PagesWidth(); w > 0 && width() != w)
        resize(w, height());
}

// The width the pages take, or the screen's width when it is narrower (the pages then scroll).
int TFormShowFileC::PagesWidth() const
{
    // 0 means that no document is laid out, and resizeEvent then leaves the width alone.
    const int pages = GeneratorState().PageWidthPx;
    if (pages <= 0)
        return 0;
    const int room = ClientRoom(this).width();
    // Pages 800 wide ask for 840; where the screen has room for 820 the result is 820.
    return room > 0 ? std::min(pages + 40, room) : pages + 40;
}

void TFormShowFileC::keyPressEvent(QKeyEvent *e)
{
    if (!FormKeyDown(e))
        QWidget::keyPressEvent(e);
}

// Reached from both keyPressEvent and the event filter. True means the key is used up and goes no
// further.
bool TFormShowFileC::FormKeyDown(QKeyEvent *e)
{
    const auto mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (e->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        // Esc does not close the window; it raises the flag that stops a running pass.
        SetEscPressed(true);
        return true;
    }
    if (mods == Qt::ControlModifier && e->key() == Qt::Key_Home) {
        SetScrollPos(0);
        return true;
    }
    if (mods == Qt::ControlModifier && e->key() == Qt::Key_End) {
        const TGeneratorState &S = GeneratorState();
        SetScrollPos(S.PageHeightPx * std::max(0, SlotCount() - 1));
        return true;
    }
    // FormKeyPress: of the typed characters only the digits pass.
    const QString t = e->text();
    // Character 8 is Backspace and is stopped like a letter. Keys without text, such as the
    // arrows, and combinations with Ctrl or Alt go through.
    if (t.size() == 1 && (t[0].isPrint() || t[0].unicode() == 8) && !(t[0] >= '0' && t[0] <= '9') &&
        !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        MessageBeep();
        return true;
    }
    return false;
}

bool TFormShowFileC::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent *>(e)))
        return true;
    if (watched == edNPage && e->type() == QEvent::MouseButtonDblClick) {
        edNPageDblClick();
        return true;
    }
    if (watched == ScrollBox1->viewport() && e->type() == QEvent::Wheel) {
        auto *w = static_cast<QWheelEvent *>(e);
        // A negative delta is a turn towards the user and moves the view 4 pixels further down, on
        // top of the box's own step.
        SetScrollPos(ScrollPos() + (w->angleDelta().y() < 0 ? 4 : -4));
        return false; // not handled: the box scrolls as well
    }
    return QWidget::eventFilter(watched, e);
}

// ---------------------------------------------------------------- tool buttons

void TFormShowFileC::tbParmClick()
{
    TFormSpecSetParams *f = GetFormSpecSetParams();
    f->SetShowMode(true);
    // The controls are filled from the parameters each time, so the window opens on their present
    // values.
    f->ModelToControls();
    if (ShowModalForm(*f) == mrOk) // "Обновить"
        RefreshFirstPages();
}

void TFormShowFileC::RefreshFirstPages()
{
    if (Busy_ || ShownLines.empty())
        return;
    // Generate assigns to ShownLines, so it is given a separate copy instead of a reference to the
    // member.
    const TStrings lines = ShownLines;
    // While this is set ChoosePages answers by itself, and the refresh does not open the page
    // dialog.
    RefreshPages = true;
    Generate(lines);
    RefreshPages = false;
}

void TFormShowFileC::tbPrintClick()
{
    if (Busy_) {
        MessageBeep();
        return;
    }
    TFormSpecSetParams *f = GetFormSpecSetParams();
    f->pcParams->setCurrentWidget(f->tsNumPagePrn);
    TSpecSetParams &P = DocumentParams();
    // Only Yes prints everything; No, or the box closed with Esc, leads to the page choice.
    const bool all = MessageDlg(Ansi("Хотите распечатать все страницы?"), TMsgDlgType::mtConfirmation, mbYes | mbNo) == mrYes;
    // The answer goes into the parameters first and then into the controls, so that the parameters
    // window agrees with what is printed.
    P.rgSelectSpan = all ? 0 : 1;
    P.edSpan.clear();
    f->ModelToControls();
    if (all)
        PrintChosenPages();
    else
        tbParmClick();
}

void TFormShowFileC::PrintChosenPages()
{
    if (Busy_) {
        MessageBeep();
        return;
    }
    sbMesg->clearMessage(); // an earlier print's report does not stand for this one
    AnsiString pdfFile;
    std::unique_ptr<TPrintJob> job = ChoosePrintJob(pdfFile);
    // Neither a job nor a file name: the user declined, or cancelled the file dialog.
    if (!job && pdfFile.empty())
        return;
    SetEscPressed(false); // an Esc pressed while nothing ran does not stop this print
    TRenderResult r = TRenderResult::Failed;
    if (job) {
        // The page images stay valid during a print, so the run is not marked as rebuilding them
        // and the window goes on showing its pages.
        RunBusy(false, [&] { r = PrintPages(GeneratorState(), DocumentParams(), *job, DocumentFileName); });
        return;
    }
    // No printer: the printed pages go to the PDF file through the export's lossless writer.
    RunBusy(false, [&] {
        AnsiString error;
        TPdfExportOptions options;
        options.OpenWhenDone = false;
        r = ExportPdf(GeneratorState(), DocumentParams(), RenderPageList(GeneratorState(), DocumentParams()), pdfFile,
                      *this, error, options);
    });
    // The program may have exited during the run, which clears FormShowFileC; the status bar is
    // then left alone.
    if (r == TRenderResult::Ok && FormShowFileC == this)
        sbMesg->showMessage(ToQString(Ansi("Страницы печати записаны в PDF-файл: ") + pdfFile));
}

std::unique_ptr<TPrintJob> TFormShowFileC::ChoosePrintJob(AnsiString &pdfFile)
{
    // Three outcomes for the caller: a job when there is a printer, null with pdfFile filled when
    // the pages go to a file, and null with pdfFile untouched when nothing is to be printed.
    if (std::unique_ptr<TPrintJob> job = MakeDefaultPrintJob())
        return job;
    // No printer: the pages may go to a PDF file the user names, never to one chosen silently.
    if (MessageDlg(Ansi("Принтер не установлен.\r\nЗаписать страницы печати в PDF-файл?"), TMsgDlgType::mtConfirmation,
                   mbYes | mbNo) != mrYes) {
        sbMesg->showMessage(ToQString(Ansi("Печать не выполнена: принтер не установлен")));
        return nullptr;
    }
    TFileDialogOptions o;
    o.Title = Ansi("Выбор PDF-файла для печати");
    o.Filter = PdfFileFilter();
    o.FileName = DefaultPrintPdfFileName(DocumentFileName);
    o.DefaultExt = "pdf";
    o.OwnOverwriteQuestion = true;
    std::optional<AnsiString> file = Dialogs().SaveFile(o);
    // Refusing to replace an existing file leaves pdfFile empty, the same as a cancelled dialog.
    if (file && !file->empty() && ConfirmFileReplace(*file))
        pdfFile = *file;
    return nullptr;
}

void TFormShowFileC::tbSaveClick(bool askFirst)
{
    if (Busy_) {
        MessageBeep();
        return;
    }
    TFormSpecSetParams *f = GetFormSpecSetParams();
    TSpecSetParams &P = DocumentParams();
    // Without the question the export goes straight to the file dialog with the parameters as they
    // stand.
    if (askFirst) {
        const int answer = MessageDlg(Ansi("Хотите создать PDF-файл для всех страниц?"), TMsgDlgType::mtConfirmation,
                                      mbYes | mbNo);
        if (answer == mrYes) {
            // The preview was laid out for a range, so the choice of all pages is refused before
            // any parameter changes.
            if (PreviewShowsRange()) {
                ShowMessage(Ansi("Создать PDF-файл для всех страниц нельзя,\r\nт.к. был задан диапазон страниц показа."));
                return;
            }
            P.rgSelectSpan = 0;
            P.edSpan.clear();
            if (!P.cbCrtPdf) {
                P.cbCrtPdf = true; // the box's click: range mode with an empty range
                P.rgSelectSpan = 1;
            }
            f->ModelToControls();
        } else if (answer == mrNo) {
            f->pcParams->setCurrentWidget(f->tsNumPagePrn);
            P.rgSelectSpan = 1;
            P.cbCrtPdf = true;
            // The range typed for the preview is offered as the starting range, empty if that
            // dialog was never opened. The export is not started here; the parameters window takes
            // over.
            P.edSpan = FormSelectDocShow ? FormSelectDocShow->edSpan->Text() : AnsiString();
            f->ModelToControls();
            tbParmClick();
            return;
        } else {
            return; // closed without an answer
        }
    }
    TFileDialogOptions o;
    o.Title = Ansi("Выбор файла для записи");
    o.Filter = PdfFileFilter();
    o.FileName = DocumentFileName.empty() ? AnsiString() : ChangeFileExt(DocumentFileName, ".pdf");
    o.DefaultExt = "pdf";
    o.OwnOverwriteQuestion = true;
    std::optional<AnsiString> file = Dialogs().SaveFile(o);
    if (!file || file->empty() || !ConfirmFileReplace(*file))
        return;
    RunBusy(false, [&] {
        AnsiString error;
        // The page list is worked out inside the run, so warnings raised by it are gathered with
        // those of the export.
        ExportPdf(GeneratorState(), P, ExportPageList(GeneratorState(), P), *file, *this, error);
    });
}

void TFormShowFileC::tbHelpClick()
{
    if (PreviewMainHooks().ShowHtmlFile)
        PreviewMainHooks().ShowHtmlFile(InFilesFolder() + "_spsparm.htm");
}

// ---------------------------------------------------------------- page navigation

int TFormShowFileC::PageBoxNumber() const { return StrToIntDef(FromQString(edNPage->text()), 0); }

void TFormShowFileC::tbPrevClick()
{
    // The buttons change the number in the box and the arrows; the view itself moves on a double
    // click in the box.
    const int n = PageBoxNumber();
    if (n > 1) {
        edNPage->setText(QString::number(n - 1));
        SetArrowImage(tbPrev, n - 1 == 1 ? 6 : 4);
        SetArrowImage(tbNext, 5);
    }
}

void TFormShowFileC::tbNextClick()
{
    const int n = PageBoxNumber();
    const int count = GeneratorState().PageCount;
    if (n < count) {
        edNPage->setText(QString::number(n + 1));
        // From page 2 of 3 the box goes to 3 and the next arrow takes its end-of-range look.
        SetArrowImage(tbNext, n + 1 == count ? 7 : 5);
        SetArrowImage(tbPrev, 4);
    }
}

void TFormShowFileC::edNPageChange()
{
    // An empty box waits for a number; a number out of range is clamped; the arrows follow it.
    const AnsiString text = FromQString(edNPage->text());
    if (text.empty() || !IsDigits(text))
        return;
    // At least 1, so that std::clamp has a valid range even when no document is laid out.
    const int count = std::max(1, GeneratorState().PageCount);
    const int n = StrToIntDef(text, 0);
    const int clamped = std::clamp(n, 1, count);
    if (clamped != n || (text.size() > 1 && text[0] == '0')) {
        // Setting the text calls this handler again with the corrected number, and that call sets
        // the arrows. In a document of 12 pages 25 becomes 12, 0 becomes 1 and 007 becomes 7.
        edNPage->setText(QString::number(clamped));
        return;
    }
    SetArrowImage(tbPrev, n > 1 ? 4 : 6);
    SetArrowImage(tbNext, n < count ? 5 : 7);
}

void TFormShowFileC::edNPageDblClick()
{
    const TGeneratorState &S = GeneratorState();
    const int n = PageBoxNumber();
    if (n < 1 || n > S.PageCount)
        return;
    // The slot that shows the page (with a range shown, the first shown page from n on).
    int slot = SlotOfPage(S, n);
    if (slot == 0) {
        // With pages 3, 7, 8 and 9 shown, page 5 leads to page 7 in slot 2. The search relies on
        // ShownPages being in ascending order.
        auto it = std::lower_bound(S.ShownPages.begin(), S.ShownPages.end(), n);
        if (it == S.ShownPages.end())
            return;
        slot = int(it - S.ShownPages.begin()) + 1;
    }
    // The same formula as a page-number link in TLink::Click; the two have to stay alike to land
    // on the same spot.
    SetScrollPos((S.PagePitchPx - 3) * (slot - 1));
}

// ---------------------------------------------------------------- mouse over the picture

void TFormShowFileC::ImageDblClick() { ImageDblClicked = true; }

void TFormShowFileC::ImageMouseDown(Qt::MouseButton button, int x, int y)
{
    LinkPressed = false;
    if (ImageDblClicked) {
        // Taken down before the zoom opens, and also when work is running, so the next press
        // counts as an ordinary one.
        ImageDblClicked = false;
        ClickedY = y;
        if (Busy_)
            return;
        TFormSpecSetScaleRect *zoom = GetFormSpecSetScaleRect();
        zoom->ClickedY = y;
        ShowModalForm(*zoom);
        return;
    }
    if (button == Qt::LeftButton)
        MarkLinksAt(x, y, true);
}

void TFormShowFileC::MarkLinksAt(int x, int y, bool pressed)
{
    const TGeneratorState &S = GeneratorState();
    // Every link that holds the point; empty records are skipped, not the end of the walk.
    for (TLink &link : Links) {
        // CurLinkIndex ends on the last link walked over, CurLink on the last one hit, so where
        // links overlap the later one is followed.
        CurLinkIndex = link.Index;
        if (!link.Contains(x, y))
            continue;
        link.Reload(S);
        // A release does not take the mark down; that happens at the next press or when the lists
        // are cleared.
        LinkPressed = LinkPressed || pressed;
        CurLink = link.Index;
        link.CurrentColor = pressed ? link.PressedColor : link.ReleasedColor;
        // One more in each direction because the right and bottom edges belong to the link.
        Image->update(link.Rect.Left, link.Rect.Top, link.Rect.Width() + 1, link.Rect.Height() + 1);
    }
}

void TFormShowFileC::ImageClick()
{
    if (!LinkPressed || CurLink < 0 || CurLink >= int(Links.size()))
        return;
    const TLink link = Links[size_t(CurLink)]; // a copy: drawing a page rebuilds the list
    int page = 0;
    int pos = link.Click(GeneratorState(), &page);
    // Also the way out for web and mail targets: Click has already dealt with them and there is
    // nothing to scroll.
    if (pos < 0)
        return;
    // The scroll comes first because RedrawMissing draws just the slots in view.
    SetScrollPos(pos);
    // A page not drawn yet is drawn now, so that the jump lands on its line as drawn.
    if (const int slot = SlotOfPage(GeneratorState(), page);
        slot > 0 && size_t(slot) <= GeneratorState().PreviewImages.size() &&
        GeneratorState().PreviewImages[size_t(slot - 1)].isNull()) {
        RedrawMissing();
        // Drawing the page has filled in the screen positions of its lines, so asking again can
        // give the line's true place instead of the scaled estimate.
        pos = link.Click(GeneratorState());
        if (pos >= 0)
            SetScrollPos(pos);
    }
    edNPage->setText(QString::number(page)); // the page box follows the jump
}

void TFormShowFileC::ImageMouseUp(Qt::MouseButton button, int x, int y)
{
    if (Links.empty()) {
        CurLinkIndex = -1;
        return;
    }
    if (button == Qt::LeftButton)
        MarkLinksAt(x, y, false);
}

void TFormShowFileC::ImageMouseMove(int x, int y)
{
    bool over = false;
    for (const TLink &link : Links)
        over = over || link.Contains(x, y);
    // The cursor is worked out anew at each move, as links are painted areas and not widgets with
    // cursors of their own.
    Image->setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// ---------------------------------------------------------------- host

void TFormShowFileC::SetStatus(int panel, const AnsiString &text)
{
    if (PreviewMainHooks().Status)
        PreviewMainHooks().Status(panel, text);
    // While the pages are drawn, images far behind the page in hand are let go.
    if (panel == 3 && Rebuilding_ && !text.empty())
        TrimImagesWhileDrawing();
}

bool TFormShowFileC::SetPreviewStatus(const AnsiString &text)
{
    // Written also while hidden: the window shows it when the pass has ended.
    sbMesg->showMessage(ToQString(text));
    // Tells the caller whether the text can be seen at the moment.
    return isVisible();
}

void TFormShowFileC::Gauge(int which, int position, int maximum, bool visible)
{
    if (PreviewMainHooks().Gauge)
        PreviewMainHooks().Gauge(which, position, maximum, visible);
}

std::optional<AnsiString> TFormShowFileC::ChoosePages(int pageCount)
{
    // A refresh asks nothing: more than three pages give "1-3", fewer give the empty range, which
    // stands for all.
    if (RefreshPages)
        return pageCount > 3 ? AnsiString("1-3") : AnsiString();
    return SelectDocShowPages(pageCount);
}

// ---------------------------------------------------------------- closing

void TFormShowFileC::FreeLinkLists()
{
    TGeneratorState &S = GeneratorState();
    Links.clear();
    CurLink = CurLinkIndex = -1;
    LinkPressed = false;
    // These lists are tied together by index, so they are emptied in one go along with the links
    // built from them.
    for (TStrings *l : {&S.BookmarkRecs, &S.LinkTargets, &S.LinkLefts, &S.LinkRights, &S.LinkTops, &S.LinkBottoms,
                        &S.LinkRecs})
        l->clear();
    S.PreviewImages.clear();
    S.ShownPages.clear();
    SlotListed_.clear();
    Image->resize(1, 1);
}

void TFormShowFileC::CloseWith(int result)
{
    PendingResult = result;
    QCloseEvent e;
    // The handler is called directly with an event of its own, and the reason for closing reaches
    // it through PendingResult. Qt does not hide the window for such an event, so that is done
    // below.
    closeEvent(&e);
    if (e.isAccepted() && isVisible() && FormShowFileC == this)
        hide();
    // A refused close keeps its result, which FinishRun passes on when the running work has ended.
    if (e.isAccepted())
        PendingResult = 0;
}

void TFormShowFileC::closeEvent(QCloseEvent *e)
{
    if (PendingResult == int(TExitResult::KeepOpen)) {
        e->ignore();
        return;
    }
    if (Busy_) {
        // A pass, a print or an export is using the lists: stop it (the user agreeing, unless
        // the program is exiting) and close when it has ended.
        e->ignore();
        // A stop is already under way; a further close must not ask the user again.
        if (CloseRequested)
            return;
        if (PendingResult != int(TExitResult::ApplicationExiting) &&
            MessageDlg(Ansi("Идет печать или создание PDF-файла.\r\nПрервать работу и закрыть окно?"),
                       TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes)
            return;
        CloseRequested = true;
        CloseStoppedWork = PendingResult != int(TExitResult::ApplicationExiting);
        // The same flag as the Esc key, so the work ends in its usual way and FinishRun closes the
        // window after it.
        SetEscPressed(true);
        return;
    }
    e->accept();
    FreeLinkLists();
    if (PreviewMainHooks().Status)
        PreviewMainHooks().Status(4, "");
    if (PreviewMainHooks().Closed)
        PreviewMainHooks().Closed();
    if (PendingResult == int(TExitResult::ApplicationExiting)) {
        // At exit the shared state and the page dialog go too; neither has another owner that
        // would clear it here.
        GeneratorState().Reset();
        if (FormSelectDocShow) {
            delete FormSelectDocShow;
            FormSelectDocShow = nullptr;
        }
        // Cleared at once, so that code still running in this window's methods can tell from the
        // pointer that it is closed.
        FormShowFileC = nullptr;
        hide();
        // Deletion waits for the event loop because this may have been called from FinishRun,
        // whose callers still use the object.
        deleteLater();
    }
}

TFormShowFileC *GetFormShowFileC()
{
    // Made without a parent on first use; an ordinary close hides it for the next document, and
    // closeEvent deletes it at exit.
    if (!FormShowFileC)
        FormShowFileC = new TFormShowFileC();
    return FormShowFileC;
}

TGenerateResult ShowDocument(const TStrings &lines, const AnsiString &fileName)
{
    GetFormSpecSetParams();
    TFormShowFileC *f = GetFormShowFileC();
    if (f->Busy()) {
        MessageBeep(); // a pass or an export runs: its abort flag stays as it is
        return TGenerateResult::Failed;
    }
    // An Esc left over from earlier must not stop the new document, so the flag is cleared, but
    // not before the busy check.
    SetEscPressed(false);
    // Set before the layout because the file names suggested for printing and export are derived
    // from it.
    f->DocumentFileName = fileName;
    return f->Generate(lines);
}

void CloseGeneratorWindows(int result)
{
    // Windows that do not exist are passed over, never created just to be closed. Each one decides
    // in its own CloseWith what the result means for it.
    if (FormSpecSetScaleRect)
        FormSpecSetScaleRect->CloseWith(result);
    if (FormShowFileC)
        FormShowFileC->CloseWith(result);
    if (FormSpecSetParams)
        FormSpecSetParams->CloseWith(result);
}

// The editor control's window.
#include "editor/UnitSyntaxMemoView.h"

#include "platform/Clipboard.h"
#include "platform/FontFactory.h"
#include "platform/QtCanvas.h"

#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolTip>

// Connects the editor core in TZevCustomSyntaxMemo to Qt. Qt key, input-method, mouse and wheel
// events are translated and handed to the core's handlers, while the overrides here do what the
// core asks of the window: painting, scroll bars, caret, cursor, hint. Painting is deferred: dirty
// rows request an update, the paint event has them drawn through FRow into FBacking, and the
// exposed part goes to the viewport with the caret on top. FSyncingBars and FInPaint mark work the
// control does itself, so that it is not mistaken for scrolling by the user or answered with caret
// updates.
const char *const SyntaxMemoSectionsFormat = "Velloran Syntax Memo Sections";

// ---- Clipboard ----------------------------------------------------------------------------

void TZevPlatformClipboard::SetText(const AnsiString &Text, const AnsiString *SectionsText)
{
    std::vector<TClipboardFormat> formats;
    // A null SectionsText leaves the private format out, so the clipboard then carries plain text
    // alone. With "ab" three bytes are stored, and GetSectionsText cuts at the zero to give back
    // "ab".
    if (SectionsText)  // zero-terminated single-byte text
        formats.push_back({SyntaxMemoSectionsFormat, *SectionsText + '\0'});
    SetClipboardText(Text, formats);
}

bool TZevPlatformClipboard::HasSectionsText() const
{
    return ClipboardHasFormat(SyntaxMemoSectionsFormat);
}

AnsiString TZevPlatformClipboard::GetSectionsText() const
{
    // A missing format reads as an empty string, the same as empty sections; HasSectionsText tells
    // the two apart.
    std::string s = GetClipboardFormat(SyntaxMemoSectionsFormat).value_or(std::string());
    const size_t z = s.find('\0');
    return z == std::string::npos ? s : s.substr(0, z);
}

bool TZevPlatformClipboard::HasText() const
{
    return ClipboardHasText();
}

AnsiString TZevPlatformClipboard::GetText() const
{
    return GetClipboardText();
}

// ---- Window -------------------------------------------------------------------------------

TZevSyntaxMemo::TZevSyntaxMemo(QWidget *Parent) : QAbstractScrollArea(Parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::StyledPanel);  // the client edge
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Qt no longer clears the background, so paintEvent has to cover the whole exposed area
    // itself; copying from FBacking does that.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events would arrive only while a button is held.
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setAttribute(Qt::WA_InputMethodEnabled);
    // The core receives the address of a member, which the destructor has to take back.
    SetClipboard(&FClipboard);
    Font.Name = "Courier New";
    Font.PixelsPerInch = 96;
    Font.SetSize(10);
    Font.Style = 0;
    Font.Color = clBlack;
    // Measures the font set just above, so it has to follow those assignments.
    RecalcMetrics();
    FBlink.setInterval(530);
    // The timer flips only the blink phase, FCaretOn. Whether there is a caret at all is
    // FCaretShown, and paintEvent needs both to be true.
    connect(&FBlink, &QTimer::timeout, this, [this] {
        FCaretOn = !FCaretOn;
        UpdateCaretRect();
    });
    resize(185, 89);
}

TZevSyntaxMemo::~TZevSyntaxMemo()
{
    // Members are destroyed before the base classes, so the core would otherwise hold a dangling
    // clipboard pointer during its own destruction.
    SetClipboard(nullptr);
}

void TZevSyntaxMemo::SetFont(const TFont &F)
{
    Font = F;
    RecalcMetrics();
}

// Measures each of the 256 single-byte characters in the regular and the bold face, since bold
// glyphs may differ in width. Must run after every change to Font, as SetFont does, or rows and
// columns keep the old geometry.
void TZevSyntaxMemo::RecalcMetrics()
{
    TFontFactory &ff = TFontFactory::Instance();
    TFont bold = Font;
    bold.Style = TFontStyles(bold.Style | fsBold);
    TScaledFont &regular = ff.Get(Font);
    TScaledFont &heavy = ff.Get(bold);
    std::array<int, 256> w{}, wb{};
    for (int c = 0; c < 256; ++c) {
        const std::string ch(1, char(c));
        w[size_t(c)] = regular.WidthAnsi(ch);
        wb[size_t(c)] = heavy.WidthAnsi(ch);
    }
    // A negative Height is already the size in pixels; otherwise the font factory's em size is
    // negated to the same form. A height of -13 gives rows of 3 + 13 = 16 pixels.
    const int height = Font.Height < 0 ? Font.Height : -ff.EmPixels(Font);
    SetMetrics(3 - height, w, wb);
    SetClientSize(viewport()->width(), viewport()->height());
    InvalidateAll();
    PaintDirtyRows();
    UpdateScrollBars();
}

void TZevSyntaxMemo::PaintRow(int Row, int Line)
{
    // With no backing image of the right size the row is skipped. It is not lost: paintEvent makes
    // a new image and invalidates all rows before painting.
    if (FBacking.size() != viewport()->size() || FBacking.isNull())
        return;
    const TRect r = GetRect(Row, 0);
    if (r.Height() <= 0)
        return;
    // The row buffer is kept from row to row and reallocated when its size no longer fits.
    if (FRow.width() != ClientWidth || FRow.height() != RowHeight)
        FRow = QImage(std::max(ClientWidth, 1), RowHeight, QImage::Format_RGB32);
    {
        // The inner scope ends the canvas before FRow is read as a source below.
        TQtCanvas c(&FRow);
        PaintRowTo(c, Row, Line);
    }
    QPainter p(&FBacking);
    // The row is painted at full height and cropped to r here, so a row cut off by the window edge
    // shows just its visible part.
    p.drawImage(QPoint(0, r.Top), FRow, QRect(0, 0, r.Width(), r.Height()));
}

// Requests one band from the first to the last dirty row, clean rows between them included. With
// 16-pixel rows, dirty rows 2 and 5 give y = 32 and height 64. The dirty marks stay set for the
// paint event to use.
bool TZevSyntaxMemo::RequestRowsPaint()
{
    // Rows are painted in the next paint event, so that several changes between two frames
    // cost one painting.
    int first = -1, last = -1;
    for (int r = 0; r < int(DirtyRows.size()); ++r)
        if (DirtyRows[size_t(r)]) {
            if (first < 0)
                first = r;
            last = r;
        }
    if (first >= 0)
        viewport()->update(0, first * RowHeight, viewport()->width(), (last - first + 1) * RowHeight);
    return true;
}

void TZevSyntaxMemo::paintEvent(QPaintEvent *E)
{
    if (FBacking.size() != viewport()->size()) {
        FBacking = QImage(viewport()->size(), QImage::Format_RGB32);
        FBacking.fill(Qt::white);
        // The new image is blank, so rows painted earlier have to be drawn again.
        InvalidateAll();
    }
    FInPaint = true;  // the caret is drawn below, not hidden and shown around the rows
    PaintDirtyRowsNow();
    FInPaint = false;
    QPainter p(viewport());
    p.drawImage(E->rect(), FBacking, E->rect());
    // The caret goes on the viewport and not into FBacking, so erasing it takes a copy from the
    // image and no row has to be repainted.
    if (FCaretShown && FCaretOn) {
        const TPoint c = CaretPixel();
        p.fillRect(QRect(c.x, c.y, 1, RowHeight), Qt::black);
    }
}

void TZevSyntaxMemo::resizeEvent(QResizeEvent *E)
{
    QAbstractScrollArea::resizeEvent(E);
    SetClientSize(viewport()->width(), viewport()->height());
    // At least 1 by 1, so the image is not null even for an empty viewport; the sizes then differ
    // and PaintRow returns early.
    FBacking = QImage(viewport()->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    FBacking.fill(Qt::white);
    InvalidateAll();
    viewport()->update();
    UpdateScrollBars();
}

TPoint TZevSyntaxMemo::CaretPixel() const
{
    const TPoint c = Range->Caret;
    // Caret.x is a column and Caret.y a line. The column becomes a text pixel and the line a
    // screen row, which is negative when the line is not on screen.
    return PositionToPoint(PixelOfColumn(c.x, c.y), RowOnScreen(c.y));
}

void TZevSyntaxMemo::UpdateCaretRect()
{
    const TPoint c = CaretPixel();
    // One pixel of margin on each side of the one-pixel caret: at x = 40, pixels 39 to 41 are
    // refreshed.
    viewport()->update(c.x - 1, c.y, 3, RowHeight);
}

// Refreshes the place where Range->Caret is now, so it has to be called before the caret moves;
// otherwise the old mark stays until something else repaints that spot.
void TZevSyntaxMemo::HideCaret()
{
    if (FInPaint)
        return;
    if (FCaretShown) {
        FCaretShown = false;
        UpdateCaretRect();
    }
}

void TZevSyntaxMemo::ShowCaret()
{
    if (FInPaint)
        return;
    // The caret needs focus, no update in progress, a valid line and a row on screen. On failure
    // FCaretShown is left as it was.
    if (!FFocused || Lines->Updating() || !Lines->IsValidLine(Range->Caret.y) || RowOnScreen(Range->Caret.y) < 0)
        return;
    FCaretShown = true;
    FCaretOn = true;
    if (FBlink.isActive())
        FBlink.start();  // restart the blink so the caret stays visible while typing
    UpdateCaretRect();
}

void TZevSyntaxMemo::focusInEvent(QFocusEvent *E)
{
    // Set before ShowCaret, which returns early without focus; the timer is started first as well,
    // so ShowCaret finds it active.
    FFocused = true;
    FBlink.start();
    ShowCaret();
    QAbstractScrollArea::focusInEvent(E);
}

void TZevSyntaxMemo::focusOutEvent(QFocusEvent *E)
{
    FFocused = false;
    FBlink.stop();
    HideCaret();
    if (WordInfoMode)  // its Ctrl key-up goes to the widget that has the focus now
        KeyUp(VK_CONTROL, 0);
    QAbstractScrollArea::focusOutEvent(E);
}

void TZevSyntaxMemo::UpdateScrollBars()
{
    if (Lines->Updating())
        return;
    // setRange and setValue can each change a bar's value, and Qt then calls scrollContentsBy. The
    // flag keeps that from being taken for the user's scrolling, including when setRange clamps an
    // old value before the right one is set.
    FSyncingBars = true;
    QScrollBar *v = verticalScrollBar(), *h = horizontalScrollBar();
    const int vmax = VertMax();
    v->setRange(0, vmax);
    v->setEnabled(vmax >= 1);
    v->setSingleStep(1);
    // A page is two rows short of the window, so some lines stay in view: 20 rows give a step of
    // 18. Tiny windows still step by 1.
    v->setPageStep(std::max(RowsPerPage() - 2, 1));
    // The vertical bar counts visible lines, not text lines, and VisibleOfLine and LineOfVisible
    // convert between them. The horizontal bar counts pixels.
    v->setValue(std::max(VisibleOfLine(TopLine), 0));
    const int hmax = HorzMax();
    h->setRange(0, hmax);
    h->setEnabled(hmax > 0);
    h->setSingleStep(1);
    h->setPageStep(32);
    h->setValue(LeftPixel);
    FSyncingBars = false;
}

// The deltas are ignored and no pixels are shifted. The new position is read from the bars, and
// ScrollTo is called only for a bar that differs from the current view.
void TZevSyntaxMemo::scrollContentsBy(int, int)
{
    if (FSyncingBars)
        return;
    const int h = horizontalScrollBar()->value();
    const int top = LineOfVisible(verticalScrollBar()->value());
    if (h != LeftPixel)
        ScrollBarChange(1);
    if (top >= 0 && top != TopLine)
        ScrollBarChange(0);
}

void TZevSyntaxMemo::ScrollBarChange(int Which)
{
    if (Which == 0)
        ScrollTo(LeftPixel, LineOfVisible(verticalScrollBar()->value()));
    else if (Which == 1)
        ScrollTo(horizontalScrollBar()->value(), TopLine);
    else if (verticalScrollBar()->value() != 0)
        ScrollTo(LeftPixel, LineOfVisible(verticalScrollBar()->value() + 1));
    ShowCaret();
}

void TZevSyntaxMemo::SetCursorKind(TZevCursor C)
{
    // Indexed by the TZevCursor value, so the order here must match that enum.
    static const Qt::CursorShape shapes[] = {Qt::IBeamCursor, Qt::ArrowCursor, Qt::PointingHandCursor, Qt::SizeAllCursor};
    viewport()->setCursor(shapes[C]);
}

void TZevSyntaxMemo::ShowHint(bool Show)
{
    if (Show && !Hint.empty())
        QToolTip::showText(QCursor::pos(), ToQString(Hint), this);
    else
        QToolTip::hideText();
}

// Climbs from page to stack to tab widget and does nothing if a step is missing. The control has
// to be a direct child of the page, or the page is not found.
void TZevSyntaxMemo::SetTabCaption(const AnsiString &Caption)
{
    // the tab sheet holding the control: a page of a tab widget's stack
    QWidget *page = parentWidget();
    if (!page || !page->parentWidget())
        return;
    auto *stack = qobject_cast<QStackedWidget *>(page->parentWidget());
    auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
    if (tabs && tabs->indexOf(page) >= 0)
        tabs->setTabText(tabs->indexOf(page), ToQStringRaw(Caption));
}

TShiftState TZevSyntaxMemo::ShiftOf(Qt::KeyboardModifiers M, Qt::MouseButtons B)
{
    TShiftState s = 0;
    if (M & Qt::ShiftModifier)
        s |= ssShift;
    if (M & Qt::ControlModifier)
        s |= ssCtrl;
    if (M & Qt::AltModifier)
        s |= ssAlt;
    if (B & Qt::LeftButton)
        s |= ssLeft;
    if (B & Qt::RightButton)
        s |= ssRight;
    if (B & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

// Tries the named keys first, then digits and letters, then the symbols of the digit row, and the
// scan code last, so a layout that yields a known key is not overridden by the key's position.
uint16_t TZevSyntaxMemo::KeyCodeOf(const QKeyEvent *E)
{
    const int k = E->key();
    const bool keypad = E->modifiers() & Qt::KeypadModifier;
    switch (k) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_F5: return VK_F5;
    case Qt::Key_F6: return VK_F6;
    case Qt::Key_Plus: return keypad ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Minus: return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
    // Plus and equal share a code, as do minus and underscore, so these keys act alike with or
    // without Shift.
    case Qt::Key_Equal: return VK_OEM_PLUS;
    case Qt::Key_Underscore: return VK_OEM_MINUS;
    default: break;
    }
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return uint16_t(keypad ? VK_NUMPAD0 + (k - Qt::Key_0) : '0' + (k - Qt::Key_0));
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return uint16_t('A' + (k - Qt::Key_A));
    // Shift+digit on the digit row gives its symbol; the key is still the digit.
    static const char shifted[] = ")!@#$%^&*(";
    for (int d = 0; d < 10; ++d)
        if (k == shifted[d])
            return uint16_t('0' + d);
    // Another layout (Russian): the physical key decides, by its scan code on X11.
    const quint32 sc = E->nativeScanCode();
    // Codes 10 to 18 are the digits 1 to 9 and 19 is 0, so 12 gives '3'.
    if (sc >= 10 && sc <= 19)
        return uint16_t(sc == 19 ? '0' : '1' + (sc - 10));
    static const struct {
        quint32 Code;
        char Letter;
    } letters[] = {{54, 'C'}, {55, 'V'}, {53, 'X'}, {52, 'Z'}};
    for (const auto &l : letters)
        if (sc == l.Code)
            return uint16_t(l.Letter);
    // No key code, yet the key may still type: keyPressEvent passes its text on.
    return 0;
}

bool TZevSyntaxMemo::IsOwnShortcut(const QKeyEvent *E)
{
    if (E->key() == Qt::Key_Tab || E->matches(QKeySequence::Copy) || E->matches(QKeySequence::Paste) ||
        E->matches(QKeySequence::Cut) || E->matches(QKeySequence::Undo))
        return true;
    const uint16_t key = KeyCodeOf(E);
    if (key == 0)
        return false;
    // moving and editing keys, the section keys
    if (key < '0' || key == VK_F5 || key == VK_F6 || key == VK_ADD || key == VK_SUBTRACT)
        return true;
    // Shift is left out of the mask, so a shifted letter still counts as typing.
    const Qt::KeyboardModifiers mods = E->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods == Qt::NoModifier)
        return true;  // typing
    if (mods != Qt::ControlModifier)
        return false;  // Alt (menus) and the window's Ctrl+Alt commands
    // Ctrl: the bookmark digits, the clipboard letters and the section keys; every other
    // Ctrl+letter is the window's
    return (key >= '0' && key <= '9') || (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) || key == 'C' || key == 'V' ||
           key == 'X' || key == 'Z' || key == VK_OEM_PLUS || key == VK_OEM_MINUS;
}

bool TZevSyntaxMemo::event(QEvent *E)
{
    // Tab and the control's own keys belong to it, not to the window's focus chain or actions;
    // the window keeps its other shortcuts (Ctrl+S, Ctrl+F, Alt+letter, ...).
    if (E->type() == QEvent::ShortcutOverride && IsOwnShortcut(static_cast<QKeyEvent *>(E))) {
        // Accepting the override makes Qt send the key as an ordinary key press instead of
        // triggering a shortcut.
        E->accept();
        return true;
    }
    return QAbstractScrollArea::event(E);
}

void TZevSyntaxMemo::keyPressEvent(QKeyEvent *E)
{
    uint16_t key = KeyCodeOf(E);
    TShiftState shift = ShiftOf(E->modifiers());
    // Whatever keys the platform uses for these commands are turned into Ctrl+C, V, X or Z. The
    // Insert and Delete variants keep their own key and shift state.
    if (E->matches(QKeySequence::Copy) && key != VK_INSERT)
        key = 'C', shift = ssCtrl;
    else if (E->matches(QKeySequence::Paste) && key != VK_INSERT)
        key = 'V', shift = ssCtrl;
    else if (E->matches(QKeySequence::Cut) && key != VK_DELETE)
        key = 'X', shift = ssCtrl;
    else if (E->matches(QKeySequence::Undo))
        key = 'Z', shift = ssCtrl;
    if (key != 0)
        KeyDown(key, shift);
    const QString text = E->text();
    // Keys such as Backspace and Enter carry text of their own, which must not be typed after
    // KeyDown has handled them. A key code of 0 is no command, so Cyrillic letters and the space
    // are typed.
    const bool command = (E->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) ||
                         (key != 0 && key < '0') || key == VK_F5 || key == VK_F6;
    if (!command)
        TypeText(text);
    PaintDirtyRows();
    E->accept();
}

void TZevSyntaxMemo::TypeText(const QString &Text)
{
    for (QChar ch : Text) {
        // The core takes single bytes of code page 1251: U+0410 arrives as 192. Results below 32,
        // control characters among them, are dropped.
        const int b = UnicodeToCp1251(ch.unicode());
        if (b >= 32)
            KeyPress(char(b));
    }
}

void TZevSyntaxMemo::inputMethodEvent(QInputMethodEvent *E)
{
    // Only committed text is taken; text still being composed is not shown.
    TypeText(E->commitString());
    PaintDirtyRows();
    E->accept();
}

void TZevSyntaxMemo::keyReleaseEvent(QKeyEvent *E)
{
    KeyUp(KeyCodeOf(E), ShiftOf(E->modifiers()));
    E->accept();
}

static TMouseButton ButtonOf(Qt::MouseButton B)
{
    return B == Qt::MiddleButton ? mbMiddle : B == Qt::RightButton ? mbRight : mbLeft;
}

void TZevSyntaxMemo::mousePressEvent(QMouseEvent *E)
{
    const QPoint p = E->position().toPoint();
    // On a press buttons() already includes the button going down, while on a release it no longer
    // includes the one let go, so MouseDown and MouseUp see different shift states.
    MouseDown(ButtonOf(E->button()), ShiftOf(E->modifiers(), E->buttons()), p.x(), p.y());
    ShowCaret();
}

void TZevSyntaxMemo::mouseMoveEvent(QMouseEvent *E)
{
    const QPoint p = E->position().toPoint();
    MouseMove(ShiftOf(E->modifiers(), E->buttons()), p.x(), p.y());
}

void TZevSyntaxMemo::mouseReleaseEvent(QMouseEvent *E)
{
    const QPoint p = E->position().toPoint();
    MouseUp(ButtonOf(E->button()), ShiftOf(E->modifiers(), E->buttons()), p.x(), p.y());
}

// Qt sends this in place of the second press, so MouseDown is not called for that click.
void TZevSyntaxMemo::mouseDoubleClickEvent(QMouseEvent *E)
{
    if (E->button() != Qt::LeftButton)
        return;
    const QPoint p = E->position().toPoint();
    DblClick(p.x(), p.y());
}

void TZevSyntaxMemo::wheelEvent(QWheelEvent *E)
{
    const TShiftState s = ShiftOf(E->modifiers());
    // A wheel event with horizontal movement alone still counts.
    const int delta = E->angleDelta().y() != 0 ? E->angleDelta().y() : E->angleDelta().x();
    // Fine-grained devices send fractions of a 120-unit notch, so the rest is carried over. Three
    // events of 50 make 150: one step of 120 is sent and 30 remains. Turning back first uses up
    // the remainder.
    FWheelRest += delta;
    while (FWheelRest >= 120 || FWheelRest <= -120) {
        const int d = FWheelRest > 0 ? 120 : -120;
        MouseWheel(s, d);
        FWheelRest -= d;
    }
    E->accept();
}

void TZevSyntaxMemo::contextMenuEvent(QContextMenuEvent *E)
{
    // unhandled, the request goes on to the window around the control (its pop-up menu)
    if (ContextPopup(E->pos().x(), E->pos().y()))
        E->accept();
    else
        E->ignore();
}

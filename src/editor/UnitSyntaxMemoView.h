// The editor control's window: a custom-painted scroll area that draws rows one at a time into
// a row buffer (glyphs at exactly the columns the geometry computes), keeps them in a backing
// image and translates Qt's keyboard, mouse and wheel events for TZevCustomSyntaxMemo.
#pragma once

#include "editor/UnitSyntaxMemo.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QTimer>

// Name of the private clipboard format of text with section markers.
extern const char *const SyntaxMemoSectionsFormat;

// The platform clipboard as the editor uses it.
class TZevPlatformClipboard : public TZevClipboard {
public:
    void SetText(const AnsiString &Text, const AnsiString *SectionsText) override;
    bool HasSectionsText() const override;
    AnsiString GetSectionsText() const override;
    bool HasText() const override;
    AnsiString GetText() const override;
};

class TZevSyntaxMemo : public QAbstractScrollArea, public TZevCustomSyntaxMemo {
    Q_OBJECT
public:
    explicit TZevSyntaxMemo(QWidget *Parent = nullptr);
    ~TZevSyntaxMemo() override;

    // Font of the text; measuring it fills the width tables and the row height.
    void SetFont(const TFont &F);
    void RecalcMetrics();
    void ScrollBarChange(int Which);  // 0 vertical, 1 horizontal, -1 none (search)

    // What the window shows, with every pending row painted (tests read pixels of it).
    const QImage &Backing()
    {
        PaintDirtyRowsNow();
        return FBacking;
    }
    bool CaretShown() const { return FCaretShown; }
    TPoint CaretPixel() const;

    bool HasParent() const override { return true; }
    void PaintRow(int Row, int Line) override;
    bool RequestRowsPaint() override;
    void UpdateScrollBars() override;
    void HideCaret() override;
    void ShowCaret() override;
    void SetCursorKind(TZevCursor C) override;
    void ShowHint(bool Show) override;
    void TakeFocus() override { setFocus(Qt::MouseFocusReason); }
    void SetTabCaption(const AnsiString &Caption) override;

    // Maps a Qt key event to the control's key code and shift state; 0 when it has none.
    static uint16_t KeyCodeOf(const QKeyEvent *E);
    static TShiftState ShiftOf(Qt::KeyboardModifiers M, Qt::MouseButtons B = Qt::NoButton);
    // Whether a key is the control's own rather than a shortcut of the window around it.
    static bool IsOwnShortcut(const QKeyEvent *E);

protected:
    void paintEvent(QPaintEvent *E) override;
    void resizeEvent(QResizeEvent *E) override;
    void keyPressEvent(QKeyEvent *E) override;
    void keyReleaseEvent(QKeyEvent *E) override;
    void inputMethodEvent(QInputMethodEvent *E) override;
    void mousePressEvent(QMouseEvent *E) override;
    void mouseMoveEvent(QMouseEvent *E) override;
    void mouseReleaseEvent(QMouseEvent *E) override;
    void mouseDoubleClickEvent(QMouseEvent *E) override;
    void wheelEvent(QWheelEvent *E) override;
    void contextMenuEvent(QContextMenuEvent *E) override;
    void focusInEvent(QFocusEvent *E) override;
    void focusOutEvent(QFocusEvent *E) override;
    bool focusNextPrevChild(bool) override { return false; }  // Tab belongs to the text
    void scrollContentsBy(int, int) override;
    bool event(QEvent *E) override;

private:
    QImage FBacking, FRow;
    TZevPlatformClipboard FClipboard;
    QTimer FBlink;
    bool FFocused = false, FCaretShown = false, FCaretOn = true, FSyncingBars = false, FInPaint = false;
    int FWheelRest = 0;
    void UpdateCaretRect();
    void TypeText(const QString &Text);  // characters 1251 lacks are not typed
};

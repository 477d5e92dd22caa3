// The syntax editor control without its window: line list with per-line tokens, collapsible
// sections, caret/selection/undo, bookmarks, geometry, keyboard and mouse logic. The widget
// (UnitSyntaxMemoView.h) derives from TZevCustomSyntaxMemo and only adds painting and Qt events.
// Text is 1251 bytes; positions (column, line) are 0-based here; columns may pass the line end.
#pragma once

#include "platform/AnsiString.h"
#include "platform/Canvas.h"

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <vector>

class TZevCustomSyntaxMemo;
class TZevSyntaxParser;
class TZevRudMemoSection;
class TZevSMSectionClone;

// ---- Token kinds and display attributes ----------------------------------------------------

using TToken = uint8_t;
enum : TToken {
    tokBlank, tokText, tokString, tokStringEnd, tokHexValue, tokInteger, tokFloat, tokILComment,
    tokMLCommentBeg, tokMLCommentEnd, tokELCommentBeg, tokELCommentEnd, tokEndLine, tokParenBeg,
    tokParenEnd, tokBrackedBeg, tokBracketEnd, tokOperator, tokPoint, tokComma, tokReference,
    tokDereference, tokReserved
};

constexpr TColor clNotSet = 0x20000000;

// (Sender, Word, Pos 1-based, Line, var Token)
using TUserTokenEvent =
    std::function<void(TZevSyntaxParser *Sender, const AnsiString &Word, int Pos, int Line, TToken &Token)>;

struct TZevTokenAttr {
    TColor TextColor = clNotSet;
    TColor BackColor = clNotSet;
    TFontStyles Style = 0;
    bool operator==(const TZevTokenAttr &) const = default;
};

class TZevSyntaxAttributes {
public:
    explicit TZevSyntaxAttributes(TZevCustomSyntaxMemo *Owner);

    TZevCustomSyntaxMemo *Owner;
    char StringDelimiter = '\'';
    AnsiString LineComment = "//";
    AnsiString BraceCommentBeg = "{", BraceCommentEnd = "}";
    AnsiString ParenCommentBeg = "(*", ParenCommentEnd = "*)";
    AnsiString HexPrefix = "$";
    char DecimalPoint = '.';
    char ReferenceChar = '@';
    char DereferenceChar = '^';
    uint8_t ParseOptions = 0x7F;
    std::array<TZevTokenAttr, 256> Attributes;
    TUserTokenEvent OnParseWord;

    TColor GetTokenColor(TToken Kind, int Which) const;
    void SetTokenColor(TToken Kind, int Which, TColor Color);
    TFontStyles GetTokenStyle(TToken Kind) const { return Attributes[Kind].Style; }
    void SetTokenStyle(TToken Kind, TFontStyles Style) { Attributes[Kind].Style = Style; }
    void CopyTokenAttributes(TToken Source, const std::vector<TToken> &Kinds);
};

// ---- Tokens of one line ------------------------------------------------------------------

struct TZevSyntaxToken {
    int32_t Start = 0;  // 0-based
    int32_t Length = 0;
    TToken Kind = 0;
    uint8_t Flags = 0;  // bit 0: inside the selection (painter's copy only)
    int End() const { return Start + Length; }
};

class TZevSyntaxParser {
public:
    TZevSyntaxParser() = default;
    explicit TZevSyntaxParser(const TZevSyntaxParser *Source);

    std::vector<TZevSyntaxToken> Tokens;
    TZevRudMemoSection *Section = nullptr;
    int VisibleIndex = 0;
    bool NeedsParse = true;
    uint8_t StateIn = 1;  // the comment state the line was tokenised with
    int PixelWidth = 0;   // width of the line as painted (kept by the line list)

    int Count() const { return int(Tokens.size()); }
    void Clear() { Tokens.clear(); NeedsParse = false; }
    void AddToken(int Start1, int Length, TToken Kind);
    const TZevSyntaxToken &GetToken(int Index) const { return Tokens.at(size_t(Index)); }
    TToken FirstKind() const { return Tokens.empty() ? TToken(tokText) : Tokens.front().Kind; }
    TToken LastKind() const { return Tokens.empty() ? TToken(tokText) : Tokens.back().Kind; }
    // The state handed to the next line: 8 or 10 while a comment stays open, else 1; a line
    // without tokens passes on what it was given.
    uint8_t StateOut() const;

    uint8_t Parse(const AnsiString &Text, int LineIndex, const TZevSyntaxAttributes *Attributes, uint8_t CarriedState);
    virtual uint8_t TokenizeWords(const AnsiString &Text, int LineIndex, const TZevSyntaxAttributes &A, uint8_t CarriedState);
    virtual uint8_t TokenizeMarkup(const AnsiString &Text, int LineIndex, const TZevSyntaxAttributes &A, uint8_t CarriedState);
    virtual ~TZevSyntaxParser() = default;

    void SplitTokensAtSelection(int StartCol, int EndCol);
    void MergeTokens();
};

// ---- Sections -----------------------------------------------------------------------------

class TZevRudMemoSection {
public:
    TZevRudMemoSection *Parent = nullptr;
    int FirstLine = -1, LastLine = 0, Level = 0;
    bool Collapsed = false;
    std::vector<std::unique_ptr<TZevRudMemoSection>> Children;

    int Count() const { return int(Children.size()); }
    TZevRudMemoSection *Child(int Index) const;  // throws on a bad index
    bool Contains(int Line) const { return Line >= FirstLine && Line <= LastLine; }
    virtual ~TZevRudMemoSection();  // frees deep trees without recursion
};

// The root of a section tree, shared by the editor and its undo items. Only TZevSectionRef
// counts references.
class TZevSMSectionClone : public TZevRudMemoSection {
public:
    int RefCount = 0;

private:
    friend class TZevSectionRef;
    void AddRef() { ++RefCount; }
    void Release()
    {
        if (--RefCount < 1)
            delete this;
    }
};

// One counted reference to a tree root (the editor's tree and every undo item hold one). A tree
// made under a handle is freed with it, also when building it stops half way.
class TZevSectionRef {
public:
    TZevSectionRef() = default;
    explicit TZevSectionRef(TZevSMSectionClone *Root) : P(Root)
    {
        if (P)
            P->AddRef();
    }
    TZevSectionRef(const TZevSectionRef &Other) : TZevSectionRef(Other.P) {}
    TZevSectionRef(TZevSectionRef &&Other) noexcept : P(Other.P) { Other.P = nullptr; }
    TZevSectionRef &operator=(TZevSectionRef Other) noexcept
    {
        std::swap(P, Other.P);
        return *this;
    }
    ~TZevSectionRef()
    {
        if (P)
            P->Release();
    }
    TZevSMSectionClone *get() const { return P; }
    TZevSMSectionClone *operator->() const { return P; }
    TZevSMSectionClone &operator*() const { return *P; }
    explicit operator bool() const { return P != nullptr; }
    friend bool operator==(const TZevSectionRef &A, const TZevSectionRef &B) { return A.P == B.P; }
    friend bool operator==(const TZevSectionRef &A, const TZevRudMemoSection *B) { return A.P == B; }

private:
    TZevSMSectionClone *P = nullptr;
};

class TZevRudMemoSections {
public:
    explicit TZevRudMemoSections(TZevCustomSyntaxMemo *Owner);
    ~TZevRudMemoSections();

    TZevCustomSyntaxMemo *Owner;
    TZevSectionRef Root;
    std::vector<int> VisibleLines;
    int MaxLevel = 0, MaxShownLevel = 0;

    virtual void ParseMarkers();
    virtual void WriteMarkers(std::vector<AnsiString> &Dest) const;
    // Bulk forms of the line notifications: Count lines inserted at / about to be deleted from Line.
    virtual void LinesInserted(int Line, int Count);
    virtual void LinesDeleted(int Line, int Count);
    void LineInserted(int Line) { LinesInserted(Line, 1); }
    void LineDeleted(int Line) { LinesDeleted(Line, 1); }

    TZevRudMemoSection *SectionAt(int Line) const;
    int LineState(int Line) const;
    TZevRudMemoSection *CreateSection(int FirstLine, int LastLine, bool Collapsed);
    void RemoveSection(int Line, bool Recursive);
    void CollapseSection(int Line, bool Recursive, bool KeepTargetOpen);
    void ExpandSection(int Line, bool Recursive, bool ExpandParents);
    void RebuildVisibleMap();
    void RestoreSnapshot(const TZevSectionRef &NewRoot);
    void MakeUnique();
    void DumpSections(AnsiString &Text) const;
    AnsiString DumpSections() const { AnsiString s; DumpSections(s); return s; }

private:
    void RemoveSectionNode(TZevRudMemoSection *S, bool Recursive);
};

// ---- Line list ----------------------------------------------------------------------------

// How a line ends in its file. Lines are written with CR LF; a line read with a lone LF or CR
// keeps that end, so that saving a file never changes bytes the user did not edit.
enum class TLineEnd : uint8_t { CrLf, Lf, Cr };

enum : uint8_t {
    cfLinesEdited = 1, cfSectionsEdited = 2, cfVisibleMapStale = 4, cfFullReparse = 8, cfSectionTrackingOff = 16
};

class TZevRudMemoStrings {
public:
    explicit TZevRudMemoStrings(TZevCustomSyntaxMemo *Owner);
    ~TZevRudMemoStrings();

    TZevCustomSyntaxMemo *Owner;
    bool Untitled = false;
    uint8_t ChangeFlags = 0;
    bool InternalLoad = false;

    int Count() const { return int(FLines.size()); }
    const AnsiString &operator[](int Index) const { return FLines.at(size_t(Index))->Text; }
    const AnsiString &Get(int Index) const { return (*this)[Index]; }
    void Put(int Index, const AnsiString &S);
    void Insert(int Index, const AnsiString &S);
    void Add(const AnsiString &S) { Insert(Count(), S); }
    void Delete(int Index);
    // Bulk edits: Count empty lines inserted at Index / Count lines deleted from Index.
    void InsertLines(int Index, int Count);
    void DeleteLines(int Index, int Count);
    void Clear();
    // Replaces one line's text without any notification (used to trim the line the caret leaves).
    void PutQuiet(int Index, const AnsiString &S);

    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return FUpdateCount > 0; }

    // The end a line is written with. Setting it is no edit: nothing is marked or re-tokenised.
    TLineEnd LineEnd(int Index) const { return FLines.at(size_t(Index))->End; }
    void SetLineEnd(int Index, TLineEnd End) { FLines.at(size_t(Index))->End = End; }
    // The end new lines take: the one every line of the file read had, else CR LF.
    TLineEnd NewLineEnd() const { return FNewLineEnd; }

    // Whole text, CR LF after every line. Setting it makes the lines equal to the text's: the
    // lines that differ are replaced as one undoable edit, so sections and bookmarks stay.
    AnsiString GetText() const;
    void SetText(const AnsiString &Text);
    // The lines as the generator reads them (never with section markers).
    std::vector<AnsiString> Strings() const;

    void LoadFromStream(std::istream &Stream);
    void LoadFromFile(const AnsiString &Name);
    void SaveToStream(std::ostream &Stream);
    void SaveToFile(const AnsiString &Name);

    bool ParseLine(int Index, bool CheckNext);
    void Reparse(bool Full, bool NotifyRows);
    void NewDocument();
    const AnsiString &FileName() const { return FFileName; }
    // A new name forgets what the file held when it was last read or written.
    void SetFileName(const AnsiString &Name);
    // True when the file holds other bytes than it did when these lines last read or wrote it
    // (another program changed it). A missing file, or one never read or written, is not changed.
    bool ChangedOnDisk() const;
    // True when the file these lines last read or wrote is gone.
    bool GoneFromDisk() const;
    bool Modified() const { return FModified; }
    void SetModified(bool Value);
    TZevSyntaxParser *GetLineParser(int Index) const { return &FLines.at(size_t(Index))->Parser; }
    bool IsValidLine(int Index) const { return Index >= 0 && Index < Count(); }
    int64_t OffsetOfPoint(int Col, int Line) const;
    TPoint PointOfOffset(int64_t Offset) const;
    // Pixel width of the widest line as painted, kept up to date without a walk per edit.
    int WidestLine() const;
    // Measures every line again (the character widths or the token styles changed).
    void RemeasureLines();

    static int UntitledCounter;

private:
    struct TLine {
        AnsiString Text;
        TZevSyntaxParser Parser;
        TLineEnd End = TLineEnd::CrLf;
    };
    // One heap object per line, so that inserting lines moves pointers only.
    std::vector<std::unique_ptr<TLine>> FLines;
    static std::unique_ptr<TLine> NewLine(AnsiString Text = {});
    AnsiString FFileName;
    std::optional<size_t> FDiskDigest;  // of the file's bytes as last read or written
    TLineEnd FNewLineEnd = TLineEnd::CrLf;
    bool FEndsWithoutBreak = false;     // the data read had no break after its last line: none is written
    bool FModified = false;
    int FUpdateCount = 0;
    int FDirtyFrom = -1, FDirtyTo = -1;  // range of lines marked NeedsParse since the last pass
    mutable int FWidest = 0;
    mutable bool FWidestStale = true;
    void Measure(int Index);
    void MarkDirty(int From, int To);
    void SetUpdateState(bool Updating);
    void LoadLines(std::string_view Data);
    AnsiString SavedText() const;
    friend class TZevRudMemoSections;
};

// ---- Caret, selection and undo ------------------------------------------------------------

class TZevRudMemoUndoItem {
public:
    TZevRudMemoUndoItem() = default;
    TZevRudMemoUndoItem(const TZevRudMemoUndoItem &) = delete;
    TZevRudMemoUndoItem &operator=(const TZevRudMemoUndoItem &) = delete;
    TPoint Pos, SelStart, SelEnd;
    bool Sealing = true;
    AnsiString Text;
    TZevSectionRef Sections;
};

// The clipboard as the editor sees it: plain text plus the private format with section markers.
class TZevClipboard {
public:
    virtual ~TZevClipboard() = default;
    // Replaces the clipboard's content by the text and, when given, the private format.
    virtual void SetText(const AnsiString &Text, const AnsiString *SectionsText) = 0;
    virtual bool HasSectionsText() const = 0;
    virtual AnsiString GetSectionsText() const = 0;
    virtual bool HasText() const = 0;
    virtual AnsiString GetText() const = 0;
};

// Process-local stand-in used when no platform clipboard is attached (core tests).
class TZevMemoryClipboard : public TZevClipboard {
public:
    AnsiString Text, SectionsText;
    bool HaveText = false, HaveSections = false;
    void SetText(const AnsiString &T, const AnsiString *S) override
    {
        Text = T;
        HaveText = true;
        HaveSections = S != nullptr;
        SectionsText = S ? *S : AnsiString();
    }
    bool HasSectionsText() const override { return HaveSections; }
    AnsiString GetSectionsText() const override { return SectionsText; }
    bool HasText() const override { return HaveText; }
    AnsiString GetText() const override { return Text; }
};

class TZevRudMemoRange {
public:
    explicit TZevRudMemoRange(TZevCustomSyntaxMemo *Owner);

    TZevCustomSyntaxMemo *Owner;
    TPoint SelStart, SelEnd, Caret;
    bool Sealing = true;
    int UndoLimit = 200;
    std::vector<std::unique_ptr<TZevRudMemoUndoItem>> UndoStack;

    void SetCaret(TPoint P);
    void SetCaretCoord(int Which, int Value);
    void ClearSelection();
    void ExtendSelection(int Delta, bool ByLine, bool ByShownLines);
    bool IsEmpty() const { return SelStart == SelEnd; }
    AnsiString GetSelText() const;
    void SetSelText(const AnsiString &Text);
    void DeleteForward();
    int64_t GetSelStart() const;
    void SetSelStart(int64_t Offset);
    void SetSelLength(int64_t Count);
    void SelectAll();
    void SelectFromStart();
    void SelectToEnd();
    AnsiString GetSelTextWithMarkers() const;
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();
    void PasteWithMarkers(AnsiString Text);
    bool CanUndo() const { return !UndoStack.empty(); }
    void Undo();
    TZevRudMemoUndoItem *AddUndoItem(const AnsiString &Text);
    void Reset();

    // Section commands at the caret.
    void CollapseAtCaret(bool Recursive);
    void ExpandAtCaret(bool Recursive);
    void RemoveSectionAtCaret(bool Nested);
    void MakeSection();

private:
    void SetSel(TPoint A, TPoint B);
};

// ---- Bookmarks ----------------------------------------------------------------------------

class TZevBookmarkManager {
public:
    explicit TZevBookmarkManager(TZevCustomSyntaxMemo *Owner);
    TZevCustomSyntaxMemo *Owner;
    std::array<int, 10> Lines;
    QImage Glyphs;  // ten 11 x 11 tiles side by side
    void ClearAll() { Lines.fill(-1); }
    bool FindLine(int Line, int &Slot) const;
    int GetLine(int Slot) const { return Slot >= 0 && Slot < 10 ? Lines[size_t(Slot)] : -1; }
    void SetBookmark(int Slot, int Line);
    void DrawGlyph(TCanvas &Canvas, int X, int Slot, int Y) const;
};

// ---- The control --------------------------------------------------------------------------

enum TZevRudMemoOption : uint16_t {
    smoShowFileNameInTabSheet = 1 << 0,
    smoShowFileNameInFormCaption = 1 << 1,
    smoReadOnly = 1 << 2,
    smoOverwrite = 1 << 3,
    smoSkipSectionsOnCopy = 1 << 4,
    smoSkipSectionsOnPaste = 1 << 5,
    smoAutoGutterWidth = 1 << 6,
    smoWriteMarkersOnSave = 1 << 7,
    smoVSNET_SectionsStyle = 1 << 8,
};
using TZevRudMemoOptions = uint16_t;

enum : uint8_t { ciText = 1, ciSelection = 2, ciSections = 4, ciUndoStack = 8, ciOptions = 16 };
using TChangedItems = uint8_t;
using TZevChangeEvent = std::function<void(TZevCustomSyntaxMemo *Sender, TChangedItems Items)>;
// (Sender, X, Y, WordIndex, Row, Showing)
using TWordInfoEvent = std::function<void(TZevCustomSyntaxMemo *Sender, int X, int Y, int WordIndex, int Row, bool Showing)>;
// (Sender, ACanvas, Rect, Row, Index): kept for the host, never raised by the control.
using TDrawWordEvent = std::function<void(TZevCustomSyntaxMemo *Sender, TCanvas &ACanvas, const TRect &Rect, int Row, int Index)>;

// Shift state and virtual key codes as the control's key handling uses them.
enum : uint8_t { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = uint8_t;
enum : uint16_t {
    VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13, VK_SHIFT = 16, VK_CONTROL = 17, VK_PRIOR = 33, VK_NEXT = 34,
    VK_END = 35, VK_HOME = 36, VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40, VK_INSERT = 45,
    VK_DELETE = 46, VK_NUMPAD0 = 96, VK_ADD = 107, VK_SUBTRACT = 109, VK_F5 = 116, VK_F6 = 117,
    VK_OEM_PLUS = 187, VK_OEM_MINUS = 189  // the "=+" and "-_" keys of the main keyboard
};
enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
enum TZevCursor : uint8_t { crIBeam, crDefault, crHandPoint, crSizeAll };

// The host's input events, raised as the window classes raise them: key down before the control
// acts (a handler that sets Key to 0 keeps it from the control), key press before the character is
// inserted (0 inserts nothing), mouse events after the control acted, click on the release of a
// left press, double click before the control moves the caret (followed by a mouse down with
// ssDouble, as the platform sends it).
using TNotifyEvent = std::function<void(TZevCustomSyntaxMemo *Sender)>;
using TKeyEvent = std::function<void(TZevCustomSyntaxMemo *Sender, uint16_t &Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TZevCustomSyntaxMemo *Sender, char &Key)>;
using TMouseEvent = std::function<void(TZevCustomSyntaxMemo *Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TZevCustomSyntaxMemo *Sender, TShiftState Shift, int X, int Y)>;
using TContextPopupEvent = std::function<void(TZevCustomSyntaxMemo *Sender, TPoint MousePos, bool &Handled)>;

class TZevCustomSyntaxMemo {
public:
    TZevCustomSyntaxMemo();
    virtual ~TZevCustomSyntaxMemo();
    TZevCustomSyntaxMemo(const TZevCustomSyntaxMemo &) = delete;
    TZevCustomSyntaxMemo &operator=(const TZevCustomSyntaxMemo &) = delete;

    std::unique_ptr<TZevRudMemoStrings> Lines;
    std::unique_ptr<TZevRudMemoRange> Range;
    std::unique_ptr<TZevRudMemoSections> Sections;
    std::unique_ptr<TZevSyntaxAttributes> SyntaxAttributes;
    std::unique_ptr<TZevBookmarkManager> BookmarkManager;

    TColor Color = 0xFFFFFF, DefBackColor = 0xFFFFFF, DefForeColor = clBlack;
    TColor SelColor = 0xF0CAA6;
    int GutterWidth = 32, SectionIndent = 16;
    TZevChangeEvent OnChange;
    TWordInfoEvent OnWordInfo;
    TDrawWordEvent OnDrawWord;
    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TNotifyEvent OnClick, OnDblClick;
    TContextPopupEvent OnContextPopup;
    void SetOnParseWord(TUserTokenEvent E) { SyntaxAttributes->OnParseWord = std::move(E); }
    TUserTokenEvent GetOnParseWord() const { return SyntaxAttributes ? SyntaxAttributes->OnParseWord : TUserTokenEvent(); }

    TZevRudMemoOptions Options() const { return FOptions; }
    bool HasOption(TZevRudMemoOption O) const { return (FOptions & O) != 0; }
    bool ReadOnly() const { return HasOption(smoReadOnly); }
    void SetOptions(TZevRudMemoOptions Value);
    void SetSelColor(TColor C);
    void SetGutterWidth(int W);
    void SetSectionIndent(int W);
    void SetDefColor(int Index, TColor C);

    // Metrics: RowHeight and the two width tables (the widget measures its font into them).
    TFont Font;  // Courier New, 10 points
    int RowHeight = 16;
    std::array<int, 256> CharWidths{}, CharWidthsBold{};
    void SetMetrics(int NewRowHeight, const std::array<int, 256> &Regular, const std::array<int, 256> &Bold);
    // Client size in pixels of the area that holds the rows (scroll bars excluded).
    int ClientWidth = 185, ClientHeight = 89;
    void SetClientSize(int W, int H);

    int LeftPixel = 0, TopLine = 0;
    std::vector<bool> DirtyRows;
    bool MouseSelecting = false, MousePanning = false, WordInfoMode = false;
    int PanStartX = 0, PanStartRow = 0;
    TPoint WordInfoToken{-1, -1};
    TChangedItems PendingChanges = 0;
    AnsiString Hint;

    virtual void Changed(TChangedItems Items);
    virtual void Reset();

    // Geometry.
    TRect GetRect(int Row, int Kind) const;  // 0 row, 1 text, 2 margin, 3 gutter
    int RowsPerPage() const;
    int RowOnScreen(int Line) const;
    int StepVisible(int Line, int Delta, bool Clamp) const;
    int LineOfVisible(int V) const;
    int VisibleOfLine(int Line) const;
    int ShownLines() const { return int(Sections->VisibleLines.size()); }
    TPoint PointToPosition(int X, int Y, bool MapToLine) const;  // (x in text pixels, row or line)
    TPoint PositionToPoint(int X, int Row) const;
    int PixelOfColumn(int Col, int Line) const;
    int ColumnOfPixel(int X, int Line, int &TokenIndex) const;
    int TokenAt(int Col, int Line) const;
    TRect SectionBoxRect(int Row, int Level) const;
    int CharWidth(unsigned char C, bool Bold) const { return Bold ? CharWidthsBold[C] : CharWidths[C]; }

    // Scrolling.
    int VertMax() const;
    int HorzMax() const;
    void ScrollTo(int X, int Line);
    void SetScroll(int Which, int Value);
    void MakeVisible(int Col, int Line, int Length);
    void GoToLine(int Col, int Line);

    // Rows.
    void InvalidateLine(int Line);
    void InvalidateFromLine(int Line);
    void InvalidateAll();
    void MarkLineDirty(int Line);  // marks without painting
    void InvalidateLineRange(int First, int Last);  // marks the rows of those lines
    // Paints the dirty rows, or, when the window paints in its own paint events, asks for one.
    void PaintDirtyRows();
    void PaintDirtyRowsNow();
    void EnsureVisibleMap();
    // A caret left on a line that a collapsed section hides goes to that section's first line;
    // after an edit (Reveal) the sections that hide it are expanded instead.
    void KeepCaretShown(bool Reveal = false);

    // Input, in the platform's terms (the widget translates its events).
    void KeyDown(uint16_t &Key, TShiftState Shift);
    void KeyUp(uint16_t Key, TShiftState Shift);
    void KeyPress(char Ch);
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    void MouseMove(TShiftState Shift, int X, int Y);
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    void DblClick(int X, int Y);
    void MouseWheel(TShiftState Shift, int Delta);
    // True when the host handled the context menu request.
    bool ContextPopup(int X, int Y);

    // Clipboard used by copy and paste; a memory one until a platform one is attached.
    TZevClipboard *Clipboard() const { return FClipboard; }
    void SetClipboard(TZevClipboard *C) { FClipboard = C ? C : &FMemoryClipboard; }

    // Hooks for the window.
    virtual bool HasParent() const { return false; }
    virtual void PaintRow(int /*Row*/, int /*Line*/) {}
    virtual bool RequestRowsPaint() { return false; }  // true: the window paints them later
    // Draws one row with its top at y = 0 (the window copies it to its place).
    void PaintRowTo(TCanvas &C, int Row, int Line);
    void PaintGutter(TCanvas &C, int Line, int Row);
    void PaintSectionTree(TCanvas &C, int Line, int Row);
    void PaintCollapsedBox(TCanvas &C, const TRect &Clip, int TextEnd);
    void PaintTokens(TCanvas &C, int Line, const TZevSyntaxParser &Tokens, int X0, int SelStartCol, int SelEndCol, const TRect &Clip);
    virtual void UpdateScrollBars() {}
    virtual void HideCaret() {}
    virtual void ShowCaret() {}
    virtual void SetCursorKind(TZevCursor) {}
    virtual void ShowHint(bool) {}
    virtual void TakeFocus() {}
    virtual void SetTabCaption(const AnsiString &) {}

    TPoint WordMove(bool Right) const;  // target of Ctrl+Right / Ctrl+Left, the caret when none

private:
    TZevRudMemoOptions FOptions = 0;
    TZevMemoryClipboard FMemoryClipboard;
    TZevClipboard *FClipboard = &FMemoryClipboard;
    bool FClickPending = false;  // a left press whose release is a click
    void UpdateWordInfo(int X, int Y);
    void MouseDownOwn(TMouseButton Button, TShiftState Shift, int X, int Y);
};

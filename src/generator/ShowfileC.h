// The preview window: the shown pages of a generated document inside a scroll box, a tool bar
// with printing, PDF export, the parameters and help, page navigation and clickable links. It
// is the host of the screen pass (status texts, page choice) and runs it for the main window's
// Show command.
#pragma once

#include "generator/Link.h"
#include "generator/Ufunc5s.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLineEdit;
class QScrollArea;
class QStatusBar;
class QToolBar;
class TFormShowFileC;
class TPrintJob;

// What the preview tells the main window; every hook may stay empty.
struct TPreviewMainHooks {
    std::function<void(int panel, const AnsiString &text)> Status;        // main status bar panels
    std::function<void(int which, int position, int maximum, bool visible)> Gauge;
    std::function<void(const AnsiString &fileName)> ShowHtmlFile;         // help panel
    std::function<void()> Closed;                                          // clears TblModified
};
TPreviewMainHooks &PreviewMainHooks();

// The picture inside the scroll box: paints the visible page images and the links over them.
class TPreviewImage : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewImage(TFormShowFileC *owner);

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    TFormShowFileC *Owner;
    bool SkipClick = false;
};

class TFormShowFileC : public QWidget, public IGeneratorHost {
    Q_OBJECT
public:
    explicit TFormShowFileC(QWidget *parent = nullptr);
    ~TFormShowFileC() override;

    QToolBar *ToolBar1;
    QAction *tbPrint, *tbSave, *tbParm, *tbHelp, *tbPrev, *tbNext;
    QLineEdit *edNPage;
    QWidget *Panel1;
    QScrollArea *ScrollBox1;
    TPreviewImage *Image;
    QStatusBar *sbMesg;
    int tbPrevImage = 6, tbNextImage = 7; // image indexes of the arrow buttons

    // Links of the shown pages (one per link index; empty records are not Valid).
    std::vector<TLink> Links;
    int CurLinkIndex = -1;
    int CurLink = -1;       // index of the link pressed or released last
    bool LinkPressed = false;
    bool ImageDblClicked = false;
    int ClickedY = 0;
    AnsiString DocumentFileName; // the document's file name (print title, proposed PDF name)

    // Images kept for slots far from the viewport; the others are drawn again when needed.
    static int MaxKeptImages;
    // Slots drawn by the Show command itself; the others are drawn when they come into view.
    static int SlotsDrawnAtShow;

    // The Show command: lays the lines out, asks for the pages and shows them. Refused while a
    // pass, a print or an export runs.
    TGenerateResult Generate(const TStrings &lines);
    bool Busy() const { return Busy_; }
    // The Show command is rebuilding the page images and lists: nothing of them is shown. A
    // print or an export leaves them as they are, so the window goes on showing them.
    bool RebuildingImages() const { return Rebuilding_; }

    void FormShow();
    void tbPrintClick();
    // The PDF export; askFirst: the question of the tool button (the parameters window's print
    // button asks none).
    void tbSaveClick(bool askFirst = true);
    // The parameters window; its "Обновить" lays the document out again with the parameters as
    // they now stand and shows the first three pages.
    void tbParmClick();
    void RefreshFirstPages();
    void tbHelpClick();
    void tbPrevClick();
    void tbNextClick();
    void edNPageDblClick();
    void edNPageChange();
    void ImageMouseDown(Qt::MouseButton button, int x, int y);
    void ImageClick();
    void ImageDblClick();
    void ImageMouseUp(Qt::MouseButton button, int x, int y);
    void ImageMouseMove(int x, int y);
    // Prints the parameters' page choice on the default printer; without a printer, into a PDF
    // file the user names (the status bar says where).
    void PrintChosenPages();

    int ScrollPos() const;
    void SetScrollPos(int y);
    // The image of a slot (1-based), drawn again from the layout when it was dropped (once a
    // print or an export has ended); null while the Show command runs.
    const QImage *SlotImage(int slot);
    int KeptImageCount() const;
    int PagesWidth() const;
    int SlotCount() const;

    // The exit protocol: 3 frees the lists and the window, 5 keeps it open, anything else is an
    // ordinary close (the link lists are freed, the window hidden).
    void CloseWith(int result);

    // IGeneratorHost
    void SetStatus(int panel, const AnsiString &text) override;
    bool SetPreviewStatus(const AnsiString &text) override;
    void Gauge(int which, int position, int maximum, bool visible) override;
    std::optional<AnsiString> ChoosePages(int pageCount) override;

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    bool FormKeyDown(QKeyEvent *e); // true when the key was used
    // The default printer's job, or after the user's consent a PDF file job; null: no printing.
    // The default printer's job; with no printer none, and pdfFile names the PDF file the user
    // chose for the printed pages (empty when refused).
    std::unique_ptr<TPrintJob> ChoosePrintJob(AnsiString &pdfFile);
    void SetArrowImage(QAction *button, int index);
    void RebuildLinks();
    // Presses (or releases) every link that holds the point.
    void MarkLinksAt(int x, int y, bool pressed);
    void TrimImages(int keepSlot);
    void TrimImagesWhileDrawing();
    void RedrawMissing();
    // Takes the links and zoom lines of a page drawn alone (on `alone`) into the slot's place.
    void ListSlot(const TGeneratorState &alone, int slot);
    void FinishRun();
    void FreeLinkLists();
    int PageBoxNumber() const;
    template <class F> void RunBusy(bool rebuildsImages, F &&f);

    bool Busy_ = false;
    bool Rebuilding_ = false;
    bool CloseRequested = false;
    bool CloseStoppedWork = false; // the user closed the window and so stopped the work
    bool RefreshPages = false;     // the page choice of "Обновить": no question
    TStrings ShownLines;           // the document of the last Show
    bool RedrawQueued = false;
    // Per slot: its link rectangles and zoom lines are in the lists (it has been drawn once).
    std::vector<bool> SlotListed_;
    int PendingResult = 0;
};

extern TFormShowFileC *FormShowFileC;
// Creates the window (hidden) on first use.
TFormShowFileC *GetFormShowFileC();
// The main window's Show command for the active editor's lines (1251) and document file name.
TGenerateResult ShowDocument(const TStrings &lines, const AnsiString &fileName);
// The exit protocol for every window of the generator that exists (result 3 at program exit).
void CloseGeneratorWindows(int result);

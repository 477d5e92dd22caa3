// The main window: the help panel, one editor page per open document, the two menu bars with
// their actions, find and replace, tag insertion, templates, the Show command, the settings of
// the window and the exit protocol.
//
// Topic files: DocSpecialSet.cpp (layout, help panel, status, hints), DocSpecialSetPages.cpp
// (pages, files, recent files), DocSpecialSetActions.cpp (actions, menus, tags, templates),
// DocSpecialSetSearch.cpp (find and replace), DocSpecialSetShow.cpp (Show, settings, exit).
// The tool windows of other units are reached only through DocSpecialSetTools.h.
#pragma once

#include "editor/UnitSyntaxMemoView.h"
#include "platform/AnsiString.h"

#include <QMainWindow>
#include <QPointer>
#include <QTextBrowser>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QActionGroup;
class QCheckBox;
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;

// The program caption (1251).
AnsiString MainCaption();

// The help panel's browser: local HTML pages written in Windows-1251.
class TWebBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit TWebBrowser(QWidget *parent = nullptr);
    // Shows a local file; a fragment ("Tag_[r]") scrolls to that anchor.
    void Navigate(const AnsiString &fileName, const AnsiString &fragment = {});
    QVariant loadResource(int type, const QUrl &name) override;
};

// The find and replace dialog (non-modal). Tag is the search counter of the original dialogs.
class TFindReplaceDialog : public QWidget {
    Q_OBJECT
public:
    TFindReplaceDialog(QWidget *parent, bool replace);
    QLineEdit *edFind, *edReplace;
    QCheckBox *cbMatchCase;
    QPushButton *bbFind, *bbReplace, *bbReplaceAll;
    int Tag = 0;
    bool ReplaceAll = false;  // set while the replace-all button acts
    AnsiString FindText() const;
    // False when the typed pattern holds a character that 1251 has no byte for.
    bool FindTextFits1251() const;
    void SetFindText(const AnsiString &text);
    AnsiString ReplaceText() const;
    void SetReplaceText(const AnsiString &text);
    bool MatchCase() const;
    std::function<void()> OnShow, OnFind, OnReplace;
protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
};

// One tool window of another unit as the exit protocol sees it.
struct TToolWindowLink {
    AnsiString Name;                    // the window variable's name, e.g. "FormUTable"
    std::function<bool()> Exists;
    std::function<void()> CloseForExit; // modal result 3, then close
    // Asked before any window closes, shown or hidden: unsaved work is saved or given up; false
    // when the user cancels the exit. Empty: nothing to ask.
    std::function<bool()> ConfirmExit{};
    // The window itself, where it may be open modally: a request to end the program does not
    // wait for it, the exit closes it. Empty: not such a window.
    std::function<QWidget *()> Window{};
};

// One item of the tag-insertion menu.
struct TTagItem {
    int Tag;                 // the item's tag number, 1 .. 39
    const char *Caption;     // UTF-8 source of the 1251 caption
    const char *Text;        // inserted text (empty for the file-dialog tags 11 and 12)
    int HintKind;            // 0 at the caret, 1 at a line start, 2 on a line of its own
};
const std::vector<TTagItem> &TagItems();

// The recent files keep at most this many entries.
constexpr int RecentCount = 5;

class TFormDocSpecialSet : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormDocSpecialSet(QWidget *parent = nullptr);
    ~TFormDocSpecialSet() override;

    // ---- controls ----
    QMenuBar *MainMenu1 = nullptr;   // the window menu
    QMenuBar *MainMenu = nullptr;    // the action menu bar below it
    QWidget *Panel1 = nullptr;
    TWebBrowser *wbInform = nullptr;
    QProgressBar *ggSpecSet1 = nullptr, *ggSpecSet2 = nullptr;
    QSplitter *Splitter1 = nullptr;
    QTabWidget *Pages = nullptr;
    std::array<QLabel *, 5> StatusPanels{};
    QFrame *PanelWordInfo = nullptr;
    QLabel *LabelWordInfo = nullptr;
    QPlainTextEdit *MemoWInfo = nullptr;
    QMenu *PopUp = nullptr;
    TFindReplaceDialog *FindDialog = nullptr, *ReplaceDialog = nullptr;

    // ---- actions (names as the action manager's) ----
    QAction *ActFileNew, *ActFileOpen, *ActFileSave, *ActSaveAll, *ActFileSaveAs, *ActFileClose, *ActCloseAll,
        *ActClosePage, *ActClearRecents, *ActExit, *ActSrch, *ActSrchNxt, *ActRepl, *ActUndo, *ActCopy, *ActCut,
        *ActPaste, *ActSelAll, *ActSelStart, *ActSelEnd, *ActReadOnly, *ActFont, *actNewtMaket1, *actNewtMaket2,
        *actOpntMaket1, *actOpntMaket2, *actDeltMaket1, *actDeltMaket2, *ActSelDelete, *ActAbout, *ActExportRTF,
        *ActSyntaxExport, *ActSyntaxImport;
    std::array<QAction *, RecentCount> RecentActions{};  // ActRecent1 .. ActRecent5, index 0 = slot 1
    // Window menu items.
    QAction *mmFileMerg, *mmLink0, *mmLink1, *mmLink2, *mmPar1, *mmPar2, *mmPar3, *mmPar4, *mmTabl, *mmFormuls,
        *mmShow, *mmTab1, *mmTab2, *mmTab3, *mmRefSymb, *mmConvCode, *mmInf1, *mmInf3, *mmInf4, *mniInf2, *mmInf5,
        *mmDict, *mmExm1, *mmExm2, *mmExm3, *mmExm4, *mmExm5, *mmExm6;
    std::map<int, QAction *> TagActions;  // tag number -> hmSetTeg item
    std::vector<QAction *> AllActions() const;

    // ---- state ----
    TZevSyntaxMemo *ActiveEditor = nullptr;
    std::vector<TZevSyntaxMemo *> EditorList;  // entry i = editor of page i
    std::map<AnsiString, int> KeywordKinds;    // lower-cased word -> token kind
    // The tool windows in the order the exit protocol closes them.
    std::vector<TToolWindowLink> ToolWindows;
    int CambriaWarnCount = 10;
    bool NoHyphenation = false;  // "Hyph"
    int HyphMode = 0;            // "IndHyph": 0, 1 or 2
    bool Generating = false;

    // ---- start-up, help panel, status (DocSpecialSet.cpp) ----
    void ShowHtmlFile(const AnsiString &fileName);
    void ShowHelpPage(const AnsiString &relativeName, int minWidth, bool fullHeight, const AnsiString &fragment = {});
    void EventsIdle();
    void FormActivate();
    // A long hint of the main window goes to the status bar of a visible tool window.
    void ShowLongHint(const AnsiString &hint);
    void EventsException(const AnsiString &message);
    void SetStatusText(int panel, const AnsiString &text);
    AnsiString StatusText(int panel) const;
    void PlaceGauges();
    // True once the first idle moment has made the start page.
    bool Ready() const { return FReady; }

    // ---- pages and files (DocSpecialSetPages.cpp) ----
    void NewPage();
    bool OpenFile(const AnsiString &fileName = {});
    bool SaveDocument();
    bool SaveDocumentAs();
    bool SaveAllDocuments();
    bool ClosePage();
    bool CloseAllPages();
    void AddRecent(const AnsiString &fileName);
    void OpenRecent(int slot);
    void ClearRecents();
    void SetActiveEditor(TZevSyntaxMemo *editor);
    void SelectEditorByIndex(int index);
    TZevSyntaxMemo *GetEditor(int index) const;
    int PageIndexOfFile(const AnsiString &fileName) const;
    // Before the table window writes a layout anew: a page showing it unchanged is closed; a page
    // with unsaved edits stays, the user is told, and the result is false.
    bool ReleaseLayoutPage(const AnsiString &fileName);
    // Pages without edits whose files another program changed read them again, caret kept; a page
    // whose file was deleted counts as edited.
    void ReloadChangedPages();
    void UpdateStatus(TZevCustomSyntaxMemo *sender, TChangedItems changes);
    void ShowWordInfo(TZevCustomSyntaxMemo *sender, int x, int y, int tokenIndex, int row, bool show);
    void EditorDblClick();
    void EditorMouseDown();
    bool IsCloseExempt(const AnsiString &fileName) const;
    bool IsRecentExempt(const AnsiString &fileName) const;
    // The full names of the documents that close without the save question.
    std::vector<AnsiString> CloseExemptFiles() const;

    // ---- actions, menus, tags, templates (DocSpecialSetActions.cpp) ----
    void UpdateActions();
    void InsertTag(int tag);
    void InsertTableTag();
    void InsertPictureTag();
    void InsertTagText(const AnsiString &text, int hintKind);
    AnsiString DocumentFolder() const;
    void PasteClipboard();
    // True when the clipboard's text may be pasted: it holds nothing that 1251 lacks, or the user
    // agrees that such characters become "?".
    bool ConfirmPaste();
    void New_tMaket(int slot);
    void Opn_tMaket(int slot);
    void Del_tMaket(int slot);
    AnsiString MaketFileName(int slot) const;
    void ChooseEditorFont();
    // Font choice for ActFont (a modal Qt dialog by default; tests replace it).
    std::function<std::optional<TFont>(const TFont &)> ChooseFont;

    // ---- find and replace (DocSpecialSetSearch.cpp) ----
    std::vector<AnsiString> SearchTextBuffer;
    AnsiString LastSearchText;
    bool FindInText(const AnsiString &pattern, int64_t &offset, bool matchCase);
    void ActSrchExecute();
    void ActSrchNxtExecute();
    void ActReplExecute();
    void FindDialogFind();
    void ReplaceDialogFind();
    void ReplaceDialogReplace();
    // Replaces every match from the caret to the end as one undoable edit; the count replaced.
    int ReplaceAllFromCaret(const AnsiString &pattern, const AnsiString &replacement, bool matchCase);

    // ---- Show, settings, exit (DocSpecialSetShow.cpp) ----
    void mmShowClick();
    void mmPar1Click();
    void SetHyphenationItem(QAction *item);
    void CheckCambriaFont(bool cambriaIsTrueType);
    void LoadSettings();
    void SaveSettings();
    bool FormCloseQuery();
    // The program is asked to end from outside (a session's end): it closes as by its close
    // box, with the questions about unsaved work. A tool window open modally is closed by the
    // exit; while any other modal window (a question) is open, the close waits until it is gone.
    void TerminationRequested();
    bool ClosedByExit(const QWidget *window) const;

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void CreateControls();
    void CreateActions();
    void CreateMenus();
    QAction *MakeAction(const char *name, const char *caption, const QKeySequence &key, void (TFormDocSpecialSet::*fn)());
    QAction *MakeItem(const char *name, const char *caption, std::function<void()> fn);
    void SelectPage(int index);
    void RemovePage(int index);
    void SelectMatch(int64_t start, int length);
    std::optional<int64_t> DialogSearch(TFindReplaceDialog *dialog);
    bool SaveLinesAs(const AnsiString &fileName);
    bool HandleKeyPreview(QKeyEvent *e);
    bool FReady = false;
    bool FDestroyed = false;
    bool FClosing = false;
};

extern TFormDocSpecialSet *FormDocSpecialSet;

// The hand-over of one line to the enlarged-text editor.
extern bool DblClickArmed;

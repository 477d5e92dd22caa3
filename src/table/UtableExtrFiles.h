// The table editor's files: .tbl open, save and "save as", the two recent lists (kept in
// "Scriptorix.ini", section "UtableFiles"), the layout files in MAKETS that place the table on a
// page, the plain-text export of the cells and the question at program exit. Questions and file
// choices go through the dialogs seam.
#pragma once

#include "table/UtableExtrEditor.h"

#include <functional>
#include <optional>
#include <vector>

constexpr int RecentListSize = 5;

// An opened name moves to the front; a new name pushes the fifth entry out. Entries are
// compared exactly; the list keeps RecentListSize entries (empty ones at the end).
void UpdateRecentList(std::vector<AnsiString> &list, const AnsiString &name);
// The entries a menu shows: from the front up to the first empty entry; entries for which
// exists() is false are removed from the list and an empty entry is appended for each.
std::vector<AnsiString> RebuildRecentList(std::vector<AnsiString> &list,
                                          const std::function<bool(const AnsiString &)> &exists);

class TUtableFiles {
public:
    explicit TUtableFiles(TUtableEditor &editor);

    TUtableEditor &Editor;
    std::vector<AnsiString> RecentTblFiles, RecentLayouts;
    // The header line of a new layout ("Font: Rom#L" and the like), from the parameters window
    // of the main window; empty: "Font: Rom#L".
    std::function<AnsiString()> LayoutHeaderLine;
    // Opens a document in the main window (reloading a page that shows it already). Empty: the
    // layout commands only write the file and report it in the status text.
    std::function<void(const AnsiString &)> OpenDocument;
    // Before a layout file is written anew: a page that shows it unchanged is closed; a page with
    // unsaved edits keeps it, the user is told and false is returned. Empty: no pages to mind.
    std::function<bool(const AnsiString &)> ReleaseDocument;
    // Hides the table window after a layout was opened.
    std::function<void()> HideWindow;
    // Asks for the delimiter of the text export; empty: the one-line query (QueryString).
    std::function<AnsiString()> QueryDelimiter;

    void ReadIni();
    void WriteIni() const;

    // The file label: the name shortened to 30 characters, lower case.
    static AnsiString FileLabel(const AnsiString &name);

    // "Открыть Tbl-файл ...": the open dialog, then OpenTblFile.
    bool Open();
    // A name chosen to open: refused unless its extension is ".tbl" in any letter case; goes to
    // the front of the recent list when it loads.
    bool OpenTblFile(const AnsiString &name);
    // A recent-file item: loads without changing the list order. A file that is missing,
    // unreadable or not a table file is reported and leaves table and name as they were; unsaved
    // changes are offered for saving first (ConfirmReplace).
    bool OpenRecent(const AnsiString &name);
    // Before the table is replaced: with unsaved changes asks Yes / No / Cancel whether to save
    // them. True when the table may be replaced (saved, or No).
    bool ConfirmReplace();
    bool Save();
    bool SaveAs();
    std::vector<AnsiString> VisibleRecentFiles();
    void ClearRecentFiles();

    // Layouts.
    AnsiString LayoutHeader() const;
    // The table path as a layout writes it: relative to the program folder when the table lies
    // below it.
    AnsiString LayoutTablePath() const;
    static AnsiString LayoutName(const AnsiString &tblName);
    static AnsiString LayoutFileName(const AnsiString &layoutName);
    // "Новый макет": refused without a file name, with unsaved changes, or while a page holds
    // edits of the layout file (ReleaseDocument).
    bool NewLayout();
    bool OpenLayout(const AnsiString &layoutName);
    std::vector<AnsiString> VisibleLayouts();
    // Asks first, then deletes the listed layout files and empties the list.
    bool ClearLayouts();

    // "Сохранить ячейки Таблицы": byColumns one line per column, else one per row.
    bool ExportText(bool byColumns);

    // At program exit: with unsaved changes asks whether to save; Yes saves to the current
    // file, or asks for one when there is none. False when the user chose to save and it failed
    // or was cancelled.
    bool SaveOnExit();

private:
    // What the table file held when the window last read or wrote it (DiskName).
    AnsiString DiskName;
    std::optional<size_t> DiskDigest;
    void RememberDisk(const AnsiString &name, std::optional<size_t> digest);
    // False when another program changed the file since and the user keeps it.
    bool MayOverwrite(const AnsiString &name);
    AnsiString SaveQuestion() const;
    // addExt: a chosen name that does not end in ext (in any letter case) gets ext.
    std::optional<AnsiString> ChooseSaveFile(const AnsiString &filter, const AnsiString &ext, bool addExt = false);
    bool Report(const AnsiString &file);
};

/*
 * Manages the table's files: opening and saving .tbl files, the lists of recent tables and
 * layouts, layout files that refer to a table, and export to delimited text. The operations work
 * on the shared Editor, whose CurrentTblName and modified state decide whether a save has a target
 * and whether a question is needed. Opening reads and checks the file before it offers to save the
 * old table, and only then replaces it. Opening and saving also record a digest of the file, which
 * Save compares to notice changes made on disk in between. The recent lists keep a fixed length
 * and are stored in the settings file.
 */
#include "table/UtableExtrFiles.h"

#include "platform/Dialogs.h"
#include "platform/FileTarget.h"
#include "platform/IniFile.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "util/QueryInfo.h"
#include "util/UfuncExtr.h"
#include "util/UfuncExtrMarkup.h"
#include "util/UfuncExtrTable.h"

#include <algorithm>

namespace {

// Keys are "Opf1", "Opf2" ... for tables and "Mak1", "Mak2" ... for layouts; reading, writing and
// clearing must agree on them.
const char *const IniSection = "UtableFiles";
const char *const TblFilter = "Табличные файлы (*.tbl)|*.tbl|Все файлы (*.*)|*.*";

AnsiString SavedAs(const AnsiString &name) { return Ansi("Таблица сохранена как\r\n") + name; }

// A list always has RecentListSize slots, unused ones being empty strings at the end. Code that
// indexes slots relies on that length.
void KeepSize(std::vector<AnsiString> &list) { list.resize(RecentListSize); }

// Whether the name ends in the extension (with its dot), in any letter case.
bool HasExtension(const AnsiString &name, const AnsiString &ext)
{
    return RusLowerCase(ExtractFileExt(name)) == RusLowerCase(ext);
}

} // namespace

// Moves a known name to the front or puts a new one there in place of the last slot: with three
// slots, [a, b, c] and c give [c, a, b], while d gives [d, a, b]. The name must not be a reference
// into the list itself, because the erase shifts the elements before the name is inserted.
void UpdateRecentList(std::vector<AnsiString> &list, const AnsiString &name)
{
    KeepSize(list);
    auto it = std::find(list.begin(), list.end(), name);
    if (it != list.end())
        list.erase(it);
    else
        list.pop_back();
    list.insert(list.begin(), name);
    KeepSize(list);
}

std::vector<AnsiString> RebuildRecentList(std::vector<AnsiString> &list,
                                          const std::function<bool(const AnsiString &)> &exists)
{
    KeepSize(list);
    std::vector<AnsiString> shown;
    // Stops at the first empty slot. After an erase the index stays, since the next name has moved
    // into it, and an empty slot added at the end keeps the length. [a, b, c] with b missing
    // becomes [a, c, ""] and returns {a, c}.
    for (size_t i = 0; i < list.size() && !list[i].empty();) {
        if (!exists(list[i])) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            list.emplace_back();
            continue;
        }
        shown.push_back(list[i]);
        ++i;
    }
    return shown;
}

TUtableFiles::TUtableFiles(TUtableEditor &editor) : Editor(editor)
{
    // Full length from the start, because WriteIni reads each slot even if ReadIni never ran.
    KeepSize(RecentTblFiles);
    KeepSize(RecentLayouts);
}

void TUtableFiles::ReadIni()
{
    TIniFile ini(SettingsFileName());
    RecentTblFiles.clear();
    RecentLayouts.clear();
    for (int k = 1; k <= RecentListSize; ++k) {
        // Keys count from 1, slots from 0. A missing key yields an empty slot, which keeps the
        // length right.
        RecentTblFiles.push_back(ini.ReadString(IniSection, "Opf" + IntToStr(k), {}));
        RecentLayouts.push_back(ini.ReadString(IniSection, "Mak" + IntToStr(k), {}));
    }
}

void TUtableFiles::WriteIni() const
{
    TIniFile ini(SettingsFileName());
    for (int k = 1; k <= RecentListSize; ++k) {
        // Empty slots are written as well, so a name dropped from the list does not linger in the
        // settings.
        ini.WriteString(IniSection, "Opf" + IntToStr(k), RecentTblFiles[static_cast<size_t>(k - 1)]);
        ini.WriteString(IniSection, "Mak" + IntToStr(k), RecentLayouts[static_cast<size_t>(k - 1)]);
    }
    if (!ini.UpdateFile())
        ShowError(ini.Error());
}

AnsiString TUtableFiles::FileLabel(const AnsiString &name) { return RusLowerCase(ShortenPath(name, 30)); }

// ---- .tbl files ----

bool TUtableFiles::Open()
{
    TFileDialogOptions o;
    o.Filter = Ansi(TblFilter);
    o.Title = Ansi("Выбор файла для открытия");
    const std::vector<AnsiString> names = Dialogs().OpenFiles(o);
    if (names.empty())
        return false;
    return OpenTblFile(names.front());
}

bool TUtableFiles::OpenTblFile(const AnsiString &name)
{
    if (!HasExtension(name, ".tbl")) {
        ShowMessage(Ansi("Файл-Таблица должен иметь расширение .tbl"));
        return false;
    }
    // The list changes only after a successful opening; a rejected file or a cancelled question
    // leaves its order alone.
    if (!OpenRecent(name))
        return false;
    UpdateRecentList(RecentTblFiles, name);
    return true;
}

bool TUtableFiles::OpenRecent(const AnsiString &name)
{
    // Reading and checking come before ConfirmReplace, so nobody is asked to save the old table
    // for a file that cannot be opened.
    const std::optional<std::string> bytes = ReadTblFileBytes(name);
    if (!bytes)
        return false;
    if (!IsTblText(*bytes)) {
        ShowWarning(Ansi("Файл ") + name + "\r\n" + Ansi("не является табличным файлом"));
        return false;
    }
    if (!ConfirmReplace())
        return false;
    LoadTblText(Editor.Table, *bytes, name);
    Editor.CurrentTblName = name;
    // The digest is of the very bytes loaded, not of a second read, so a change on disk after the
    // read is noticed at the next Save.
    RememberDisk(name, BytesDigest(*bytes));
    Editor.SetModified(false);
    // The undo steps belong to the table just replaced.
    Editor.ClearUndo();
    // The first cell behind the fixed zone; the fixed counts are those of the newly loaded table.
    Editor.SetCurrentCell(Editor.Table.FixedCols(), Editor.Table.FixedRows());
    if (Editor.OnChanged)
        Editor.OnChanged();
    return true;
}

void TUtableFiles::RememberDisk(const AnsiString &name, std::optional<size_t> digest)
{
    DiskName = name;
    DiskDigest = digest;
}

bool TUtableFiles::MayOverwrite(const AnsiString &name)
{
    // A question needs a remembered digest for exactly this name. Any other file passes without
    // one.
    if (name != DiskName || !DiskDigest)
        return true;
    const std::optional<size_t> now = FileDigest(name);
    // No digest now, as for a file deleted meanwhile, means there is nothing to compare, so the
    // save goes ahead.
    if (!now || *now == *DiskDigest)
        return true;
    return MessageDlg(Ansi("Файл ") + name + Ansi(" изменён на диске после того, как таблица его прочла.") + "\r\n" +
                          Ansi("Записать таблицу поверх него?"),
                      TMsgDlgType::mtWarning, mbYes | mbNo) == mrYes;
}

AnsiString TUtableFiles::SaveQuestion() const
{
    const AnsiString &name = Editor.CurrentTblName;
    return name.empty() ? Ansi("Интерактивная Таблица была создана.\r\nСохранить её в табличном файле?")
                        : Ansi("Интерактивная Таблица была изменена.\r\nСохранить её в табличном файле?\r\n") +
                              RusLowerCase(name);
}

bool TUtableFiles::ConfirmReplace()
{
    if (!Editor.Modified())
        return true;
    switch (MessageDlg(SaveQuestion(), TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel)) {
    case mrYes:
        // The outcome of the save decides: cancelling the file dialog or a failed write returns
        // false, and the old table stays.
        return Editor.CurrentTblName.empty() ? SaveAs() : Save();
    case mrNo:
        return true;
    default:
        return false;
    }
}

bool TUtableFiles::Save()
{
    const AnsiString name = Editor.CurrentTblName;
    if (name.empty()) {
        ShowWarning(Ansi("Задайте имя файла через опцию \"Сохранить как ...\""));
        return false;
    }
    // The question comes before the write, and either failing leaves the modified state set.
    if (!MayOverwrite(name) || !SaveTblFile(Editor.Table, name))
        return false;
    // Taken again from the file just written; with the old digest the next Save would mistake our
    // own write for a foreign change.
    RememberDisk(name, FileDigest(name));
    Editor.SetModified(false);
    Editor.StatusSave = SavedAs(name);
    if (Editor.OnChanged)
        Editor.OnChanged();
    return true;
}

std::optional<AnsiString> TUtableFiles::ChooseSaveFile(const AnsiString &filter, const AnsiString &ext, bool addExt)
{
    TFileDialogOptions o;
    o.Filter = filter;
    o.Title = Ansi("Выбор файла для записи");
    // The question is asked below instead, once the extension is added: for "Смета v1.2" the file
    // at stake is "Смета v1.2.tbl", a name the dialog has not seen.
    o.OwnOverwriteQuestion = true;
    if (addExt)
        o.DefaultExt = ext.substr(1);
    // A named table is offered beside itself.
    if (!Editor.CurrentTblName.empty()) {
        o.InitialDir = ExtractFilePath(Editor.CurrentTblName);
        // The extension follows the kind of export: "a.tbl" is offered as "a.txt" for text.
        o.FileName = ChangeFileExt(ExtractFileName(Editor.CurrentTblName), ext);
    }
    std::optional<AnsiString> name = Dialogs().SaveFile(o);
    if (!name || name->empty())
        return std::nullopt;
    // A name typed without the extension the file is opened by gets it, also one with a dot of its
    // own ("Смета v1.2").
    if (addExt && !HasExtension(*name, ext))
        *name += ext;
    if (FileExists(*name)) {
        const AnsiString q = Ansi("Файл ") + RusLowerCase(ShortenPath(*name, 50)) + " " + Ansi("уже существует.") + "\r\n" +
                             Ansi("Заменить его?");
        // Anything but Yes counts as a cancelled choice for the callers.
        if (MessageDlg(q, TMsgDlgType::mtCustom, mbYes | mbNo) != mrYes)
            return std::nullopt;
    }
    return name;
}

bool TUtableFiles::SaveAs()
{
    const std::optional<AnsiString> name = ChooseSaveFile(Ansi(TblFilter), ".tbl", true);
    if (!name || !SaveTblFile(Editor.Table, *name))
        return false;
    // MayOverwrite is not needed here, as ChooseSaveFile has already asked about an existing file.
    // Name, digest and modified state change only after the write succeeded.
    RememberDisk(*name, FileDigest(*name));
    Editor.CurrentTblName = *name;
    Editor.StatusSave = SavedAs(*name);
    Editor.SetModified(false);
    if (Editor.OnChanged)
        Editor.OnChanged();
    return true;
}

std::vector<AnsiString> TUtableFiles::VisibleRecentFiles()
{
    return RebuildRecentList(RecentTblFiles, [](const AnsiString &f) { return FileExists(f); });
}

void TUtableFiles::ClearRecentFiles()
{
    // Forgets the names only; the .tbl files stay on disk, unlike the layouts in ClearLayouts.
    RecentTblFiles.assign(RecentListSize, {});
    TIniFile ini(SettingsFileName());
    for (int k = 1; k <= RecentListSize; ++k)
        ini.WriteString(IniSection, "Opf" + IntToStr(k), {});
    if (!ini.UpdateFile())
        ShowError(ini.Error());
}

bool TUtableFiles::SaveOnExit()
{
    if (!Editor.Modified())
        return true;
    // There is no Cancel here: any answer but Yes lets the program exit without saving. False
    // comes back only when a requested save did not happen.
    if (MessageDlg(SaveQuestion(), TMsgDlgType::mtCustom, mbYes | mbNo) != mrYes)
        return true;
    return Editor.CurrentTblName.empty() ? SaveAs() : Save();
}

// ---- layouts ----

AnsiString TUtableFiles::LayoutHeader() const { return LayoutHeaderLine ? LayoutHeaderLine() : AnsiString("Font: Rom#L"); }

AnsiString TUtableFiles::LayoutTablePath() const
{
    const AnsiString &name = Editor.CurrentTblName;
    const AnsiString folder = ProgramFolder();
    // The folder with its separator, so that "/opt/prog2/" is not taken to lie below "/opt/prog".
    if (!folder.empty() && RusLowerCase(ExtractFilePath(name)).starts_with(RusLowerCase(folder)))
        return name.substr(folder.size());
    return name;
}

AnsiString TUtableFiles::LayoutName(const AnsiString &tblName)
{
    // "/data/Смета.tbl" gives "Mak_Смета". The folder plays no part, so tables with equal file
    // names share one layout.
    return "Mak_" + ChangeFileExt(ExtractFileName(tblName), {});
}

AnsiString TUtableFiles::LayoutFileName(const AnsiString &layoutName) { return MaketsFolder() + layoutName + ".txt"; }

bool TUtableFiles::Report(const AnsiString &file)
{
    // With a viewer hooked in, the document itself is the answer and the window steps aside;
    // otherwise the status text tells where the layout is. The result is always true, so callers
    // can return it directly.
    if (OpenDocument) {
        OpenDocument(file);
        if (HideWindow)
            HideWindow();
    } else {
        Editor.StatusSave = Ansi("Макет сохранен как\r\n") + file;
        if (Editor.OnChanged)
            Editor.OnChanged();
    }
    return true;
}

bool TUtableFiles::NewLayout()
{
    if (Editor.CurrentTblName.empty()) {
        ShowMessage(Ansi("Табличный файл не открыт"));
        return false;
    }
    // The layout refers to the table by its path and holds no data, so changes not yet saved would
    // be missing from it.
    if (Editor.Modified()) {
        ShowMessage(Ansi("Табличный файл не сохранен после модификации"));
        return false;
    }
    const AnsiString text = JoinLines({LayoutHeader(), "", TableTagLine(LayoutTablePath()), ""});
    const AnsiString name = LayoutName(Editor.CurrentTblName);
    const AnsiString file = LayoutFileName(name);
    // Asked before the list or any file is touched, so a refusal changes nothing.
    if (ReleaseDocument && !ReleaseDocument(file))
        return false;
    KeepSize(RecentLayouts);
    // Must be found out before UpdateRecentList, after which the name is in the list in any case.
    const bool listed = std::find(RecentLayouts.begin(), RecentLayouts.end(), name) != RecentLayouts.end();
    UpdateRecentList(RecentLayouts, name);
    ForceDirectories(MaketsFolder());
    // The new layout replaces the old file whole, or the old file and its PDF stay as they were.
    if (AnsiString error; !WriteFileSafely(file, text, error)) {
        ShowError(error);
        return false;
    }
    // That PDF belongs to the replaced text. It is removed only after the new text is written, and
    // only if the layout was listed before.
    if (listed)
        DeleteFile(MaketsFolder() + name + ".pdf");
    return Report(file);
}

bool TUtableFiles::OpenLayout(const AnsiString &layoutName)
{
    const AnsiString file = LayoutFileName(layoutName);
    if (!FileExists(file))
        return false;
    return Report(file);
}

std::vector<AnsiString> TUtableFiles::VisibleLayouts()
{
    // The list holds layout names, not paths, so each is turned into its .txt file for the check.
    return RebuildRecentList(RecentLayouts, [](const AnsiString &n) { return FileExists(LayoutFileName(n)); });
}

bool TUtableFiles::ClearLayouts()
{
    KeepSize(RecentLayouts);
    // With nothing listed there is no question, and the result is the same false as for a declined
    // one.
    if (std::all_of(RecentLayouts.begin(), RecentLayouts.end(), [](const AnsiString &n) { return n.empty(); }))
        return false;
    if (MessageDlg(Ansi("Удалить файлы макетов из списка?"), TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes)
        return false;
    TIniFile ini(SettingsFileName());
    for (int k = 1; k <= RecentListSize; ++k) {
        const AnsiString &n = RecentLayouts[static_cast<size_t>(k - 1)];
        if (!n.empty()) {
            // The names are the only way to the files, so the list itself is emptied after the
            // loop.
            DeleteFile(LayoutFileName(n));
            DeleteFile(MaketsFolder() + n + ".pdf");
        }
        ini.WriteString(IniSection, "Mak" + IntToStr(k), {});
    }
    if (!ini.UpdateFile())
        ShowError(ini.Error());
    RecentLayouts.assign(RecentListSize, {});
    return true;
}

// ---- text export ----

bool TUtableFiles::ExportText(bool byColumns)
{
    AnsiString answer;
    if (QueryDelimiter)
        answer = QueryDelimiter();
    else
        QueryString(Ansi("Разделитель данных: EOLN(#13#10), TAB(#9), один или несколько символов"), "EOLN", {}, answer, 0,
                    true, true, false, false);
    // An empty answer ends the export; there is no default delimiter at this point.
    if (answer.empty())
        return false;
    // Two words stand for characters hard to type: "EOLN" gives CR LF, "TAB" a tab. Another
    // answer, such as ";" or "||", is used as it stands.
    const AnsiString delimiter = answer == "EOLN" ? AnsiString("\r\n") : answer == "TAB" ? AnsiString("\t") : answer;
    const std::optional<AnsiString> name = ChooseSaveFile(Ansi("Текстовые-файлы (*.txt)|*.txt|Все файлы (*.*)|*.*"), ".txt");
    if (!name || !SaveGridToText(Editor.Table, *name, delimiter, byColumns ? 0 : 1))
        return false;
    // CurrentTblName and the modified state stay as they are: a text copy does not count as saving
    // the table.
    Editor.StatusSave = SavedAs(*name);
    if (Editor.OnChanged)
        Editor.OnChanged();
    return true;
}

// Document pages: one editor per page, files, recent files, the status that follows the editor.
#include "app/DocSpecialSet.h"

#include "app/DocSpecialSetTools.h"
#include "util/SpecSetScaleEdit.h"
#include "editor/Debug.h"
#include "pdf/QorCommonsText.h"
#include "platform/Clipboard.h"
#include "platform/Dialogs.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "util/UfuncExtr.h"
#include "util/UfuncExtrMarkup.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <utility>

// Carries a double click over to the next mouse press: EditorDblClick sets it and EditorMouseDown
// clears it and opens the matching editor. There is one flag for all pages, not one per editor.
bool DblClickArmed = false;

namespace {

// The one spelling of a file name that comparisons use: the canonical path of an existing file,
// the cleaned absolute path otherwise. Names are compared exactly (the file system is
// case-sensitive, so names differing in case are different files).
AnsiString CanonicalName(const AnsiString &name)
{
    // An empty name belongs to the start page and must not turn into a path that could equal a
    // real one.
    if (name.empty())
        return {};
    const QFileInfo fi(PlainLocalFileName(name));
    // Qt resolves links and relative parts here, so two routes to one file compare equal. It
    // returns an empty string when the file does not exist, hence the second way below.
    QString c = fi.canonicalFilePath();
    if (c.isEmpty())
        c = QDir::cleanPath(fi.absoluteFilePath());
    return FromLocalFileName(c);
}

AnsiString TextFileFilter()
{
    return Ansi("Текстовые файлы (*.txt)|*.txt|Все файлы (*.*)|*.*");
}

// Well-formed UTF-8 holding Cyrillic letters (U+0400..U+052F). Russian text in 1251 almost never
// is well-formed UTF-8: its letters are bytes above 0xBF that no continuation byte follows.
bool IsUtf8WithCyrillic(std::string_view text)
{
    // Plain ASCII ends with false, as does UTF-8 without Cyrillic; OpenFile then asks nothing,
    // even when other non-ASCII letters are present.
    bool cyrillic = false;
    for (const char *p = text.data(), *end = p + text.size(); p < end;) {
        // ASCII bytes, NUL included, are passed over here. That is why a zero from the decoder
        // below can only mean a malformed sequence.
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        const char32_t c = qor::NextUtf8CodePoint(p, end);
        if (c == 0)
            return false;
        // The scan goes on after the first Cyrillic letter, because a malformed byte further on
        // still makes the answer false.
        cyrillic = cyrillic || (c >= 0x400 && c <= 0x52F);
    }
    return cyrillic;
}

// The characters of a well-formed UTF-8 text that 1251 has no byte for, with their 1-based line
// numbers, in text order.
std::vector<std::pair<int, char32_t>> CharsOutside1251(std::string_view text)
{
    std::vector<std::pair<int, char32_t>> found;
    int line = 1;
    for (const char *p = text.data(), *end = p + text.size(); p < end;) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            // Only '\n' raises the count, so a CR LF pair is one line break.
            line += *p++ == '\n' ? 1 : 0;
            continue;
        }
        const char32_t c = qor::NextUtf8CodePoint(p, end);
        // The byte order mark is not text and is not reported as lost. Each occurrence of another
        // character is listed, so a repeated one counts again.
        if (c != 0xFEFF && UnicodeToCp1251(c) < 0)
            found.emplace_back(line, c);
    }
    return found;
}

// The part of a question that tells what 1251 cannot hold: the lead, the count, when they turn
// into "?", and the first few characters by their code and line. Empty when nothing is lost.
AnsiString LossReport(std::string_view text, const AnsiString &lead, const AnsiString &when)
{
    const std::vector<std::pair<int, char32_t>> lost = CharsOutside1251(text);
    if (lost.empty())
        return {};
    AnsiString r = lead + IntToStr(int64_t(lost.size())) + " (" + when + Ansi(" они станут знаком \"?\")");
    // Five entries keep the message box short; the count in the first line still covers all of
    // them.
    constexpr size_t shown = 5;
    for (size_t k = 0; k < std::min(shown, lost.size()); ++k) {
        // The largest code point, 10FFFF, needs six digits. to_chars writes no terminating zero,
        // so the string is built from the pointer range.
        char hex[8];
        const auto end = std::to_chars(hex, hex + sizeof hex, unsigned(lost[k].second), 16).ptr;
        AnsiString code(hex, end);
        std::transform(code.begin(), code.end(), code.begin(), [](char c) { return char(std::toupper(static_cast<unsigned char>(c))); });
        // Pads to the usual four digits: 0x3B1 gives "3b1", then "3B1", then "03B1", shown as
        // U+03B1. Longer codes get no zeros.
        code.insert(0, code.size() < 4 ? 4 - code.size() : 0, '0');
        r += "\r\n" + Ansi("  строка ") + IntToStr(lost[k].first) + ": U+" + code;
    }
    if (lost.size() > shown)
        r += "\r\n  ...";
    return r;
}

// What a file that is not text is, told by its first bytes or by a NUL byte anywhere (1251 text
// never holds one); empty for a text.
AnsiString NotTextKind(const TZevRudMemoStrings &lines)
{
    // None of these heads holds a line break, so comparing them with the first line is enough. A
    // line shorter than a head does not match.
    static const struct {
        std::string_view Head;
        const char *Kind;
    } signatures[] = {{"%PDF-", "PDF-файл"},          {"GIF8", "рисунок GIF"},
                      {"\x89PNG", "рисунок PNG"}, {"\xFF\xD8\xFF", "рисунок JPEG"},
                      {"PK\x03\x04", "архив ZIP"},  {"PK\x05\x06", "архив ZIP"}};
    if (lines.Count() == 0)
        return {};
    for (const auto &s : signatures)
        if (lines[0].compare(0, s.Head.size(), s.Head) == 0)
            return Ansi(s.Kind);
    // Reached only when no signature matched; it reads all lines, since a NUL byte may stand
    // anywhere.
    for (int i = 0; i < lines.Count(); ++i)
        if (lines[i].find('\0') != AnsiString::npos)
            return Ansi("в нём есть нулевые байты");
    return {};
}

} // namespace

bool TFormDocSpecialSet::ConfirmPaste()
{
    // the clipboard's own text, before it is made 1251
    const AnsiString report = LossReport(GetClipboardTextUtf8(), Ansi("В буфере обмена есть знаки, которых нет в Windows-1251: "),
                                         Ansi("при вставке"));
    // The question appears only when something would be lost. True means the paste may go on; an
    // answer other than Yes stops it.
    return report.empty() ||
           MessageDlg(report + "\r\n" + Ansi("Вставить текст?"), TMsgDlgType::mtWarning, mbYes | mbNo) == mrYes;
}

// Pages of these files close without a save question, so edits in them are dropped. The personal
// archive _archfl3.txt is left out and is exempt only from the recent list.
std::vector<AnsiString> TFormDocSpecialSet::CloseExemptFiles() const
{
    const AnsiString in = ProgramFolder() + "INFILES/";
    return {in + "_demofl1.txt", in + "_demofl2.txt", in + "_demofl3.txt",
            in + "_demofl4.txt", in + "_demofl5.txt", in + "_linkhelp.txt"};
}

// Both sides are made canonical, so a linked or relative path to a listed file is recognised too.
bool TFormDocSpecialSet::IsCloseExempt(const AnsiString &fileName) const
{
    const AnsiString c = CanonicalName(fileName);
    for (const AnsiString &f : CloseExemptFiles())
        if (CanonicalName(f) == c)
            return true;
    return false;
}

// Keeps the program's own texts out of the recent files: the close-exempt ones, the archive text
// and whatever lies in the MAKETS folder.
bool TFormDocSpecialSet::IsRecentExempt(const AnsiString &fileName) const
{
    if (IsCloseExempt(fileName))
        return true;
    const AnsiString c = CanonicalName(fileName);
    if (c == CanonicalName(ProgramFolder() + "INFILES/_archfl3.txt"))
        return true;
    // The slash ends the folder's name, so a neighbour such as MAKETS2 does not pass for MAKETS in
    // the prefix test.
    const AnsiString makets = CanonicalName(ProgramFolder() + "MAKETS") + "/";
    return c.compare(0, makets.size(), makets) == 0;
}

// Adds a page with its editor and selects it. The first page ever made becomes the nameless start
// page. Position i in EditorList and tab i in Pages stand for the same page, and the other methods
// rely on that.
void TFormDocSpecialSet::NewPage()
{
    // Read before the new editor joins the list, while an empty list still means this is the first
    // page.
    const bool startPage = EditorList.empty();
    // The tab widget takes the sheet over in addTab, and the sheet owns the editor, so deleting
    // the sheet in RemovePage deletes both.
    auto *sheet = new QWidget;
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *editor = new TZevSyntaxMemo(sheet);
    layout->addWidget(editor);
    TFont font;
    font.Name = FromQStringRaw(this->font().family());
    // A window font sized in pixels reports -1 points; 10 is used then.
    font.SetSize(this->font().pointSize() > 0 ? this->font().pointSize() : 10);
    editor->SetFont(font);
    editor->Color = clWhite;

    editor->OnWordInfo = [this](TZevCustomSyntaxMemo *s, int x, int y, int token, int row, bool show) {
        ShowWordInfo(s, x, y, token, row, show);
    };
    editor->OnChange = [this](TZevCustomSyntaxMemo *s, TChangedItems items) { UpdateStatus(s, items); };
    editor->OnClick = [this](TZevCustomSyntaxMemo *) {
        if (ActiveEditor)
            ActiveEditor->setFocus();
    };
    editor->OnDblClick = [this](TZevCustomSyntaxMemo *) { EditorDblClick(); };
    editor->OnMouseDown = [this](TZevCustomSyntaxMemo *, TMouseButton, TShiftState, int, int) { EditorMouseDown(); };
    // A document without a name (the start page) takes no text by any key: the control refuses
    // typed characters itself; pasting is refused as the Paste command does, editing keys do nothing.
    // Elsewhere a paste that would lose characters is asked about as the Paste command asks.
    editor->OnKeyDown = [this](TZevCustomSyntaxMemo *s, uint16_t &key, TShiftState shift) {
        // Bits of the shift state other than Shift, Alt and Ctrl are ignored, so they cannot hide
        // a shortcut.
        const TShiftState mods = shift & (ssShift | ssAlt | ssCtrl);
        const bool paste = (key == 'V' && mods == ssCtrl) || (key == VK_INSERT && mods == ssShift);
        if (!s->Lines->FileName().empty()) {
            // The key comes by reference, and setting it to 0 swallows it. A read-only page is not
            // asked.
            if (paste && !s->ReadOnly() && !ConfirmPaste())
                key = 0;
            return;
        }
        if (paste) {
            key = 0;
            ShowMessage(Ansi("Задайте файл спецнабора"));
        } else if (key == VK_BACK || key == VK_TAB || key == VK_RETURN || key == VK_DELETE || key == VK_F5 ||
                   key == VK_F6 || (key == 'X' && mods == ssCtrl)) {
            key = 0;
        }
    };

    TZevSyntaxAttributes &a = *editor->SyntaxAttributes;
    a.Attributes[255].TextColor = clBlack;
    // Kind 255 sets the look of keywords, and the nine kinds 246 to 254 below take a copy of it.
    // Changes to 255 made after that copy would not reach them.
    a.Attributes[255].Style = TFontStyles(fsBold | fsUnderline);
    a.Attributes[155].TextColor = 0xFF0000;
    a.CopyTokenAttributes(255, {254, 253, 252, 251, 250, 249, 248, 247, 246});
    // Recolours a word when KeywordKinds lists it and otherwise leaves the parser's own kind. The
    // word is lowered first, so the keys of the map have to be in lower case.
    editor->SetOnParseWord([this](TZevSyntaxParser *, const AnsiString &word, int, int, TToken &kind) {
        if (KeywordKinds.empty())
            return;
        auto it = KeywordKinds.find(RusLowerCase(word));
        if (it != KeywordKinds.end())
            kind = TToken(it->second);
    });

    // The start page's document has no name; every other new document is "UntitledN.txt".
    if (startPage) {
        // The empty name is the mark by which saving, closing, pasting and tag insertion recognise
        // the start page.
        editor->Lines->SetFileName({});
        editor->Lines->Untitled = false;
    } else if (editor->Lines->FileName().empty()) {
        editor->Lines->NewDocument();
    } else {
        // Untitled tells that the name is not yet a file of the user's: SaveDocument asks for a
        // name, and PageIndexOfFile passes the page over.
        editor->Lines->Untitled = true;
    }

    // Must come before addTab. Adding the first tab already changes the current page, and that
    // selects an editor by its index in this list.
    EditorList.push_back(editor);
    const int index = Pages->addTab(sheet, QString());
    // Replaces the whole option set, so a new page starts without read-only and without overwrite
    // mode.
    editor->SetOptions(TZevRudMemoOptions(smoShowFileNameInTabSheet | smoShowFileNameInFormCaption | smoAutoGutterWidth));
    SelectPage(index);
}

void TFormDocSpecialSet::SelectPage(int index)
{
    // The tab widget reports no change when the index stays the same, so in that case the editor
    // is selected directly.
    if (Pages->currentIndex() != index)
        Pages->setCurrentIndex(index);  // its page change selects the editor
    else
        SelectEditorByIndex(index);
}

// Returns null for an index out of range, including the -1 that a tab widget without tabs reports.
TZevSyntaxMemo *TFormDocSpecialSet::GetEditor(int index) const
{
    return index >= 0 && index < int(EditorList.size()) ? EditorList[size_t(index)] : nullptr;
}

void TFormDocSpecialSet::SelectEditorByIndex(int index)
{
    SetActiveEditor(GetEditor(index));
}

// Makes an editor current and brings the status panels and commands in line with it. Null is
// allowed and clears the panels.
void TFormDocSpecialSet::SetActiveEditor(TZevSyntaxMemo *editor)
{
    ActiveEditor = editor;
    // The hook captures nothing and reads the window at each call, so it yields the editor active
    // at that moment, or null when there is no window.
    TFormDebug::ActiveEditor = [] () -> TZevCustomSyntaxMemo * {
        return FormDocSpecialSet ? FormDocSpecialSet->ActiveEditor : nullptr;
    };
    if (editor) {
        UpdateStatus(editor, TChangedItems(ciText | ciSelection | ciSections | ciUndoStack | ciOptions));
        // Only a page with text and something to undo takes the focus.
        if (editor->Lines->Count() > 0 && editor->Range->CanUndo())
            editor->setFocus();
    } else {
        for (int i = 0; i < 3; ++i)
            SetStatusText(i, {});
        UpdateActions();
    }
}

// Finds the page that holds a file, or gives -1. Names are compared in canonical form.
int TFormDocSpecialSet::PageIndexOfFile(const AnsiString &fileName) const
{
    const AnsiString c = CanonicalName(fileName);
    for (size_t i = 0; i < EditorList.size(); ++i) {
        const AnsiString &n = EditorList[i]->Lines->FileName();
        // An untitled page has only a proposed name; it must not be taken for a real file that
        // happens to be called the same.
        if (!n.empty() && !EditorList[i]->Lines->Untitled && CanonicalName(n) == c)
            return int(i);
    }
    return -1;
}

// Frees a layout file from its page. True means no page holds the file any more; false means the
// page has unsaved changes, was brought to the front and stays open.
bool TFormDocSpecialSet::ReleaseLayoutPage(const AnsiString &fileName)
{
    const int page = PageIndexOfFile(fileName);
    if (page < 0)
        return true;
    if (GetEditor(page)->Lines->Modified()) {
        SelectPage(page);
        MessageDlg(Ansi("Макет ") + fileName + Ansi(" открыт на странице главного окна и изменён там.") + "\r\n" +
                       Ansi("Сохраните или закройте эту страницу."),
                   TMsgDlgType::mtWarning, mbOK);
        return false;
    }
    // The page has no changes, so it goes without a question.
    RemovePage(page);
    return true;
}

void TFormDocSpecialSet::ReloadChangedPages()
{
    // Starts at 1 because page 0 is the nameless start page.
    for (size_t i = 1; i < EditorList.size(); ++i) {
        TZevSyntaxMemo *editor = EditorList[i];
        // Unsaved changes take priority over a newer file on disk; SaveLinesAs asks about that
        // conflict later.
        if (editor->Lines->Modified() || editor->Lines->Untitled)
            continue;
        // The page is now the only copy of a deleted file: closing it asks to save.
        if (editor->Lines->GoneFromDisk()) {
            editor->Lines->SetModified(true);
            UpdateStatus(editor, ciText);
            continue;
        }
        if (!editor->Lines->ChangedOnDisk())
            continue;
        // Taken before loading and put back after Reset, so that the user finds the reloaded page
        // at the same place and in the same mode.
        const TPoint caret = editor->Range->Caret;
        const bool readOnly = editor->ReadOnly();
        try {
            editor->Lines->LoadFromFile(editor->Lines->FileName());
        } catch (const std::exception &) {
            continue;  // unreadable now: the page keeps the text it has
        }
        editor->Range->Reset();
        if (readOnly) // a page kept from edits stays so
            editor->SetOptions(TZevRudMemoOptions(editor->Options() | smoReadOnly));
        editor->Range->SetCaret(caret);
    }
}

// Opens a file on a new page, or shows the page that already has it; an empty name asks for a file
// first. On false the page made for the file has been removed again, so a failed or refused
// opening leaves none behind.
bool TFormDocSpecialSet::OpenFile(const AnsiString &fileName)
{
    AnsiString name = fileName;
    if (name.empty()) {
        TFileDialogOptions o;
        o.Filter = TextFileFilter();
        const std::vector<AnsiString> chosen = Dialogs().OpenFiles(o);
        if (chosen.empty())
            return false;
        name = chosen.front();
    }
    // a file is never opened twice
    const int open = PageIndexOfFile(name);
    if (open >= 0) {
        SelectPage(open);
        return true;
    }
    // NewPage puts the page last and selects it. The steps below therefore reach it as back() and,
    // when giving up, as index size - 1.
    NewPage();
    TZevSyntaxMemo *editor = EditorList.back();
    try {
        // Loaded under its canonical name, so the page carries the resolved path.
        editor->Lines->LoadFromFile(CanonicalName(name));
    } catch (const std::exception &e) {
        RemovePage(int(EditorList.size()) - 1);
        EventsException(Ansi("Ошибка чтения файла ") + name + "\r\n" + e.what());
        return false;
    }
    editor->Range->Reset();
    // NewPage selected the page while it was still empty; selecting the editor again brings the
    // status up to date with the loaded text.
    SelectEditorByIndex(int(EditorList.size()) - 1);
    // A file that is not text is told before it is shown, and shown read-only: an edit and a
    // save would not give the file back.
    if (const AnsiString kind = NotTextKind(*editor->Lines); !kind.empty()) {
        if (MessageDlg(Ansi("Файл ") + name + Ansi(" - не текст (") + kind + ").\r\n" +
                           Ansi("Правка и запись его как текста могут его испортить.") + "\r\n" +
                           Ansi("Открыть его только для чтения?"),
                       TMsgDlgType::mtWarning, mbYes | mbNo) != mrYes) {
            RemovePage(int(EditorList.size()) - 1);
            return false;
        }
        // Returns before the UTF-8 question, since converting such a file makes no sense.
        editor->SetOptions(TZevRudMemoOptions(editor->Options() | smoReadOnly));
        AddRecent(name);
        return true;
    }
    // Texts are 1251: a UTF-8 file is told, and changed only when the user says so (the change is
    // one undoable edit and reaches the file at the next save).
    if (const AnsiString text = editor->Lines->GetText(); IsUtf8WithCyrillic(text)) {
        // Cancel drops the page, No keeps the bytes as they are, Yes converts them. The report of
        // lost characters is empty when there are none.
        const int answer = MessageDlg(Ansi("Файл ") + name + Ansi(" записан в кодировке UTF-8, а тексты спецнабора - в Windows-1251.") +
                                          LossReport(text, "\r\n" + Ansi("Знаков, которых нет в Windows-1251: "), Ansi("при переводе")) + "\r\n" +
                                          Ansi("Перевести текст в Windows-1251? (Нет - оставить как есть)"),
                                      TMsgDlgType::mtWarning, mbYes | mbNo | mbCancel);
        if (answer == mrCancel) {
            RemovePage(int(EditorList.size()) - 1);
            return false;
        }
        // rfind from position 0 tests only the very beginning of the text; if a byte order mark
        // stands there, its three bytes are left out of the conversion.
        if (answer == mrYes)
            editor->Lines->SetText(Utf8ToAnsi(std::string_view(text).substr(text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0)));
    }
    AddRecent(name);
    return true;
}

// Saves the active page. True also covers the case with nothing to save; false means not saved,
// and ClosePage and SaveAllDocuments stop on it.
bool TFormDocSpecialSet::SaveDocument()
{
    if (!ActiveEditor)
        return true;
    if (ActiveEditor->Lines->FileName().empty()) {
        ShowMessage(Ansi("Задайте файл спецнабора"));
        return false;
    }
    // The name was made up by the program, so the user chooses the real one.
    if (ActiveEditor->Lines->Untitled)
        return SaveDocumentAs();
    return SaveLinesAs(ActiveEditor->Lines->FileName());
}

bool TFormDocSpecialSet::SaveLinesAs(const AnsiString &fileName)
{
    // Another program's text in the page's own file is replaced only when the user says so.
    TZevRudMemoStrings *lines = ActiveEditor->Lines.get();
    // Asked only when the target is the page's own file, as ChangedOnDisk speaks about that file
    // and not about another one chosen in Save as.
    if (CanonicalName(fileName) == CanonicalName(lines->FileName()) && lines->ChangedOnDisk() &&
        MessageDlg(Ansi("Файл ") + fileName + Ansi(" изменён на диске после того, как страница его прочла.") + "\r\n" +
                       Ansi("Записать текст страницы поверх него?"),
                   TMsgDlgType::mtWarning, mbYes | mbNo) != mrYes)
        return false;
    try {
        ActiveEditor->Lines->SaveToFile(fileName);
    } catch (const std::exception &e) {
        // The error is shown and false returned, so a close that waited for this save leaves the
        // page open.
        EventsException(Ansi("Ошибка записи файла ") + fileName + "\r\n" + e.what());
        return false;
    }
    UpdateStatus(ActiveEditor, ciText);
    return true;
}

bool TFormDocSpecialSet::SaveDocumentAs()
{
    if (!ActiveEditor)
        return true;
    if (ActiveEditor->Lines->FileName().empty()) {
        ShowMessage(Ansi("Задайте файл спецнабора"));
        return false;
    }
    TFileDialogOptions o;
    o.Filter = TextFileFilter();
    o.FileName = ActiveEditor->Lines->FileName();
    o.DefaultExt = "txt";
    const std::optional<AnsiString> chosen = Dialogs().SaveFile(o);
    // Cancelling counts as not saved, which also stops a close that began with the save question.
    if (!chosen || chosen->empty())
        return false;
    // Two pages never hold one file: the other page's next save would overwrite this one.
    if (const int other = PageIndexOfFile(*chosen); other >= 0 && GetEditor(other) != ActiveEditor) {
        MessageDlg(Ansi("Файл ") + *chosen + Ansi(" открыт на другой странице.") + "\r\n" +
                       Ansi("Закройте её или выберите другое имя."),
                   TMsgDlgType::mtWarning, mbOK);
        return false;
    }
    return SaveLinesAs(*chosen);
}

// Saves changed pages one after another without switching tabs, by pointing ActiveEditor at each
// in turn, since SaveDocument works on that one.
bool TFormDocSpecialSet::SaveAllDocuments()
{
    TZevSyntaxMemo *shown = GetEditor(Pages->currentIndex());
    bool ok = true;
    // Stops at the first page that fails or is cancelled; pages saved before it stay saved. The
    // start page at 0 is not visited.
    for (int i = int(EditorList.size()) - 1; i >= 1 && ok; --i) {
        TZevSyntaxMemo *editor = EditorList[size_t(i)];
        if (!editor->Lines->Modified())
            continue;
        ActiveEditor = editor;
        ok = SaveDocument();
    }
    // Runs after a failure as well, so that ActiveEditor matches the visible tab again.
    SetActiveEditor(shown);
    return ok;
}

// Removes a page without asking anything; questions about changes are the caller's task. An index
// out of range is ignored.
void TFormDocSpecialSet::RemovePage(int index)
{
    TZevSyntaxMemo *editor = GetEditor(index);
    if (!editor)
        return;
    // The list is shortened before the tab goes. removeTab can change the current page, and that
    // change looks editors up by their new positions.
    EditorList.erase(EditorList.begin() + index);
    // No method may reach this editor through ActiveEditor once its sheet is being deleted.
    if (ActiveEditor == editor)
        ActiveEditor = nullptr;
    QWidget *sheet = Pages->widget(index);
    Pages->removeTab(index);  // the neighbour shown now selects its editor
    // removeTab only takes the sheet out of the tab widget and does not delete it; this line does,
    // together with the editor in it.
    delete sheet;
    // Covers a removal that reports no page change, such as that of a page in the background.
    SelectEditorByIndex(Pages->currentIndex());
}

// Closes the active page, asking about changes first. True means nothing stands in the way, even
// where no page was closed; false means the user cancelled or the save failed.
bool TFormDocSpecialSet::ClosePage()
{
    if (!ActiveEditor)
        return true;
    const AnsiString name = ActiveEditor->Lines->FileName();
    if (name.empty())
        return true;  // the start page stays
    bool canClose = !ActiveEditor->Lines->Modified();
    // These files close even when modified, and the changes are dropped.
    if (IsCloseExempt(name)) {
        canClose = true;
    } else if (ActiveEditor->Lines->Modified()) {
        const int r = MessageDlg(Ansi("Сохранить изменения в ") + name + " ?", TMsgDlgType::mtWarning,
                                 mbYes | mbNo | mbCancel);
        // A question closed without an answer counts as Cancel, so the text is not lost by it.
        if (r == mrCancel || r == mrNone)
            return false;
        // After Yes the page closes only if the save succeeded; No gives the changes up.
        canClose = r == mrYes ? SaveDocument() : true;
    }
    if (canClose) {
        const auto it = std::find(EditorList.begin(), EditorList.end(), ActiveEditor);
        RemovePage(int(it - EditorList.begin()));
    }
    return canClose;
}

// Goes from the last page down to 1, so closing one does not shift those still to come. A refusal
// stops the loop, and pages closed before it stay closed.
bool TFormDocSpecialSet::CloseAllPages()
{
    const int n = int(EditorList.size());
    for (int i = n - 1; i >= 1; --i) {
        // ClosePage works on the active editor, and the user sees which page the question is
        // about.
        SelectPage(i);
        if (!ClosePage())
            return false;
    }
    return true;
}

// Puts a file at the top of the recent list; the last entry falls out when the list is full.
void TFormDocSpecialSet::AddRecent(const AnsiString &fileName)
{
    if (fileName.empty() || IsRecentExempt(fileName))
        return;
    const AnsiString name = CanonicalName(fileName);
    for (QAction *a : RecentActions)
        if (FromLocalFileName(a->text()) == name)
            return;  // a listed file keeps its place
    // Runs from the bottom up, so each slot takes its upper neighbour's text before that one is
    // overwritten: A, B, empty becomes A, A, B, and then the new name replaces the first A.
    for (int i = RecentCount - 1; i >= 1; --i) {
        RecentActions[size_t(i)]->setText(RecentActions[size_t(i - 1)]->text());
        RecentActions[size_t(i)]->setVisible(RecentActions[size_t(i - 1)]->isVisible());
    }
    // The text shown is also the stored path that OpenRecent reads back, so it must not be
    // shortened or decorated.
    RecentActions[0]->setText(PlainLocalFileName(name));
    RecentActions[0]->setVisible(true);
}

// The slot counts from 1. An empty slot does nothing, and neither does a file that is gone from
// disk, unless a page still holds it, in which case that page is shown.
void TFormDocSpecialSet::OpenRecent(int slot)
{
    if (slot < 1 || slot > RecentCount)
        return;
    const AnsiString name = FromLocalFileName(RecentActions[size_t(slot - 1)]->text());
    if (name.empty())
        return;
    const int open = PageIndexOfFile(name);
    if (open >= 0)
        SelectPage(open);
    else if (FileExists(name))
        OpenFile(name);
}

// The empty text is what frees a slot; UpdateActions hides slots by it as well.
void TFormDocSpecialSet::ClearRecents()
{
    for (QAction *a : RecentActions) {
        a->setText(QString());
        a->setVisible(false);
    }
}

// Refreshes only the panels that the change flags name. It reads ActiveEditor and ignores the
// sender, so an event from a background page shows the state of the active one.
void TFormDocSpecialSet::UpdateStatus(TZevCustomSyntaxMemo *, TChangedItems changes)
{
    TZevSyntaxMemo *e = ActiveEditor;
    if (!e || FDestroyed)
        return;
    if (changes & ciText)
        SetStatusText(1, e->Lines->Modified() ? "Modif" : "");
    // The caret counts from 0 and the panel from 1, column first: x 0 on y 4 is shown as "1:5".
    if (changes & ciSelection)
        SetStatusText(0, std::to_string(e->Range->Caret.x + 1) + ":" + std::to_string(e->Range->Caret.y + 1));
    if (changes & ciUndoStack)
        DebugRefreshUndoList(FormDebug);
    if (changes & ciOptions) {
        SetStatusText(2, e->HasOption(smoOverwrite) ? "Overwrite" : "Insert");
        // setChecked does not emit triggered, so the Read only command is not run from here.
        ActReadOnly->setChecked(e->HasOption(smoReadOnly));
        DebugRefreshOptions(FormDebug);
    }
    UpdateActions();
}

void TFormDocSpecialSet::ShowWordInfo(TZevCustomSyntaxMemo *sender, int x, int y, int tokenIndex, int, bool show)
{
    auto *editor = dynamic_cast<TZevSyntaxMemo *>(sender);
    if (!show || !editor) {
        PanelWordInfo->hide();
        return;
    }
    // The line comes from the editor's own word token; the row passed in is not used.
    const int line = editor->WordInfoToken.y;
    // The line is checked before its parser is asked for. A token no longer on the line hides the
    // panel instead of being read.
    if (!editor->Lines->IsValidLine(line) || tokenIndex < 0 || tokenIndex >= editor->Lines->GetLineParser(line)->Count()) {
        PanelWordInfo->hide();
        return;
    }
    const TZevSyntaxToken &t = editor->Lines->GetLineParser(line)->GetToken(tokenIndex);
    const AnsiString &text = editor->Lines->Get(line);
    // substr throws when the start lies past the text, hence the test; a length reaching too far
    // is cut by substr itself.
    const AnsiString word = size_t(t.Start) < text.size() ? text.substr(size_t(t.Start), size_t(t.Length)) : AnsiString();
    // The point comes in viewport coordinates, while the panel is placed in those of the window.
    const QPoint p = editor->viewport()->mapTo(this, QPoint(x, y));
    PanelWordInfo->move(p);
    LabelWordInfo->setText(ToQStringRaw(word));
    MemoWInfo->setPlainText(ToQString("Start at " + std::to_string(t.Start) + "\r\nLength is " +
                                      std::to_string(t.Length) + "\r\nToken is #" + std::to_string(int(t.Kind))));
    PanelWordInfo->raise();
    PanelWordInfo->show();
}

// Only arms the flag; the work is done by EditorMouseDown at the next press. The start page is not
// armed.
void TFormDocSpecialSet::EditorDblClick()
{
    if (ActiveEditor && !ActiveEditor->Lines->FileName().empty())
        DblClickArmed = true;
}

// On the press after a double click, turns the start of the selection into a line and a column,
// then opens the formula editor if that place is inside a formula and the scale editor otherwise.
// Other presses return at once.
void TFormDocSpecialSet::EditorMouseDown()
{
    if (!DblClickArmed || !ActiveEditor)
        return;
    DblClickArmed = false;
    const int64_t p = ActiveEditor->Range->GetSelStart();
    const std::vector<AnsiString> lines = ActiveEditor->Lines->Strings();
    int64_t start = 0;
    AnsiString line;
    int column = 0;
    // The fallback when no line matches the position: the last line, or 0 for an empty document,
    // with an empty text and column 0.
    DocLineIndex() = lines.empty() ? 0 : int(lines.size()) - 1;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int64_t len = int64_t(lines[i].size());
        if (start <= p && p < start + len + 2) {
            DocLineIndex() = int(i);
            line = lines[i];
            column = int(p - start);
            break;
        }
        start += len + 2;
    }
    // IsInsideFormula is given the column counted from 1, the two editors the one counted from 0.
    if (IsInsideFormula(line, column + 1)) {
        OpenFormulaAtCaret(line, column);
    } else {
        // The scale editor is opened only after the whole text is in the shared buffer;
        // DocLineIndex was set above for either editor.
        DocLinesBuffer() = lines;
        OpenScaleEditor(line, column);
    }
}

// Actions and menus of the main window, tag insertion and the two document templates.
#include "app/DocSpecialSet.h"

#include "app/DocSpecialSetTools.h"
#include "generator/DocumentFont.h"
#include "platform/Clipboard.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/FileTarget.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "util/UfuncExtrMarkup.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QFontDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>

#include <algorithm>
#include <string_view>

namespace {

// Decodes a UTF-8 literal of this source; the Cyrillic captions, hints and menu titles below go
// through it.
QString Q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Indexed by TTagItem::HintKind: 0 inserts at the caret, 1 makes the tag begin a line, 2 gives it
// a line of its own. InsertTagText works from the same three numbers, so a hint and the insertion
// it describes must keep one numbering.
const char *const HintTexts[3] = {"Вставка тега в позицию курсора", "Вставка тега в позицию курсора в начале строки",
                                  "Вставка тега в позицию курсора в начале отдельной строки"};

// The Latin key on the same key cap as a Cyrillic letter of the Russian layout, so that the
// window's Ctrl and Alt shortcuts work whichever layout is active.
int LatinKeyOfCyrillic(int key)
{
    // Only capital letters are listed; the loop below derives the small ones. A letter missing
    // here leaves its shortcuts dead in the Russian layout.
    static const std::pair<char16_t, int> map[] = {
        {u'Й', Qt::Key_Q}, {u'Ц', Qt::Key_W}, {u'У', Qt::Key_E}, {u'К', Qt::Key_R}, {u'Е', Qt::Key_T},
        {u'Н', Qt::Key_Y}, {u'Г', Qt::Key_U}, {u'Ш', Qt::Key_I}, {u'Щ', Qt::Key_O}, {u'З', Qt::Key_P},
        {u'Х', Qt::Key_BracketLeft}, {u'Ъ', Qt::Key_BracketRight}, {u'Ф', Qt::Key_A}, {u'Ы', Qt::Key_S},
        {u'В', Qt::Key_D}, {u'А', Qt::Key_F}, {u'П', Qt::Key_G}, {u'Р', Qt::Key_H}, {u'О', Qt::Key_J},
        {u'Л', Qt::Key_K}, {u'Д', Qt::Key_L}, {u'Ж', Qt::Key_Semicolon}, {u'Э', Qt::Key_Apostrophe},
        {u'Я', Qt::Key_Z}, {u'Ч', Qt::Key_X}, {u'С', Qt::Key_C}, {u'М', Qt::Key_V}, {u'И', Qt::Key_B},
        {u'Т', Qt::Key_N}, {u'Ь', Qt::Key_M}, {u'Б', Qt::Key_Comma}, {u'Ю', Qt::Key_Period}, {u'Ё', Qt::Key_QuoteLeft}};
    // The key is compared with both cases of the letter. For example U+0424 (Ф) and U+0444 (ф)
    // both give Qt::Key_A.
    for (const auto &[cyr, latin] : map)
        if (key == int(cyr) || key == int(QChar(cyr).toLower().unicode()))
            return latin;
    // Zero means the key is not a Cyrillic letter of the table; HandleKeyPreview then lets the key
    // go on.
    return 0;
}

} // namespace

// The order of the vector is the order of the tag menu, not of the numbers: 29 and 30 stand right
// after 12. The Tag number is the identity by which InsertTag finds an item and TagActions stores
// its action, so it must stay unique.
const std::vector<TTagItem> &TagItems()
{
    // Built once, at the first call, and kept until the program ends, so the returned reference
    // stays valid. Tags 11 and 12 have an empty text because InsertTag sends them to a file dialog
    // before it looks at this table.
    static const std::vector<TTagItem> items = {
        {1, "[p] - новый абзац", "[p]", 1},
        {2, "[pp] - без \"красной строки\"", "[pp]", 1},
        {3, "[/p] - конец абзаца", "[/p]", 0},
        {4, "[h] - заголовок (h1,h2,h3)", "[h]", 1},
        {5, "[s] - начало формулы", "[s]", 0},
        {6, "[/s] - конец формулы", "[/s]", 0},
        {7, "[l](...) - начало списка",
         "[l](type=\"1\" lipref=\"\" lidelim=\"\" liposit=\"\" lilength=\"\" lioff=\"\" liwidth=\"\" listyle=\"\" "
         "lifont=\"\" lhsize=\"\" shift=\"\")",
         2},
        {8, "[lh] - заголовок списка", "[lh]", 1},
        {9, "[li] - элемент списка", "[li]", 1},
        {10, "[/l] - конец списка", "[/l]", 2},
        {11, "[t](...) - ссылка на таблицу ...", "", 2},
        {12, "[g](...) - ссылка на картинку ...", "", 2},
        {29, "[o](...) - начало обрисовки ...",
         "[o](fgtype=\"0\" ofline=\"\" wdline=\"\" addoftop=\"\" addofbot=\"\" addofline=\"\" addwdline=\"\" "
         "penwdh=\"\" penclr=\"\" penstl=\"\" brushclr=\"\" brushstl=\"\")",
         2},
        {30, "[/o] - конец обрисовки", "[/o]", 2},
        {13, "[i] - начало курсива", "[i]", 0},
        {14, "[/i] - конец курсива", "[/i]", 0},
        {15, "[b] - начало жирности", "[b]", 0},
        {16, "[/b] - конец жирности", "[/b]", 0},
        {17, "[u] - начало подчеркивания", "[u]", 0},
        {18, "[/u] - конец подчеркивания", "[/u]", 0},
        {19, "[sp](N) - поле из N пробелов", "[sp](N)", 0},
        {21, "[sz](N) - корректор размера шрифта", "[sz](N)", 1},
        {22, "[pg] - новая страница", "[pg]", 2},
        {20, "[br] - перевод строки", "[br]", 0},
        {23, "[fl] - выравнивание строки", "[fl]", 1},
        {28, "[ml] - центрирование строки", "[ml]", 1},
        {24, "[sh](J1|J2) - сдвиг границ абзаца", "[sh](J1|J2)", 1},
        {25, "[cl](none) - цвет фрагмента текста", "[cl](none)", 0},
        {26, "[ld](N%) - вторая колонка списка", "[ld](N%)", 0},
        {27, "[pn](N) - страница в списке-содержании", "[pn](N)", 0},
        {31, "[r](https: ... ) - внешняя Web-ссылка", "[r](https:...,\"...\")", 0},
        {32, "[r](mailto: ... ) - внешняя Mail-ссылка", "[r](mailto:...,\"...\")", 0},
        {33, "[r](bmark: ... ) - внутренняя ссылка на закладку", "[r](bmark:...,\"...\")", 0},
        {34, "[m]( ... ) - закладка", "[m](...)", 0},
        {35, "[po](...) - межстроковый текст", "[po](...)", 0},
        {36, "[fn](Arl, ...) - установка небазового шрифта", "[fn](Arl,...)", 0},
        {37, "[fn](Cur, ...) - установка небазового шрифта", "[fn](Cur,...)", 0},
        {38, "[fn](Rom, ...) - установка небазового шрифта", "[fn](Rom,...)", 0},
        {39, "[fn](0) - восстановление базового шрифта", "[fn](0)", 0},
    };
    return items;
}

// Makes a window command with an object name and an optional shortcut. A null fn leaves the
// connecting to the caller, which is needed for handlers that return a value or take arguments,
// such as OpenFile or New_tMaket.
QAction *TFormDocSpecialSet::MakeAction(const char *name, const char *caption, const QKeySequence &key,
                                        void (TFormDocSpecialSet::*fn)())
{
    // The window is the parent: it deletes the action, and AllActions finds it among the window's
    // children.
    auto *a = new QAction(Q(caption), this);
    a->setObjectName(name);
    if (!key.isEmpty())
        a->setShortcut(key);
    // HandleKeyPreview accepts only actions with this context, so another context here would cut
    // the command off from the Russian layout.
    a->setShortcutContext(Qt::WindowShortcut);
    // The lambda drops the bool that triggered sends, which the member functions taken here have
    // no parameter for.
    if (fn)
        connect(a, &QAction::triggered, this, [this, fn] { (this->*fn)(); });
    // A shortcut works only for an action that belongs to a widget. Adding it to the window makes
    // the key work without the command being in a menu.
    addAction(a);
    return a;
}

// The counterpart of MakeAction for items without a shortcut: the action is not added to the
// window and is reached through the menus that CreateMenus puts it in. The std::function lets a
// caller bind arguments, such as a help page or a tag number.
QAction *TFormDocSpecialSet::MakeItem(const char *name, const char *caption, std::function<void()> fn)
{
    auto *a = new QAction(Q(caption), this);
    a->setObjectName(name);
    // The function is moved into the connection and lives as long as that does; an empty one
    // leaves the item unconnected.
    if (fn)
        connect(a, &QAction::triggered, this, [fn = std::move(fn)] { fn(); });
    return a;
}

// Fills the action members, RecentActions and TagActions. CreateMenus and UpdateActions use these
// pointers without a null check, so this has to run before them.
void TFormDocSpecialSet::CreateActions()
{
    using K = QKeySequence;
    ActFileNew = MakeAction("ActFileNew", "New", K(Qt::CTRL | Qt::Key_N), &TFormDocSpecialSet::NewPage);
    // OpenFile returns bool and takes a name, so it does not fit MakeAction's void() member
    // pointer and is connected separately. The same goes for the save and close commands below.
    ActFileOpen = MakeAction("ActFileOpen", "Open..", K(Qt::CTRL | Qt::Key_L), nullptr);
    connect(ActFileOpen, &QAction::triggered, this, [this] { OpenFile(); });
    ActFileSave = MakeAction("ActFileSave", "Save", K(Qt::CTRL | Qt::Key_S), nullptr);
    connect(ActFileSave, &QAction::triggered, this, [this] { SaveDocument(); });
    ActSaveAll = MakeAction("ActSaveAll", "Save all", K(Qt::CTRL | Qt::ALT | Qt::Key_S), nullptr);
    connect(ActSaveAll, &QAction::triggered, this, [this] { SaveAllDocuments(); });
    ActFileSaveAs = MakeAction("ActFileSaveAs", "Save as..", K(Qt::Key_F2), nullptr);
    connect(ActFileSaveAs, &QAction::triggered, this, [this] { SaveDocumentAs(); });
    ActFileClose = MakeAction("ActFileClose", "Close", K(Qt::CTRL | Qt::Key_O), nullptr);
    connect(ActFileClose, &QAction::triggered, this, [this] { ClosePage(); });
    ActCloseAll = MakeAction("ActCloseAll", "Close all", K(Qt::Key_F4), nullptr);
    connect(ActCloseAll, &QAction::triggered, this, [this] { CloseAllPages(); });
    ActClosePage = MakeAction("ActClosePage", "Close page", K(), nullptr);
    connect(ActClosePage, &QAction::triggered, this, [this] {
        // The nameless document is the start page, which must stay as page 0.
        if (ActiveEditor && !ActiveEditor->Lines->FileName().empty())
            ClosePage();
    });
    // The recent slots are made once, empty and hidden; AddRecent later writes a path into the
    // text, and that text is all OpenRecent has to go by.
    for (int i = 0; i < RecentCount; ++i) {
        const std::string name = "ActRecent" + std::to_string(i + 1);
        QAction *a = MakeAction(name.c_str(), "", K(), nullptr);
        a->setVisible(false);
        // The index is captured by value, as the loop variable is gone when the user clicks.
        // OpenRecent counts from 1, so slot 0 of the array is passed as 1.
        connect(a, &QAction::triggered, this, [this, i] { OpenRecent(i + 1); });
        RecentActions[size_t(i)] = a;
    }
    ActClearRecents = MakeAction("ActClearRecents", "Clear Recents", K(), &TFormDocSpecialSet::ClearRecents);
    ActExit = MakeAction("ActExit", "Exit", K(Qt::CTRL | Qt::Key_Q), nullptr);
    // Goes through the window's close event, so closing can still be refused there.
    connect(ActExit, &QAction::triggered, this, [this] { close(); });

    ActSrch = MakeAction("ActSrch", "Find", K(Qt::CTRL | Qt::Key_F), &TFormDocSpecialSet::ActSrchExecute);
    ActSrchNxt = MakeAction("ActSrchNxt", "Find Next", K(Qt::Key_F3), &TFormDocSpecialSet::ActSrchNxtExecute);
    ActRepl = MakeAction("ActRepl", "Replace", K(), &TFormDocSpecialSet::ActReplExecute);

    ActUndo = MakeAction("ActUndo", "Undo", K(), nullptr);
    // ActiveEditor is read when the command runs, not when it is made, so one action serves
    // whichever page is active. The same pattern is used for the other editing commands.
    connect(ActUndo, &QAction::triggered, this, [this] {
        if (ActiveEditor)
            ActiveEditor->Range->Undo();
    });
    ActCopy = MakeAction("ActCopy", "Copy", K(Qt::CTRL | Qt::Key_C), nullptr);
    connect(ActCopy, &QAction::triggered, this, [this] {
        if (ActiveEditor)
            ActiveEditor->Range->CopyToClipboard();
    });
    ActCut = MakeAction("ActCut", "Cut", K(Qt::CTRL | Qt::Key_X), nullptr);
    connect(ActCut, &QAction::triggered, this, [this] {
        if (ActiveEditor)
            ActiveEditor->Range->CutToClipboard();
    });
    ActPaste = MakeAction("ActPaste", "Paste", K(Qt::CTRL | Qt::Key_V), &TFormDocSpecialSet::PasteClipboard);
    ActSelAll = MakeAction("ActSelAll", "Select all", K(Qt::CTRL | Qt::Key_A), nullptr);
    connect(ActSelAll, &QAction::triggered, this, [this] {
        if (ActiveEditor)
            ActiveEditor->Range->SelectAll();
    });
    ActSelStart = MakeAction("ActSelStart", "Select from start", K(Qt::CTRL | Qt::ALT | Qt::Key_B), nullptr);
    connect(ActSelStart, &QAction::triggered, this, [this] {
        if (ActiveEditor)
            ActiveEditor->Range->SelectFromStart();
    });
    ActSelEnd = MakeAction("ActSelEnd", "Select to end", K(Qt::CTRL | Qt::ALT | Qt::Key_E), nullptr);
    connect(ActSelEnd, &QAction::triggered, this, [this] {
        if (ActiveEditor)
            ActiveEditor->Range->SelectToEnd();
    });
    ActReadOnly = MakeAction("ActReadOnly", "Read only", K(), nullptr);
    ActReadOnly->setCheckable(true);
    // Qt emits triggered for a user's choice but not for setChecked, so UpdateStatus can copy the
    // editor's option back into the check mark without running this handler.
    connect(ActReadOnly, &QAction::triggered, this, [this](bool checked) {
        if (!ActiveEditor)
            return;
        // The options are a bit set: only smoReadOnly is set or cleared, and the rest of the
        // editor's options keep their values.
        const TZevRudMemoOptions o = ActiveEditor->Options();
        ActiveEditor->SetOptions(TZevRudMemoOptions(checked ? (o | smoReadOnly) : (o & ~smoReadOnly)));
    });
    ActFont = MakeAction("ActFont", "Font..", K(), &TFormDocSpecialSet::ChooseEditorFont);
    actNewtMaket1 = MakeAction("actNewtMaket1", "New tMaket1", K(), nullptr);
    actNewtMaket2 = MakeAction("actNewtMaket2", "New tMaket2", K(), nullptr);
    actOpntMaket1 = MakeAction("actOpntMaket1", "Open tMaket1", K(), nullptr);
    actOpntMaket2 = MakeAction("actOpntMaket2", "Open tMaket2", K(), nullptr);
    actDeltMaket1 = MakeAction("actDeltMaket1", "Delete tMaket1", K(), nullptr);
    actDeltMaket2 = MakeAction("actDeltMaket2", "Delete tMaket2", K(), nullptr);
    // The number is the template slot. It becomes part of the file name in MaketFileName, so New,
    // Open and Delete with the same number work on the same file.
    connect(actNewtMaket1, &QAction::triggered, this, [this] { New_tMaket(1); });
    connect(actNewtMaket2, &QAction::triggered, this, [this] { New_tMaket(2); });
    connect(actOpntMaket1, &QAction::triggered, this, [this] { Opn_tMaket(1); });
    connect(actOpntMaket2, &QAction::triggered, this, [this] { Opn_tMaket(2); });
    connect(actDeltMaket1, &QAction::triggered, this, [this] { Del_tMaket(1); });
    connect(actDeltMaket2, &QAction::triggered, this, [this] { Del_tMaket(2); });
    // Commands without an effect stay out of sight.
    ActSelDelete = MakeAction("ActSelDelete", "Delete", K(), nullptr);
    ActAbout = MakeAction("ActAbout", "About", K(), nullptr);
    ActExportRTF = MakeAction("ActExportRTF", "Export as RTF..", K(), nullptr);
    ActSyntaxExport = MakeAction("ActSyntaxExport", "Export syntax..", K(), nullptr);
    ActSyntaxImport = MakeAction("ActSyntaxImport", "Import syntax..", K(), nullptr);
    // UpdateActions may later enable or disable some of these, but it does not make them visible
    // again.
    for (QAction *a : {ActSelDelete, ActAbout, ActExportRTF, ActSyntaxExport, ActSyntaxImport})
        a->setVisible(false);

    // window menu items
    mmFileMerg = MakeItem("mmFileMerg", "[Объединение PDF]  ", [] { LaunchFileMerge(); });
    mmLink0 = MakeItem("mmLink0", "Вставка ссылки через спецтеги",
                       [this] { ShowHelpPage("_spstags.htm", 360, true, "Tag_[r]"); });
    mmLink1 = MakeItem("mmLink1", "Ссылки PDF: справка", [this] { ShowHelpPage("_linkhelp.htm", 0, false); });
    // The text opens as an ordinary page. It is listed in CloseExemptFiles, so it closes without a
    // save question even after edits.
    mmLink2 = MakeItem("mmLink2", "Ссылки PDF: инструкция (текст)",
                       [this] { OpenFile(ProgramFolder() + "INFILES/_linkhelp.txt"); });
    mmPar1 = MakeItem("mmPar1", "Параметры генерации", [this] { mmPar1Click(); });
    // The item passes itself to the handler, which can tell from the pointer which of the three
    // flags was chosen.
    mmPar3 = MakeItem("mmPar3", "Флаг:  Выравнивание  с переносом слов ", [this] { SetHyphenationItem(mmPar3); });
    mmPar4 = MakeItem("mmPar4", "Флаг:  Первый слог слова при переносе  >2 зн.", [this] { SetHyphenationItem(mmPar4); });
    mmPar2 = MakeItem("mmPar2", "Флаг:  Выравнивание без переноса слов", [this] { SetHyphenationItem(mmPar2); });
    // A QActionGroup is exclusive by default: checking one of the three flags unchecks the one
    // checked before.
    auto *group = new QActionGroup(this);
    for (QAction *a : {mmPar3, mmPar4, mmPar2}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    // Sets the starting mark only. setChecked does not emit triggered, so SetHyphenationItem is
    // not called here.
    mmPar3->setChecked(true);
    mmTabl = MakeItem("mmTabl", "[Таблица]  ", [] { LaunchTableEditor(); });
    mmFormuls = MakeItem("mmFormuls", "[Набор формулы]  ", [] { LaunchFormulaEditor(); });
    mmShow = MakeItem("mmShow", "[Просмотр и Печать]  ", [this] { mmShowClick(); });
    mmTab1 = MakeItem("mmTab1", "Таблица символов №1", [] { LaunchSymbolTable(1); });
    mmTab2 = MakeItem("mmTab2", "Таблица символов №2", [] { LaunchSymbolTable(2); });
    mmTab3 = MakeItem("mmTab3", "Таблица символов №3", [] { LaunchSymbolTable(3); });
    mmRefSymb = MakeItem("mmRefSymb", "Сайты Html-символов", [this] { ShowHelpPage("RefHTMLSymb.htm", 0, false); });
    mmConvCode = MakeItem("mmConvCode", "Перевод: Unicode -> Html", [] { LaunchCodeConverter(); });
    mmInf1 = MakeItem("mmInf1", "О редакторе", [this] { ShowHelpPage("_annot.htm", 0, true); });
    mmInf4 = MakeItem("mmInf4", "Рекомендации", [this] { ShowHelpPage("_spshelp.htm", 0, true); });
    mniInf2 = MakeItem("mniInf2", "Теги спецнабора", [this] { ShowHelpPage("_spstags.htm", 360, true); });
    mmInf3 = MakeItem("mmInf3", "Редактор таблиц", [this] { ShowHelpPage("_spstab.htm", 360, true); });
    mmInf5 = MakeItem("mmInf5", "Настройка параметров", [this] { ShowHelpPage("_spsparm.htm", 0, true); });
    mmDict = MakeItem("mmDict", "Словарь терминов меню", [this] { ShowHelpPage("_diction.htm", 0, false); });
    // Makes a handler for one example file. Capturing the bare pointer is enough because string
    // literals last as long as the program; the program folder is asked for at the click.
    const auto example = [this](const char *file) { return [this, file] { OpenFile(ProgramFolder() + "INFILES/" + file); }; };
    mmExm1 = MakeItem("mmExm1", "Набор формул", example("_demofl1.txt"));
    mmExm2 = MakeItem("mmExm2", "Вставка объектов", example("_demofl2.txt"));
    mmExm4 = MakeItem("mmExm4", "Фрагмент матем. набора ", example("_demofl3.txt"));
    mmExm5 = MakeItem("mmExm5", "Интересные примеры", example("_demofl4.txt"));
    mmExm6 = MakeItem("mmExm6", "Нумерация и выравнивание", example("_demofl5.txt"));
    // Unlike the five demo texts above, this file is not in CloseExemptFiles, so closing it with
    // changes asks about saving. IsRecentExempt still keeps it out of the recent files.
    mmExm3 = MakeItem("mmExm3", "Личный архив", example("_archfl3.txt"));

    for (const TTagItem &t : TagItems()) {
        // The prefix changes after 34: tag 34 is named hmSetTeg34 and tag 35 hmSetTag35. Code that
        // looks an action up by its object name has to follow this spelling.
        const std::string name = (t.Tag <= 34 ? "hmSetTeg" : "hmSetTag") + std::to_string(t.Tag);
        const int tag = t.Tag;
        QAction *a = MakeItem(name.c_str(), t.Caption, [this, tag] { InsertTag(tag); });
        QString hint = Q(HintTexts[t.HintKind]);
        // These two tags open a file dialog, so their hint also says what kind of file is asked
        // for.
        if (t.Tag == 11)
            hint += Q(", параметр - имя файла типа .tbl");
        else if (t.Tag == 12)
            hint += Q(", параметр - имя графического файла");
        a->setToolTip(hint);
        a->setStatusTip(hint); // the long hint, for the status bars of the tool windows
        // Stored by tag number, which lets CreateMenus walk TagItems and fetch the action of each
        // item.
        TagActions[t.Tag] = a;
    }
}

// Builds both menu bars and the pop-up menu from actions that CreateActions has already made.
// Menus hold the same QAction objects as the window, so enabling, hiding or checking an action
// shows in each place it appears.
void TFormDocSpecialSet::CreateMenus()
{
    // the action menu bar
    QMenu *file = MainMenu->addMenu("&File");
    file->addActions({ActFileNew, ActFileOpen, ActFileSave, ActSaveAll, ActFileSaveAs});
    file->addSeparator();
    file->addActions({ActFileClose, ActCloseAll});
    QMenu *recents = file->addMenu("Recen&ts");
    // All slots go into the submenu now, the free ones being hidden. AddRecent then needs only to
    // change texts and visibility, with no menu rebuilt.
    for (QAction *a : RecentActions)
        recents->addAction(a);
    file->addSeparator();
    file->addAction(ActExit);
    QMenu *search = MainMenu->addMenu("Se&arch");
    search->addActions({ActSrch, ActSrchNxt, ActRepl});
    QMenu *edit = MainMenu->addMenu("&Edit");
    edit->addAction(ActUndo);
    edit->addSeparator();
    edit->addActions({ActCopy, ActCut, ActPaste});
    edit->addSeparator();
    edit->addActions({ActSelAll, ActSelStart, ActSelEnd});
    edit->addSeparator();
    edit->addAction(ActSelDelete);
    QMenu *service = MainMenu->addMenu("Se&rvice");
    service->addActions({ActFont, ActClearRecents});
    service->addSeparator();
    service->addActions({actNewtMaket1, actNewtMaket2});
    service->addSeparator();
    service->addActions({actOpntMaket1, actOpntMaket2});
    service->addSeparator();
    service->addActions({actDeltMaket1, actDeltMaket2});
    // Enabled states are worked out again just before a menu is drawn, so a menu is right even if
    // some change reached no other caller of UpdateActions.
    for (QMenu *m : {file, search, edit, service})
        connect(m, &QMenu::aboutToShow, this, [this] { UpdateActions(); });

    // the pop-up menu of the window and the pages
    PopUp = new QMenu(this);
    PopUp->setObjectName("PopUp");
    PopUp->addAction(ActClosePage);
    PopUp->addSeparator();
    // A separate entry rather than ActCopy itself, so that it can show Ctrl+Insert while ActCopy
    // keeps Ctrl+C. It only triggers ActCopy, and Qt ignores trigger on a disabled action.
    QAction *copy = PopUp->addAction(Q("Copy"), this, [this] { ActCopy->trigger(); });
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
    // The widget context ties the key to the pop-up menu itself. Pressed in the editor,
    // Ctrl+Insert is not caught here and reaches the editor as a key.
    copy->setShortcutContext(Qt::WidgetShortcut);
    PopUp->addAction(Q("Cut"), this, [this] { ActCut->trigger(); });
    QAction *paste = PopUp->addAction(Q("Paste"), this, [this] { ActPaste->trigger(); });
    paste->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Insert));
    // Same reason as for Copy: Shift+Insert has to reach the editor, whose OnKeyDown handler
    // checks pasting on its own.
    paste->setShortcutContext(Qt::WidgetShortcut);
    PopUp->addSeparator();
    // The casts give the list one element type; the window and the tab widget would otherwise not
    // fit in one initializer list.
    for (QWidget *w : {static_cast<QWidget *>(this), static_cast<QWidget *>(Pages)}) {
        // With this policy Qt emits customContextMenuRequested. The position comes in the
        // coordinates of the widget that emitted it, which is why w itself maps it to the screen.
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint &p) { UpdateActions(), PopUp->popup(w->mapToGlobal(p)); });
    }

    // the window menu
    MainMenu1->addAction(mmFileMerg);
    QMenu *link = MainMenu1->addMenu(Q("[Ссылка PDF]  "));
    link->addActions({mmLink0, mmLink1, mmLink2});
    QMenu *params = MainMenu1->addMenu(Q("[Параметры]  "));
    params->addAction(mmPar1);
    params->addSeparator();
    params->addActions({mmPar3, mmPar4, mmPar2});
    params->addSeparator();
    QMenu *tags = MainMenu1->addMenu(Q("[Вставка тега]  "));
    QMenu *ins = tags->addMenu(Q("Вставить тег в спецнабор"));
    ins->setObjectName("hmInsTegSet");
    // QMenu does not show tooltips of its actions by default; without this the hints set in
    // CreateActions would not appear over the menu.
    ins->setToolTipsVisible(true);
    // Follows the order of TagItems, so moving an item in that table moves it in the menu.
    for (const TTagItem &t : TagItems())
        ins->addAction(TagActions[t.Tag]);
    MainMenu1->addAction(mmTabl);
    MainMenu1->addAction(mmFormuls);
    MainMenu1->addAction(mmShow);
    QMenu *room = MainMenu1->addMenu(Q("[Кладовая кодов]  "));
    room->addActions({mmTab1, mmTab2, mmTab3, mmRefSymb, mmConvCode});
    QMenu *help = MainMenu1->addMenu(Q("[Информация]  "));
    help->addActions({mmInf1, mmInf4, mniInf2, mmInf3, mmInf5, mmDict});
    QMenu *examples = MainMenu1->addMenu(Q("[Примеры]  "));
    examples->addActions({mmExm1, mmExm2, mmExm4, mmExm5, mmExm6, mmExm3});

    // Copying in another program also changes what can be pasted, and no editor event reports
    // that; the clipboard's own signal keeps ActPaste right.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { UpdateActions(); });
}

// Collects actions by a recursive search of the window's children. The result therefore also holds
// entries that the menus created themselves, and a caller has to filter them, as HandleKeyPreview
// does.
std::vector<QAction *> TFormDocSpecialSet::AllActions() const
{
    std::vector<QAction *> all;
    for (QAction *a : findChildren<QAction *>())
        all.push_back(a);
    return all;
}

// Works out the state of the commands anew from ActiveEditor, EditorList and the clipboard, and
// keeps nothing between calls. It can therefore be called at any moment after CreateActions, with
// or without an active editor.
void TFormDocSpecialSet::UpdateActions()
{
    const bool editor = ActiveEditor != nullptr;
    const bool selection = editor && !ActiveEditor->Range->IsEmpty();
    // Looks at all pages and not just the active one, because ActSaveAll has work to do when a
    // page in the background has changes.
    bool modified = false;
    for (TZevSyntaxMemo *e : EditorList)
        modified = modified || e->Lines->Modified();
    for (QAction *a : {ActFileSave, ActFileSaveAs, ActFileClose, ActCloseAll, ActClosePage, ActSelAll, ActSelStart,
                       ActSelEnd, ActReadOnly, ActFont, ActExportRTF, ActSyntaxExport, ActSyntaxImport})
        a->setEnabled(editor);
    ActSaveAll->setEnabled(modified);
    ActUndo->setEnabled(editor && ActiveEditor->Range->CanUndo());
    ActCopy->setEnabled(selection);
    ActCut->setEnabled(selection);
    ActSelDelete->setEnabled(selection);
    ActPaste->setEnabled(editor && ClipboardHasText());
    // An empty text marks a free recent slot, so visibility follows from the text alone.
    for (QAction *a : RecentActions)
        a->setVisible(!a->text().isEmpty());
}

// Runs window shortcuts typed in the Russian layout. Qt sends such a key first as ShortcutOverride
// and then as KeyPress: the first is accepted here, the second triggers the action. True means the
// event is used up; false lets it go on as usual.
bool TFormDocSpecialSet::HandleKeyPreview(QKeyEvent *e)
{
    // Other modifier bits, such as the keypad flag, are dropped because they would make the
    // comparison with an action's shortcut fail.
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (e->type() == QEvent::KeyPress && e->key() == Qt::Key_Escape && mods == Qt::NoModifier)
        SetEscPressed(true);  // seen before any control acts; the key goes on
    // A letter typed alone or with Shift is ordinary text and must reach the editor.
    if (!(mods & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    const int latin = LatinKeyOfCyrillic(e->key());
    // Latin letters and other keys are left to Qt's own shortcut handling, which already knows
    // them.
    if (latin == 0)
        return false;
    // For example Ctrl with Ы becomes Ctrl+S, which is the shortcut of ActFileSave.
    const QKeySequence seq(QKeyCombination(mods, Qt::Key(latin)));
    for (QAction *a : AllActions()) {
        if (a->shortcut() != seq || a->shortcutContext() != Qt::WindowShortcut)
            continue;
        // Accepting the override makes Qt deliver the key as a plain KeyPress. The action waits
        // for that event; triggering it here as well would run it twice.
        if (e->type() == QEvent::ShortcutOverride) {
            e->accept();
            return true;
        }
        // The enabled flag may be out of date at this point, so it is refreshed first. A disabled
        // command still uses the key up, which keeps the letter from reaching the editor.
        UpdateActions();
        if (a->isEnabled())
            a->trigger();
        return true;
    }
    return false;
}

// ---- tag insertion ----

void TFormDocSpecialSet::InsertTag(int tag)
{
    // Tags 11 and 12 need a file name, so they are built by their own methods. The others have a
    // fixed text in TagItems; a number found nowhere inserts nothing.
    if (tag == 11)
        return InsertTableTag();
    if (tag == 12)
        return InsertPictureTag();
    for (const TTagItem &t : TagItems())
        if (t.Tag == tag)
            return InsertTagText(t.Text, t.HintKind);
}

// The text goes in as one undoable edit at the caret; the clipboard is left alone. A tag that
// must begin its line (kind 1 or 2) goes in at the caret, or before a selection, which it keeps;
// it never gets blanks before it: with only blanks before that place it replaces them from the
// line's start (a tag of its own line then ends it when text follows); at or past the end of a
// text it begins a new line after that text; between two texts it splits the line, the blanks at
// the split going, and a tag of its own line ends its piece.
void TFormDocSpecialSet::InsertTagText(const AnsiString &text, int hintKind)
{
    if (!ActiveEditor)
        return;
    // An empty name marks the start page, which holds no user text. The test comes before the
    // read-only one so that the user is told what is missing.
    if (ActiveEditor->Lines->FileName().empty()) {
        ShowMessage(Ansi("Задайте файл спецнабора"));
        return;
    }
    if (ActiveEditor->ReadOnly())
        return;
    TZevRudMemoRange &R = *ActiveEditor->Range;
    TZevRudMemoStrings &L = *ActiveEditor->Lines;
    AnsiString inserted = text;
    // Matters for kinds 1 and 2 only. Kind 0 leaves the selection as it is, and SetSelText then
    // replaces it.
    TPoint place = R.IsEmpty() ? R.Caret : R.SelStart;
    // The document's "Font:" header line stays whole and first: the tag goes after it.
    if (hintKind > 0 && place.y == 0 && L.Count() > 0) {
        // Only the yes or no of ReadDocumentHeader counts here; the parameters it reads are thrown
        // away.
        TSpecSetParams scratch;
        if (ReadDocumentHeader(L[0], scratch))
            place = L.Count() > 1 ? TPoint{0, 1} : TPoint{int(L[0].size()), 0};
    }
    // Without a valid line, as in an empty document, the text goes in unchanged at the caret.
    if (hintKind > 0 && place.y >= 0 && place.y < L.Count()) {
        const AnsiString &line = L[place.y];
        // The caret may stand past the end of the line's text; substr would throw for such a
        // position, so it is held within 0 and the line's size.
        const size_t at = std::min(size_t(std::max(place.x, 0)), line.size());
        // An empty piece counts as blank, which makes the line's start and the line's end fall
        // into the first two cases below.
        const auto blank = [](std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; };
        const int y = place.y;
        // Only blanks before the place: they are selected and replaced. In "  abc" with the caret
        // at 2 a kind 2 tag takes columns 0 to 2, and a line break pushes "abc" to the next line.
        if (blank(std::string_view(line).substr(0, at))) {
            R.SelStart = {0, y};
            R.SelEnd = {int(at), y};
            if (hintKind == 2 && !blank(std::string_view(line).substr(at)))
                inserted = text + "\r\n";
        } else if (blank(std::string_view(line).substr(at))) {
            // Text before and none after: "abc" with the caret at 3 becomes "abc" and, on the next
            // line, the tag. An empty selection makes SetSelText insert without removing anything.
            R.SelStart = R.SelEnd = {int(at), y};
            inserted = "\r\n" + text;
        } else {
            // Text on both sides: the blanks around the place are widened into a range and
            // replaced. In "ab  cd" with the caret at 3, from is 2 and to is 4; kind 1 gives "ab"
            // and a line with the tag before "cd", kind 2 gives three lines.
            size_t from = at, to = at;
            while (from > 0 && (line[from - 1] == ' ' || line[from - 1] == '\t'))
                --from;
            while (to < line.size() && (line[to] == ' ' || line[to] == '\t'))
                ++to;
            R.SelStart = {int(from), y};
            R.SelEnd = {int(to), y};
            inserted = "\r\n" + text + (hintKind == 2 ? "\r\n" : "");
        }
    }
    R.SetSelText(inserted);
    // The command may come from a menu; with the focus back in the editor the user can type on
    // after the tag.
    ActiveEditor->setFocus();
}

// The starting folder of the tag file dialogs: the document's own.
AnsiString TFormDocSpecialSet::DocumentFolder() const
{
    return ActiveEditor ? ExtractFilePath(ActiveEditor->Lines->FileName()) : AnsiString();
}

void TFormDocSpecialSet::InsertTableTag()
{
    // Passing an empty text reuses the checks of InsertTagText: without an editor it does nothing,
    // and on the start page it shows the message. Either way it returns before inserting, and no
    // file dialog opens.
    if (!ActiveEditor || ActiveEditor->Lines->FileName().empty())
        return InsertTagText({}, 2);
    TFileDialogOptions o;
    o.Filter = Ansi("Табличные файлы (*.tbl)|*.tbl|Все файлы (*.*)|*.*");
    o.Title = Ansi("Выбор табличного файла");
    o.InitialDir = DocumentFolder();
    const std::vector<AnsiString> chosen = Dialogs().OpenFiles(o);
    // An empty list means the dialog was cancelled. If several files come back, only the first is
    // used.
    if (!chosen.empty())
        InsertTagText(TableTagLine(chosen.front()), 2);
}

// Works like InsertTableTag, but builds the tag here: src gets the chosen path, and most other
// attributes are written with a single blank for the user to fill in. Kind 2 puts it on a line of
// its own.
void TFormDocSpecialSet::InsertPictureTag()
{
    if (!ActiveEditor || ActiveEditor->Lines->FileName().empty())
        return InsertTagText({}, 2);
    TFileDialogOptions o;
    o.Filter = Ansi("Графические файлы (*.jpg,*.jpeg,*.gif,*.bmp,*.ico)|*.jpg;*.jpeg;*.gif;*.bmp;*.ico|"
                    "Все файлы (*.*)|*.*");
    o.Title = Ansi("Выбор графического файла");
    o.InitialDir = DocumentFolder();
    const std::vector<AnsiString> chosen = Dialogs().OpenFiles(o);
    if (!chosen.empty())
        InsertTagText("[g](src=\"" + chosen.front() +
                          "\" width=\" \" height=\" \" hspace=\" \" vspace=\" \" align=\" \" border=\" \" "
                          "offtitsz=\"-1\" title=\" \")",
                      2);
}

void TFormDocSpecialSet::PasteClipboard()
{
    if (!ActiveEditor)
        return;
    if (ActiveEditor->Lines->FileName().empty()) {
        ShowMessage(Ansi("Задайте файл спецнабора"));
        return;
    }
    // ConfirmPaste asks only when the clipboard holds characters without a Windows-1251 byte. A
    // read-only page skips the question.
    if (!ActiveEditor->ReadOnly() && !ConfirmPaste())
        return;
    ActiveEditor->Range->PasteFromClipboard();
    ActiveEditor->setFocus();
}

void TFormDocSpecialSet::ChooseEditorFont()
{
    if (!ActiveEditor)
        return;
    // Stays empty when the user cancels, and the editor's font is then not touched.
    std::optional<TFont> chosen;
    // When ChooseFont is set it replaces the Qt dialog and gets the present font as its starting
    // value.
    if (ChooseFont) {
        chosen = ChooseFont(ActiveEditor->Font);
    } else {
        bool ok = false;
        QFont initial(ToQStringRaw(ActiveEditor->Font.Name));
        initial.setPointSize(ActiveEditor->Font.Size());
        const QFont f = QFontDialog::getFont(&ok, initial, this);
        if (ok) {
            // Starts from a copy of the present font, so fields the dialog does not supply keep
            // their values.
            TFont t = ActiveEditor->Font;
            t.Name = FromQStringRaw(f.family());
            // pointSize is -1 for a font sized in pixels; 10 is used then.
            t.SetSize(f.pointSize() > 0 ? f.pointSize() : 10);
            t.Style = TFontStyles((f.bold() ? fsBold : 0) | (f.italic() ? fsItalic : 0));
            chosen = t;
        }
    }
    if (chosen)
        ActiveEditor->SetFont(*chosen);
}

// ---- templates ----

AnsiString TFormDocSpecialSet::MaketFileName(int slot) const
{
    // Slot 2 gives MAKETS/tMaket2.txt under the program folder. IsRecentExempt recognises
    // templates by this same folder, so the two must change together.
    return ProgramFolder() + "MAKETS/tMaket" + std::to_string(slot) + ".txt";
}

// Makes a template out of the clipboard text: the old page is closed, the file written, its
// outdated PDF removed and the result opened. The steps are ordered so that an empty clipboard, a
// cancelled question or a failed write ends the work before the old files are changed.
void TFormDocSpecialSet::New_tMaket(int slot)
{
    AnsiString text = GetClipboardText();
    // Longer text is cut without a message: of 12000 bytes the last 2000 are dropped.
    if (text.size() > 10000)
        text.resize(10000);
    if (text.empty()) {
        ShowMessage(Ansi("Буфер не содержит текстовый фрагмент"));
        return;
    }
    const AnsiString name = MaketFileName(slot);
    if (FileExists(name)) {
        // The page has to go first. OpenFile only selects a page that already holds the file, so
        // the old text would stay on the screen after the new one is written.
        const int page = PageIndexOfFile(name);
        if (page >= 0) {
            // ClosePage works on the active editor, so the template's page must be selected before
            // it.
            SelectPage(page);
            if (!ClosePage())
                return;  // Cancel at the save question changes nothing
        }
    }
    // The document header comes first, then the clipboard's lines, then one empty line.
    std::vector<AnsiString> lines{TemplateHeaderLine()};
    for (AnsiString &l : SplitLines(text))
        lines.push_back(std::move(l));
    lines.emplace_back();
    // The MAKETS folder may not exist yet, and the write needs it.
    ForceDirectories(ExtractFilePath(name));
    // The new text replaces the old file whole, or the old file and its PDF stay as they were.
    if (AnsiString error; !WriteFileSafely(name, JoinLines(lines), error)) {
        ShowError(error);
        return;
    }
    // The PDF lies beside the text under the same name and was made from the old text. It is
    // deleted only after the new text is on disk.
    const AnsiString pdf = ChangeFileExt(name, ".pdf");
    if (FileExists(pdf))
        DeleteFile(pdf);
    OpenFile(name);
}

void TFormDocSpecialSet::Opn_tMaket(int slot)
{
    const AnsiString name = MaketFileName(slot);
    // If the template is already open, OpenFile just shows its page.
    if (FileExists(name))
        OpenFile(name);
    else
        ShowMessage(Ansi("Нет файла макета ") + "tMaket" + std::to_string(slot));
}

void TFormDocSpecialSet::Del_tMaket(int slot)
{
    const AnsiString slotName = "tMaket" + std::to_string(slot);
    // Any answer other than Yes, including closing the question, leaves the template alone.
    if (MessageDlg(Ansi("Удалить ") + slotName + "?", TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes)
        return;
    const AnsiString name = MaketFileName(slot);
    if (FileExists(name)) {
        const int page = PageIndexOfFile(name);
        // Index -1 means the template is not open, and index 0 is the start page, which is never
        // removed here.
        if (page > 0)
            RemovePage(page);  // without a save question: the file goes
        DeleteFile(name);
    }
    // Done outside the check above, so a PDF left without its text file is deleted too.
    const AnsiString pdf = ChangeFileExt(name, ".pdf");
    if (FileExists(pdf))
        DeleteFile(pdf);
    // Shows the last page. With only the start page left there is nothing to choose.
    if (EditorList.size() > 1)
        SelectPage(int(EditorList.size()) - 1);
}

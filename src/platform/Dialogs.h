// The one seam for message boxes, questions and file dialogs. The program installs the Qt
// implementation; tests install TScriptedDialogs, which answers from a script and records every
// text shown, so no test ever blocks on a modal window. Texts are 1251.
#pragma once

#include "platform/AnsiString.h"

#include <deque>
#include <memory>
#include <optional>
#include <vector>

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons as a set of flags; results as the platform's modal results.
enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbAbort = 16, mbRetry = 32, mbIgnore = 64 };
using TMsgDlgButtons = unsigned;
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

// The exit protocol of tool windows: the main window sets a window's modal result before it
// closes the window. ApplicationExiting (3): the window writes its settings and frees itself;
// KeepOpen (5): the window stays open; any other close only hides it.
enum class TExitResult : int { None = mrNone, ApplicationExiting = mrAbort, KeepOpen = mrIgnore };

struct TFileDialogOptions {
    AnsiString Title;
    AnsiString Filter;      // "Text files (*.txt)|*.txt|All (*.*)|*.*"
    AnsiString InitialDir;  // program-side path
    AnsiString FileName;    // proposed name
    AnsiString DefaultExt;  // without the dot
    bool MultiSelect = false;
    // Save dialogs: the caller asks its own question before replacing a file, so the dialog
    // asks none (one question, not two).
    bool OwnOverwriteQuestion = false;
};

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // Message box; returns the modal result of the button pressed.
    virtual int MessageDlg(const AnsiString &text, TMsgDlgType type, TMsgDlgButtons buttons, const AnsiString &caption = {}) = 0;
    // Open/save dialogs: chosen file names (local paths, 1251), empty when cancelled.
    virtual std::vector<AnsiString> OpenFiles(const TFileDialogOptions &opts) = 0;
    virtual std::optional<AnsiString> SaveFile(const TFileDialogOptions &opts) = 0;
    virtual std::optional<AnsiString> ChooseFolder(const AnsiString &title, const AnsiString &start) = 0;
    // One-line text query; nullopt when cancelled.
    virtual std::optional<AnsiString> InputQuery(const AnsiString &caption, const AnsiString &prompt, const AnsiString &value) = 0;
    // The warnings of one run in one scrollable window: their count, a short line each, the full
    // text of the one chosen; one OK.
    virtual void ShowWarnings(const std::vector<AnsiString> &warnings) = 0;
};

// The installed implementation (never null: a Qt one by default once a QApplication exists).
IDialogs &Dialogs();
// Installs an implementation; returns the previous one.
std::unique_ptr<IDialogs> SetDialogs(std::unique_ptr<IDialogs> d);

// Conveniences on the installed seam.
int MessageDlg(const AnsiString &text, TMsgDlgType type, TMsgDlgButtons buttons);
void ShowMessage(const AnsiString &text);                 // information box, OK
void ShowWarning(const AnsiString &text);                 // warning box, OK
void ShowError(const AnsiString &text);                   // error box, OK
bool AskYesNo(const AnsiString &text, TMsgDlgType type = TMsgDlgType::mtConfirmation);

// While a group is open, ShowWarning gathers its texts instead of showing a box each; the
// outermost group shows what is gathered in one warnings window when it closes. A run (a Show,
// a preview, a print, an export) opens one, so that its warnings come together.
class TWarningGroup {
public:
    TWarningGroup();
    ~TWarningGroup();
    TWarningGroup(const TWarningGroup &) = delete;
    TWarningGroup &operator=(const TWarningGroup &) = delete;
};
// Shows at once what the open group has gathered (the group stays open); nothing without one.
void ShowGatheredWarnings();
// A warning as the warnings window lists it: on one line, each of its lines cut short.
AnsiString ShortWarning(const AnsiString &text);

// Qt implementation (modal dialogs on the GUI thread).
std::unique_ptr<IDialogs> MakeQtDialogs();
// Loads Qt's own Russian texts (standard dialogs and buttons) into the application; false when
// they are not installed.
bool LoadQtTranslations();

// Test implementation: every request is recorded; answers come from queues, with defaults
// (message boxes: the first button offered, Yes and OK first; files: cancelled; queries: cancelled).
class TScriptedDialogs : public IDialogs {
public:
    struct Shown {
        AnsiString Text;
        TMsgDlgType Type;
        TMsgDlgButtons Buttons;
        AnsiString Caption;
    };
    std::vector<Shown> Messages;          // every message box, in order
    std::deque<int> MessageAnswers;       // modal results to give, front first
    std::deque<std::vector<AnsiString>> OpenAnswers;
    std::deque<std::optional<AnsiString>> SaveAnswers;
    std::deque<std::optional<AnsiString>> FolderAnswers;
    std::deque<std::optional<AnsiString>> QueryAnswers;
    std::vector<TFileDialogOptions> FileRequests;
    std::vector<std::vector<AnsiString>> WarningWindows;  // every warnings window, its warnings in order

    int MessageDlg(const AnsiString &text, TMsgDlgType type, TMsgDlgButtons buttons, const AnsiString &caption) override;
    std::vector<AnsiString> OpenFiles(const TFileDialogOptions &opts) override;
    std::optional<AnsiString> SaveFile(const TFileDialogOptions &opts) override;
    std::optional<AnsiString> ChooseFolder(const AnsiString &title, const AnsiString &start) override;
    std::optional<AnsiString> InputQuery(const AnsiString &caption, const AnsiString &prompt, const AnsiString &value) override;
    void ShowWarnings(const std::vector<AnsiString> &warnings) override;
};

// Installs a TScriptedDialogs for the lifetime of the guard and restores the previous seam.
class TScriptedDialogsGuard {
public:
    TScriptedDialogsGuard();
    ~TScriptedDialogsGuard();
    TScriptedDialogs &operator*() { return *Dialogs_; }
    TScriptedDialogs *operator->() { return Dialogs_; }
private:
    TScriptedDialogs *Dialogs_;
    std::unique_ptr<IDialogs> Previous_;
};

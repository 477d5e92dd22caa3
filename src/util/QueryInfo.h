// The one-line query dialog with its pattern history, and the input helpers several windows
// share: overflow hints, history combo boxes, the pattern key filter, a wait that keeps the
// window responsive, the keyboard-layout switch and the opening of the enlarged-text editor for
// a line of the main editor.
#pragma once

#include "platform/AnsiString.h"
#include "platform/Dialogs.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QWidget;

// Slots of the history combo boxes.
constexpr int HistoryMaxCount = 8;

// Key codes handed to the combo helpers.
constexpr int KeyEnter = 13;
constexpr int KeyDelete = 46;

// "Информационный запрос". Settings section "QueryInfo": "Patt00".."Patt08", "PattInd", "PattTxt".
class TFormQueryInfo : public QDialog {
    Q_OBJECT
public:
    explicit TFormQueryInfo(QWidget *parent = nullptr);
    ~TFormQueryInfo() override;

    QLabel *lbQuery;
    QLineEdit *edQuery;
    QComboBox *cmbQuery;
    QLabel *lbPatt;
    QComboBox *cmbPatt;
    QMenu *ppmPatt;
    QPushButton *bbOk;
    QStatusBar *sbMesg;

    bool Accepted = false;   // Enter or "Ok!" since the dialog was shown
    bool FilterKeys = false; // typed keys pass FilterPatternKey
    bool HistoryLoaded = false;

    void bbOkClick();
    void AddPatternClick();
    void DeletePatternClick();
    // 3 saves the history (when it was loaded) and frees the window; 5 keeps it; else it hides.
    void CloseWithResult(TExitResult result);

protected:
    void showEvent(QShowEvent *e) override;
    void done(int r) override;
    void reject() override;
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void LoadHistory();
    void SaveHistory();
};

extern TFormQueryInfo *FormQueryInfo;
// Creates the dialog on first use, then switches the keyboard to English or Russian.
TFormQueryInfo *GetFormQueryInfo(bool english);

// Asks for one line (mode 0; other modes leave result unchanged). requireText shows the dialog
// again after an empty answer is accepted; Esc or the close box always ends the question and
// gives "<break>" with allowBreak, else the text (empty). The dialog is freed afterwards.
void QueryString(const AnsiString &prompt, const AnsiString &defaultText, const AnsiString &hint, AnsiString &result,
                 int mode, bool noFilter, bool english, bool requireText, bool allowBreak);

// The full text of an edit or combo box (exactly those classes) when it is longer than the
// control's width allows (width / 8 characters for a bold font, width / 6 otherwise); else empty.
AnsiString GetOverflowHint(const QWidget *control);
// Shows overflow hints in place of tooltips while owner exists.
void InstallOverflowHints(QObject *owner);
// Splits a hint "short|long" into the control's tooltip and status tip.
void SetControlHint(QWidget *control, const AnsiString &hint);

// History of HistoryMaxCount slots, slot 0 the newest: mode 0 with Enter stores a new text at
// index (appends at index >= HistoryMaxCount); mode 2 with Delete removes the text from the
// slots at or after index. Missing slots count as empty.
void ComboHistoryKey(QComboBox *combo, int &key, int mode, int index);
// Pattern filter for a typed character: blanks ' ', '*', '.', digits, ';', '?', Latin letters,
// '_', '~', Cyrillic А..я pass, '-' with allowMinus; control characters (Backspace and editing
// shortcuts) pass. Any other key becomes 0 and beeps. widen grows the control as text fills it.
void FilterPatternKey(QWidget *control, char &key, bool widen, bool allowMinus);
// Mode 0 with Enter adds the text unless present (ignoring case); mode 2 with Delete removes the
// selected entry. True when the list changed.
bool ComboEnterAddItem(QComboBox *combo, int &key, int mode);

// Waits while window events keep running (at least one round of them).
void DelayMs(int milliseconds);
// US English ("00000409") or Russian ("00000419"), switching only from the other one.
void SwitchKeyboardLayout(bool toEnglish);
// Opens the enlarged-text editor on a line of the main editor (caller key "FormDocSpecialSet").
void OpenScaleEdit(const AnsiString &text, int mode);

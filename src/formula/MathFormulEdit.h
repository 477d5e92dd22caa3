// The formula editor "Набор математических формул": the user types a formula, sees it drawn,
// looks the language up in a reference with drawn examples, keeps formulas in archive files
// (.dot, one formula a line) and hands the formula to the document as "[s]" + text + "[/s]".
// One instance, made by GetFormMathFormulEdit; a plain close hides it.
#pragma once

#include "platform/AnsiString.h"
#include "platform/Dialogs.h"

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStatusBar;

// What the editor needs of the windows above it; the main window and the table editor fill it.
struct TMathFormulEditHost {
    // The main window's active editor: whole text (lines with CR LF; setting it keeps the
    // editor's sections), caret offset counting every line break as 2.
    std::function<bool()> HasEditor;
    std::function<AnsiString()> GetEditorText;
    std::function<void(const AnsiString &)> SetEditorText;
    std::function<int64_t()> GetSelStart;
    std::function<void(int64_t)> SetSelStart;
    // Makes the main window active (and focuses its editor, repaints it).
    std::function<void()> ActivateMainWindow;
    // Activates the table editor when it exists and is visible; false otherwise.
    std::function<bool()> ActivateTableEditor;
};
TMathFormulEditHost &MathFormulEditHost();

// One entry of the built-in reference.
struct TArticle {
    AnsiString Name;
    std::vector<AnsiString> Examples;
    AnsiString Description;
};
// The reference entries in their fixed order.
const std::vector<TArticle> &FormulaArticles();

// The default archive: as listed, and the file it stands for.
AnsiString DefaultArchiveEntry();        // "..\INFILES\SpaceSymbol.dot"
AnsiString DefaultArchiveFile();         // INFILES/SpaceSymbol.dot in the program folder
// The file an archive-list entry names: the default entry and relative names are taken from
// the program folder, never from the working directory.
AnsiString ArchiveFileName(const AnsiString &entry);
// "[s]", "s]" or "]" before and "[/s]", "[/s", "[/" or "[" after the formula are cut off.
AnsiString StripFormulaTag(const AnsiString &text);
// The formula around a position (1-based) of a markup text: after the last "[s]" that begins
// before it, up to the next "[/s]".
AnsiString FormulaAtPosition(const AnsiString &text, int position);

class TFormMathFormulEdit : public QWidget {
    Q_OBJECT
public:
    explicit TFormMathFormulEdit(QWidget *parent = nullptr);
    ~TFormMathFormulEdit() override;

    QLabel *lbAuthor;
    QListWidget *ListBox;
    QPlainTextEdit *Memo;
    QScrollArea *ImageBox;
    QLabel *Image;
    QComboBox *cmbExmList;
    QLabel *lbNumer;
    QLineEdit *edTxtFormul;
    QPushButton *bbRetArr, *bbDelim, *BitBtn2, *bbFromBuff, *bbBuff, *bbInArhive, *bbClear;
    QPushButton *bbGrafFormul, *bbBufToText;
    QSpinBox *seSize;
    QScrollArea *ImageFormulBox;
    QLabel *ImageFormul;
    QComboBox *cmbArhFile;
    QPushButton *bbArhFile, *bbLoad, *bbSaveArh;
    QLabel *shArhFile;
    QComboBox *cmbArhFormul;
    QStatusBar *sbMesg;

    // The pictures as drawn.
    QImage PreviewImage;  // the formula
    QImage ExamplesImage; // the examples of the entry shown
    int ArticleIndex = 0;
    std::vector<AnsiString> FormulaHistory;
    bool ScaleEditArmed = false;

    void ShowArticle(int articleIndex);
    void ListBoxClick();
    void cmbExmListChange();
    void bbGrafFormulClick();
    void DrawExamples();
    void InsertAtCaret(const AnsiString &text);
    void ListDblClick(QComboBox *list);
    void bbDelimClick();
    void bbRetArrClick();
    void bbClearClick();
    void EnlargedEdit();
    void bbBuffClick();
    void bbFromBuffClick();
    // Inserts a text handed over as the clipboard would carry it (tags cut off) at the caret.
    void InsertFormulaText(const AnsiString &text);
    void bbBufToTextClick();
    void bbInArhiveClick();
    void bbSaveArhClick();
    void bbArhFileClick();
    void bbLoadClick();
    void AddArchiveClick();
    void DeleteArchiveClick();
    void AddFormulaClick();
    void DeleteFormulaClick();
    void shArhFileMouseDown();
    // 3 asks to save a changed archive, writes the settings and frees the window; 5 keeps it;
    // else it hides. A changed archive that is neither saved nor given up (Cancel, or a save
    // that failed) keeps the window and its list.
    void CloseWithResult(TExitResult result);
    // Asked before the program exits: a changed archive is saved (Yes) or given up (No); false
    // when the user cancels or the save fails, and the list and its mark stay.
    bool ConfirmExit();

    bool ArchiveIsModified() const;
    void SetArchiveModified(bool modified);

protected:
    void closeEvent(QCloseEvent *e) override;
    void changeEvent(QEvent *e) override;
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void FormCreate();
    void LoadArchive(const AnsiString &entry);
    bool SaveArchive(const AnsiString &entry);
    void PushHistory(bool evenEmpty);
    void ReturnFocus();
    // A changed archive is saved to the current file or given up; false when the save failed
    // (the list and its mark stay, and the caller stops).
    bool AskSaveModified();
};

extern TFormMathFormulEdit *FormMathFormulEdit;
TFormMathFormulEdit *GetFormMathFormulEdit();
// Opens the formula around the position of a markup text in the editor and draws it.
void EditFormulaAtCaret(const AnsiString &text, int position);
// Pause before the focus goes back to the calling window when the editor closes.
extern int MathFormulEditCloseDelayMs;

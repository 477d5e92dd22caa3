// The enlarged-text editor: a shared modal window that shows one text in a large memo and writes
// the edited text back to the window that opened it.
//
// Calling protocol: the caller names itself with a caller key (GeneratorContext().ScaleEditCaller),
// hands its text over (SetScaleEditText) and shows the window modally; ShowScaleEdit does the
// three steps. A double click on the memo (or on the "Запись" label) writes the text back to the
// target registered for the key and closes the window; any other close writes nothing. The text
// travels inside the program, never through the user's clipboard.
#pragma once

#include "platform/AnsiString.h"
#include "platform/Dialogs.h"

#include <QDialog>
#include <functional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

// Caller keys.
inline constexpr const char *ScaleEditKeyFormula = "FormMathFormulEdit";        // written trimmed
inline constexpr const char *ScaleEditKeyTableTitle = "FormUtable_Titl";        // as edited
inline constexpr const char *ScaleEditKeyTablePattern = "FormUtable_Patt";      // as edited
inline constexpr const char *ScaleEditKeyTopTitle = "FormSpecSetParams_TopClnt";   // trimmed
inline constexpr const char *ScaleEditKeyDownTitle = "FormSpecSetParams_DownClnt"; // trimmed
inline constexpr const char *ScaleEditKeyDocument = "FormDocSpecialSet";        // see DocLinesBuffer

// Where a caller key's text goes. WriteBack receives the text as the key's rule gives it; for
// "FormDocSpecialSet" it receives the whole new document text (DocLinesBuffer with the edited
// line replaced, lines ending in CR LF), and only when the text was changed. Closed runs on every
// close of the window.
struct TScaleEditTarget {
    std::function<void(const AnsiString &text)> WriteBack;
    std::function<void()> Closed;
};
// Registers (or, with an empty target, removes) the target of a caller key.
void SetScaleEditTarget(const AnsiString &key, TScaleEditTarget target);

// The text handed to the window and, after a write-back, the text written.
void SetScaleEditText(const AnsiString &text);
const AnsiString &ScaleEditText();

// The main window's copy of the active document's lines and the line under the caret, made
// before it opens the window for a document line.
std::vector<AnsiString> &DocLinesBuffer();
int &DocLineIndex();

// When set, the next showing starts from the first size and ZoomFontSize; the showing clears it.
bool &ZoomEditReset();

class TFormSpecSetScaleEdit : public QDialog {
    Q_OBJECT
public:
    explicit TFormSpecSetScaleEdit(QWidget *parent = nullptr);
    ~TFormSpecSetScaleEdit() override;

    QScrollArea *ScrollBox1;
    QPlainTextEdit *mmInfo;
    QPushButton *bbPlus;
    QPushButton *bbMinus;
    QLabel *lbInfo;

    int FontSize() const { return CurFontSize; }
    bool Changed() const { return TextChanged; }

    void bbPlusClick();
    void bbMinusClick();
    // Writes the text back as the caller key says and closes the window with result 2.
    void WriteBack();
    // 3 frees the window; 5 keeps it; else it hides.
    void CloseWithResult(TExitResult result);

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void done(int r) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void FormShow();
    void Arrange();
    void ApplyFontSize();

    int CurFontSize = 10;
    int DefaultW = 0, DefaultH = 0, CurW = 0, CurH = 0, DiffW = 0, DiffH = 0;
    bool TextChanged = false;
    bool Loading = false;
};

extern TFormSpecSetScaleEdit *FormSpecSetScaleEdit;
TFormSpecSetScaleEdit *GetFormSpecSetScaleEdit();
// Sets the caller key, hands the text over and shows the window modally; the modal result.
int ShowScaleEdit(const AnsiString &key, const AnsiString &text);

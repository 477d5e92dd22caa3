// The code converter: a Unicode code point typed in hexadecimal becomes the decimal number that
// HTML character references and the formula function Symbol use, with clipboard in and out.
#pragma once

#include "app/ToolForm.h"
#include "platform/AnsiString.h"

#include <string_view>

class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

// Value of hexadecimal digits (either case). 0 for an empty text, for any other character and
// for values above the last code point 0x10FFFF (however many digits: no overflow).
int Hex2Dec(std::string_view text);

// Clipboard text as the input field takes it: its first 9 characters, trimmed of blanks and
// control characters at both ends, without a leading "U+".
AnsiString ClipboardCodeText(std::string_view clipboard);

class TFormConvertUnicodeHtml : public TToolForm {
    Q_OBJECT
public:
    explicit TFormConvertUnicodeHtml(QWidget *parent = nullptr);
    ~TFormConvertUnicodeHtml() override;

    QLineEdit *edInpCnst6;
    QLineEdit *edOutCnst6;
    QLineEdit *edInpNum6;
    QLineEdit *edOutNum6;
    QLabel *lbTypeTrns6;
    QPushButton *bbRunTrns6;
    QPushButton *bbToClipb;
    QPushButton *bbFromClipb;
    QPushButton *bbClear;
    QStatusBar *sbMesg;

    void bbRunTrns6Click();
    void bbToClipbClick();
    void bbFromClipbClick();
    void bbClearClick();

protected:
    void FormClose(bool exiting) override;
};

// The single instance, made on first use; null when it does not exist.
extern TFormConvertUnicodeHtml *FormConvertUnicodeHtml;
TFormConvertUnicodeHtml *GetFormConvertUnicodeHtml();
// The menu command: makes the window when needed, restores it from minimised and shows it
// (not modal).
void ShowFormConvertUnicodeHtml();

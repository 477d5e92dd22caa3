// The text-import options dialog: which plain-text file to pour into the table grid and how
// (whole table or one row or column, with or without the fixed zone, the delimiter). Its choices
// live in "Scriptorix.ini", section "LoadTblOptions", written when the program exits.
#pragma once

#include "platform/Dialogs.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

// The dialog's choices as stored in the ini file.
struct TLoadTblSettings {
    AnsiString FileName;
    int TblZone = 0;      // 0 with the fixed zone, 1 without
    int TblDataLine = 0;  // 0 by rows, 1 by columns
    int NumItem = 0;      // 1-based row or column; 0 the whole table
    AnsiString TxtNumItem;
    int Delim = 0;        // 0 CR LF, 1 TAB, 2 blank, 3 ";", 4 TxtDelim
    AnsiString TxtDelim;

    void Read();
    void Write() const;
};

// What a successful "Загрузить Таблицу" hands to the text loader.
struct TLoadTblRequest {
    AnsiString FileName;
    bool WithFixedZone = true;
    int Number = 0;
    AnsiString Delimiter;
    int Mode = 10;
};

// Mode of the loader: a row (1) or column (2) for a number, the whole table by rows (10) or by
// columns (11) for number 0.
int LoadTblMode(int number, bool byColumns);
// The delimiter of a choice; "" for choice 4 with an empty text.
AnsiString LoadTblDelimiter(int choice, const AnsiString &other);
// The request of the settings, or a warning text when they cannot be loaded ("Нет текстового
// файла загрузки", "Не задан разделитель").
bool MakeLoadTblRequest(const TLoadTblSettings &s, TLoadTblRequest &request, AnsiString &warning);

class TFormLoadTblOptions : public QDialog {
    Q_OBJECT
public:
    explicit TFormLoadTblOptions(QWidget *parent = nullptr);

    QLineEdit *edFile, *edDelim;
    QPushButton *bbF, *bbLoad, *bbCancel;
    QRadioButton *rgTblZone[2];
    QRadioButton *rgTblDataLine[2];
    QRadioButton *rgDelim[5];
    QSpinBox *seNumItem;
    QLabel *lbNumItem;

    // Limits the caller hands in before showing the dialog.
    int RowLimit = 100, ColLimit = 100;
    TLoadTblRequest Request;
    TExitResult ExitResult = TExitResult::None;

    TLoadTblSettings Settings() const;
    void SetSettings(const TLoadTblSettings &s);

    void FormCreate();
    void rgTblDataLineClick();
    void rgDelimClick();
    void bbFClick();
    // Stores the request and ends the dialog with OK; after a warning the dialog stays open.
    bool bbLoadClick();

protected:
    void closeEvent(QCloseEvent *event) override;
};

extern TFormLoadTblOptions *FormLoadTblOptions;
TFormLoadTblOptions *GetFormLoadTblOptions();
// Closes the dialog for good at program exit (writes the ini and frees it).
void CloseFormLoadTblOptions();

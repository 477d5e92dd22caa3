// The PDF merge window: keeps a list of PDF files of one folder and joins them into one output
// file of that folder by running Ghostscript (pdfwrite device).
#pragma once

#include "app/ToolForm.h"
#include "platform/AnsiString.h"

#include <vector>

class QComboBox;
class QEvent;
class QMouseEvent;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTableWidget;

// Ghostscript's arguments for joining the inputs (in order) into outputFile. Blank names are left
// out, every name stays one argument, names that Ghostscript would read as an option, an
// argument file or a device ("-", "@", "%", "|" first) are passed as "./name", and "%" in the
// output name is doubled so that it names one file rather than one file per page.
std::vector<AnsiString> MergeArguments(const AnsiString &outputFile, const std::vector<AnsiString> &inputs);

class TFormFileMerge : public TToolForm {
    Q_OBJECT
public:
    explicit TFormFileMerge(QWidget *parent = nullptr);
    ~TFormFileMerge() override;

    // Grid sgTab: row 0 is the heading; each following row holds its number in column 0 and a
    // bare file name in column 1; the last row is always an empty one, never part of the list.
    QTableWidget *sgTab;
    QLineEdit *edInpdir;
    QLineEdit *edOutfile;
    QComboBox *cmbRegim;
    QPushButton *bbInpDir, *bbSelInpfile, *bbSelOutfile, *bbRun, *bbClearAll, *bbClearTabl, *bbDir, *bbRow,
        *bbDelet, *bbInsert, *bbOutFile, *bbListfile, *bbCancel;
    QStatusBar *sbMesg;

    AnsiString Cells(int col, int row) const;
    void SetCells(int col, int row, const AnsiString &text);
    int RowCount() const;
    void SetRowCount(int count);
    // The current row, never the heading.
    int Row() const;
    void SetRow(int row);
    // Column 1 of rows 1 to RowCount() - 2, in grid order.
    std::vector<AnsiString> FileList() const;

    void bbInpDirClick();
    void bbSelInpfileClick();
    void bbSelOutfileClick();
    void bbRowClick();
    void bbDeletClick();
    void bbInsertClick();
    void bbClearAllClick();
    void bbClearTablClick();
    void bbDirClick();
    void bbOutFileClick();
    void bbListfileClick();
    void bbCancelClick();
    // Runs the merge and waits for it; true when the output file was written. Ghostscript's file
    // replaces the old output only when it reads back as a whole PDF and Ghostscript reported no
    // error of its own.
    bool bbRunClick();

    // The hint of an edit or combo box: its text when the text is too long to be seen whole.
    AnsiString OverflowHint(const QWidget *control) const;

protected:
    void FormClose(bool exiting) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void FormCreate();
    void WriteSettings();
    void WriteHeading();
    void Renumber(int from, int to);
    void ClearGrid();
    bool FolderGiven();
    TFileDialogOptions PdfDialogOptions() const;
    void ViewFile(const AnsiString &name);

    bool FExiting = false;  // closed by the application's exit: a run still going is stopped
};

// The single instance, made on first use; null when it does not exist. The main window shows
// it modally.
extern TFormFileMerge *FormFileMerge;
TFormFileMerge *GetFormFileMerge();

// The table editor window "Интерактивная файловая Таблица": one instance, made hidden by
// GetFormUTable and kept until the program exits. Its controls show a TUtableEditor (the table
// and its commands) and a TUtableFiles (files, recent lists, layouts); an ordinary close only
// hides the window, with its table kept as it is, unsaved edits included.
#pragma once

#include "platform/Dialogs.h"
#include "table/UtableExtrEditor.h"
#include "table/UtableExtrFiles.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTableView;
class TUtableGridModel;

// Characters per document line on the printer page, set by the generator when it knows it;
// 0: unknown (LineLengthChars is used).
void SetPrinterPageCapacity(int chars);
int PrinterPageCapacity();

class TFormUTable : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormUTable(QWidget *parent = nullptr);
    ~TFormUTable() override;

    TUtableEditor Editor;
    TUtableFiles Files{Editor};
    bool ExcelInstalled = false;
    TExitResult ExitResult = TExitResult::None;

    // Windows of other subsystems. Empty: the formula editor (EditFormulaAtCaret), the enlarged-text
    // editor (ShowScaleEdit, modal) and the desktop's viewer for the help page. Tests and the main
    // window (its help browser) put their own in.
    std::function<void(const AnsiString &line, int column)> OpenFormula;
    std::function<void(const AnsiString &key, const AnsiString &text)> OpenScaleEdit;
    std::function<void(const AnsiString &file)> ShowHelp;

    // Left panel.
    QWidget *Panel1, *Panel2, *Panel3;
    QSpinBox *seCols, *seRows, *seFixCols, *seFixRows, *seLeft, *seRight, *seTop, *seDown;
    QGroupBox *gbOptions;
    QCheckBox *cbFixedVertLine, *cbFixedHorzLine, *cbVertLine, *cbHorzLine, *cbArndLine, *cbBold, *cbItalic,
        *cbUnderline, *cbSize, *cbSize1, *cbAlnLeft, *cbAlnRight, *cbPlace, *cbCellFont;
    QPlainTextEdit *mmStrs;
    QPushButton *bbLoad, *bbClear, *bbScale;
    QLabel *shMark, *lbFileTab;
    // Right panel.
    QWidget *pbScale, *edTab;
    QPlainTextEdit *mmTitlTab;
    QTableView *sgTab;
    QSplitter *Splitter2;
    QLabel *sbMesg[2];
    // Menu items the handlers and tests reach.
    QAction *hmOpt1_Load, *hmOpt2_Redo, *hmOpt1_DataTab0, *hmOpt1_DataTab1, *hmOpt1_FromFile, *hmSaveCells, *hmOpt5_CrtMaket,
        *hmOpt3;
    QMenu *RecentMenu, *LayoutMenu;
    QAction *Opf[RecentListSize], *Mak[RecentListSize], *Opt1_Dlm6, *hmOpt1_Clear, *Opt5_Dlm2, *Opt5_Clear;

    // Controls from the editor's state.
    void RefreshControls();
    // A cell's editor still open, or a count typed but not yet entered: it goes into the table
    // (and marks it modified).
    void CommitCellEdit();
    void RebuildRecentTblMenu();
    void RebuildLayoutMenu();
    // The list entry a recent-file or layout item shows.
    static AnsiString ItemEntry(const QAction *item);

    // Handlers.
    void FormShow();
    void FormResize();
    void sgTabDblClick();
    void mmStrsDblClick(int position);
    void bbScaleClick();
    void mmTitlTabDblClick();
    void pmSpecSet();
    void pmToBuff();
    void pmFromBuff();
    void hmOpt1_FromFileClick();
    void hmOpt3Click();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildLeftPanel();
    void BuildRightPanel();
    void BuildMenus();
    void Bind();
    void ApplyGridSizes();
    void GridCurrentChanged();
    int GridWidthForMargins() const;
    // The grid as wide as the margins leave it, the title as wide as the columns.
    void FitGridToMargins();
    bool Refreshing_ = false;
    TUtableGridModel *GridModel_ = nullptr;
};

extern TFormUTable *FormUTable;
// The window, made hidden on first use.
TFormUTable *GetFormUTable();

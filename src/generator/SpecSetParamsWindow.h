// The document-parameters window. It edits the parameters model (DocumentParams()) and the
// document font values of the generator state; no pass reads its controls. [SetParms] of
// "Scriptorix.ini" is read when the window is created and written at program exit.
#pragma once

#include "generator/SpecSetWidgets.h"
#include "platform/AnsiString.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QToolButton;
struct TSpecSetParams;
struct TGeneratorState;

class TFormSpecSetParams : public QDialog {
    Q_OBJECT
public:
    explicit TFormSpecSetParams(QWidget *parent = nullptr);
    ~TFormSpecSetParams() override;

    QTabWidget *pcParams;
    QWidget *tsFontParams, *tsParNumr, *tsColont, *tsNumPagePrn;
    QStatusBar *sbMesg;
    QPushButton *bbCancel;
    // Font tab
    TRadioGroup *rgFont, *rgSize;
    QSpinBox *seFontSize;
    QPushButton *bbSetShwPar1, *bbOKFont;
    // Numbering tab
    QCheckBox *cbNumAllPage, *cbNumOnePage;
    TRadioGroup *rgNumPage, *rgSizeFont;
    QSpinBox *seAbzSize, *seStartNum;
    QPushButton *bbSetShwPar2, *bbOKNumer;
    // Running titles tab
    QCheckBox *cbTopColont, *cbTopOnePage, *cbDownColont, *cbDownOnePage, *cbLogot;
    QPushButton *bbTopClear, *bbDownClear;
    QComboBox *cmbTopColont, *cmbTopAlign, *cmbTopStyle, *cmbDownColont, *cmbDownAlign, *cmbDownStyle;
    QLabel *lbTopAlign, *lbTopStyle, *lbDownAlign, *lbDownStyle, *lbComment;
    QMenu *ppmTopColont, *ppmDownClolont;
    QPushButton *bbSetShwPar3, *bbJRColont;
    // Print pages tab
    QLineEdit *edInfoDocPages;
    TRadioGroup *rgSelectSpan;
    TSpanEdit *edSpan;
    QToolButton *bbToDiap, *bbClear;
    QCheckBox *cbCrtPdf;
    QPushButton *bbPrintPages, *bbSetPrnPar;

    int TopColontSelIndex = 0, DownColontSelIndex = 0;

    // Which buttons show: true when the window serves the preview ("Печать" and the three
    // "Обновить"), false as the settings dialog (the four "Установить").
    void SetShowMode(bool fromPreview);

    // The controls from the model and back (every control change writes the model at once).
    void ModelToControls();
    void ControlsToModel();

    void FormShow();
    void rgFontClick();
    void rgSizeClick();
    void bbSetParClick();
    void bbOKClick();
    void cbNumAllPageClick();
    void cbTopColontClick();
    void cbDownColontClick();
    void bbTopClearClick();
    void bbDownClearClick();
    void ColontHistoryKey(QComboBox *box, int key); // Enter adds, Delete (with Alt) removes
    void cmbColontDblClick(QComboBox *box);
    void pmEditColontClick(const AnsiString &name);
    void rgSelectSpanClick();
    void bbToDiapClick();
    void bbClearClick();
    void cbCrtPdfClick();
    void bbPrintPagesClick();

    // The exit protocol: 3 writes [SetParms] and frees the window, 5 keeps it open, anything
    // else hides it.
    void CloseWith(int result);

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    bool event(QEvent *e) override; // long hints go to the status bar

private:
    void Build();
    void BindChanges();
    void SaveSettings();
    bool Loading = false;
    int PendingResult = 0;
};

extern TFormSpecSetParams *FormSpecSetParams;
// Creates the window (hidden) on first use.
TFormSpecSetParams *GetFormSpecSetParams();

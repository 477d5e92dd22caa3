// The page-selection dialog: which pages of a freshly laid-out document the preview shows.
// Created on first use and then only hidden, so its choice persists through a program run; the
// PDF export and the parameters window's print button read rgSelectSpan to learn whether the
// preview shows a range.
#pragma once

#include "generator/SpecSetWidgets.h"
#include "platform/AnsiString.h"

#include <QDialog>

#include <optional>

class QLabel;
class QPushButton;
class QStatusBar;
class QToolButton;

class TFormSelectDocShow : public QDialog {
    Q_OBJECT
public:
    explicit TFormSelectDocShow(QWidget *parent = nullptr);
    ~TFormSelectDocShow() override;

    QLabel *lbInfoDocPages;
    QLineEdit *edInfoDocPages;
    TRadioGroup *rgSelectSpan;
    QLabel *lbSpan;
    TSpanEdit *edSpan;
    QLabel *lbPatSpan;
    QToolButton *bbToDiap;
    QToolButton *bbClear;
    QPushButton *bbOk;
    QStatusBar *sbMesg;

    // The page count shown when the dialog opens.
    int PageCount = 0;

    void FormShow();
    void rgSelectSpanClick();
    void bbToDiapClick();
    void bbClearClick();
    void bbOkClick();

    // The range the caller reads after a confirmation: "" for all pages.
    AnsiString ChosenRange() const;

protected:
    void showEvent(QShowEvent *e) override;
};

extern TFormSelectDocShow *FormSelectDocShow;
TFormSelectDocShow *GetFormSelectDocShow();
// Asks for the pages of a document of pageCount pages: the range ("" = all), nullopt when the
// dialog was closed without "Ok!".
std::optional<AnsiString> SelectDocShowPages(int pageCount);
// True when the dialog exists and its range item is chosen (the preview shows a range).
bool PreviewShowsRange();

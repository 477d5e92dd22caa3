/*
 * Builds and runs the dialog that asks which pages the preview shows. SelectDocShowPages hands the
 * page count to the one shared instance, shows it modally and returns the range text after Ok. The
 * radio group drives the other controls: its second item opens the span box and its two buttons,
 * any other state empties and disables the box and hides them. The instance stays in
 * FormSelectDocShow between calls, which is how PreviewShowsRange can look at the choice later.
 */
#include "generator/SelectDocShow.h"

#include "platform/Dialogs.h"
#include "platform/ModalForms.h"
#include "platform/Numbers.h"
#include "util/QueryInfo.h"

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>

TFormSelectDocShow *FormSelectDocShow = nullptr;

TFormSelectDocShow::TFormSelectDocShow(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(ToQString(Ansi("Установка страниц документа для показа")));
    // The extra 20 pixels hold the status bar, which is placed by hand at y 164.
    setFixedSize(386, 164 + 20);
    setModal(true);

    lbInfoDocPages = new QLabel(ToQString(Ansi("Число страниц в документе:")), this);
    lbInfoDocPages->setStyleSheet("color: green; font-weight: bold");
    lbInfoDocPages->setGeometry(8, 10, 200, 18);
    edInfoDocPages = new QLineEdit(this);
    edInfoDocPages->setObjectName("edInfoDocPages");
    edInfoDocPages->setEnabled(false);
    edInfoDocPages->setGeometry(212, 8, 60, 21);

    rgSelectSpan = new TRadioGroup(Ansi("~ выборка страниц показа ~"), {Ansi("Все"), Ansi("В заданном диапазоне")}, 1, this);
    rgSelectSpan->setGeometry(8, 36, 200, 62);
    rgSelectSpan->OnClick = [this] { rgSelectSpanClick(); };

    lbSpan = new QLabel(ToQString(Ansi("Диапазон страниц:")), this);
    lbSpan->setGeometry(216, 40, 160, 16);
    edSpan = new TSpanEdit(this);
    edSpan->setObjectName("edSpan");
    edSpan->setGeometry(216, 58, 110, 21);
    lbPatSpan = new QLabel(ToQString(Ansi("( например: 3;7-9; 12-15 )")), this);
    lbPatSpan->setGeometry(216, 82, 168, 16);
    bbToDiap = new QToolButton(this);
    bbToDiap->setObjectName("bbToDiap");
    bbToDiap->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    bbToDiap->setGeometry(330, 58, 22, 21);
    SetControlHint(bbToDiap, Ansi("Вставить в диапазон|"));
    connect(bbToDiap, &QToolButton::clicked, this, [this] { bbToDiapClick(); });
    bbClear = new QToolButton(this);
    bbClear->setObjectName("bbClear");
    bbClear->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    bbClear->setGeometry(354, 58, 22, 21);
    SetControlHint(bbClear, Ansi("Очистить диапазон|"));
    connect(bbClear, &QToolButton::clicked, this, [this] { bbClearClick(); });

    bbOk = new QPushButton(ToQString(Ansi("Ok!")), this);
    bbOk->setObjectName("bbOk");
    bbOk->setGeometry(150, 112, 86, 26);
    bbOk->setDefault(true);
    connect(bbOk, &QPushButton::clicked, this, [this] { bbOkClick(); });

    sbMesg = new QStatusBar(this);
    sbMesg->setSizeGripEnabled(false);
    sbMesg->setGeometry(0, 164, 386, 20);

    // FormCreate
    rgSelectSpan->SetItemIndex(0);
    // The same state that rgSelectSpanClick gives for the first item; the two have to be kept
    // alike.
    edSpan->clear();
    edSpan->setEnabled(false);
    bbToDiap->hide();
    bbClear->hide();
    sbMesg->clearMessage();
}

TFormSelectDocShow::~TFormSelectDocShow()
{
    // Clearing the pointer lets GetFormSelectDocShow build a new dialog instead of handing out a
    // deleted one.
    if (FormSelectDocShow == this)
        FormSelectDocShow = nullptr;
}

void TFormSelectDocShow::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TFormSelectDocShow::FormShow() { edInfoDocPages->setText(QString::number(PageCount)); }

void TFormSelectDocShow::rgSelectSpanClick()
{
    if (rgSelectSpan->ItemIndex() == 1) {
        edSpan->setEnabled(true);
        sbMesg->showMessage(ToQString(Ansi("При задании диапазона возможна некорректность изображения!")));
        bbToDiap->show();
        bbClear->show();
    } else {
        // Going back to all pages forgets the typed span, so it does not return when the range
        // item is chosen again.
        edSpan->clear();
        edSpan->setEnabled(false);
        sbMesg->clearMessage();
        bbToDiap->hide();
        bbClear->hide();
    }
}

void TFormSelectDocShow::bbToDiapClick()
{
    // Puts the page count in at the caret: in a document of 12 pages, "7-" becomes "7-12" without
    // typing the last number.
    edSpan->InsertAtCaret(FromQString(edInfoDocPages->text()));
    bbOk->setFocus();
}

void TFormSelectDocShow::bbClearClick()
{
    // With the first item chosen the span is already empty and disabled.
    if (rgSelectSpan->ItemIndex() == 1)
        edSpan->clear();
}

void TFormSelectDocShow::bbOkClick() { done(mrOk); }

AnsiString TFormSelectDocShow::ChosenRange() const
{
    // An empty span in range mode gives the same "" as the choice of all pages.
    return rgSelectSpan->ItemIndex() == 1 ? edSpan->Text() : AnsiString();
}

TFormSelectDocShow *GetFormSelectDocShow()
{
    // The dialog has no parent to delete it; it lives until the preview window deletes it when the
    // program exits.
    if (!FormSelectDocShow)
        FormSelectDocShow = new TFormSelectDocShow();
    return FormSelectDocShow;
}

std::optional<AnsiString> SelectDocShowPages(int pageCount)
{
    TFormSelectDocShow *f = GetFormSelectDocShow();
    f->PageCount = pageCount;
    // Fills the count box before the dialog opens; showEvent does it once more, for a showing that
    // does not come through here.
    f->FormShow();
    // A dialog closed without Ok gives nullopt, which callers must keep apart from "", the answer
    // for all pages.
    if (ShowModalForm(*f) != mrOk)
        return std::nullopt;
    return f->ChosenRange();
}

// Asks without creating the dialog, so before its first use the answer is false.
bool PreviewShowsRange() { return FormSelectDocShow && FormSelectDocShow->rgSelectSpan->ItemIndex() == 1; }

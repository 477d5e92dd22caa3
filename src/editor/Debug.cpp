// Diagnostics window of the editor control.
#include "editor/Debug.h"

#include "platform/Dialogs.h"
#include "platform/FileTarget.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <charconv>
#include <cstdio>

// Null until GetFormDebug makes the window, and null again once that window is destroyed.
TFormDebug *FormDebug = nullptr;
// Empty until the host assigns it; Active() tests for that before calling.
std::function<TZevCustomSyntaxMemo *()> TFormDebug::ActiveEditor;

namespace {

// The order is that of the option bits: entry i names bit i, so "ReadOnly" at index 2 stands for
// smoReadOnly = 1 << 2. The constructor, RefreshOptions and ListOptionsClickCheck all rely on the
// row number being the bit number.
const char *const OptionNames[9] = {"ShowFileNameInTabSheet", "ShowFileNameInFormCaption", "ReadOnly",
                                    "Overwrite", "SkipSectionsInfoOnCopy", "SkipSectionsInfoOnPaste",
                                    "AutoGutterWidth", "WriteMarkersOnSave", "VSNET_SectionsStyle"};

// Gives nullptr both when no callback is set and when the callback reports no editor, so callers
// need a single null check.
TZevCustomSyntaxMemo *Active()
{
    return TFormDebug::ActiveEditor ? TFormDebug::ActiveEditor() : nullptr;
}

std::string Pair(TPoint p)
{
    return std::to_string(p.x) + "," + std::to_string(p.y);
}

// Upper-case hex padded on the left to at least six digits: 0x1A2B becomes "1a2b", "1A2B", then
// "001A2B". Zero gives "000000", and longer values keep all their digits.
std::string Hex6(uintptr_t v)
{
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
    std::string s(buf, r.ptr);
    for (char &c : s)
        c = char(std::toupper(uint8_t(c)));
    if (s.size() < 6)
        s.insert(0, 6 - s.size(), '0');
    return s;
}

} // namespace

TFormDebug::TFormDebug(QWidget *Parent) : QWidget(Parent, Qt::Window)
{
    setObjectName("FormDebug");
    setWindowTitle("ZevSyntaxMemo RunTime Debug Info");
    resize(422, 306);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Pages = new QTabWidget(this);
    layout->addWidget(Pages);

    PageUndo = new QWidget;
    auto *lu = new QVBoxLayout(PageUndo);
    CheckUndoList = new QCheckBox("Active");
    LabelUndoCount = new QLabel;
    LabelUndoSize = new QLabel;
    ListUndo = new QTreeWidget;
    ListUndo->setRootIsDecorated(false);
    ListUndo->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListUndo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListUndo->setHeaderLabels({"Depth", "Pos", "SelStart", "SelEnd", "Sealing", "Text", "Sections", "SecRefCount"});
    for (QWidget *w : {static_cast<QWidget *>(CheckUndoList), static_cast<QWidget *>(LabelUndoCount),
                       static_cast<QWidget *>(LabelUndoSize), static_cast<QWidget *>(ListUndo)})
        lu->addWidget(w);
    // The check box starts unchecked, so the list and its labels start hidden; CheckUndoListClick
    // keeps both in step afterwards.
    LabelUndoCount->hide();
    LabelUndoSize->hide();
    ListUndo->hide();
    Pages->addTab(PageUndo, "Undo stack");

    PageSections = new QWidget;
    auto *ls = new QVBoxLayout(PageSections);
    MemoSections = new QPlainTextEdit;
    BtnSections = new QPushButton("Refresh");
    ls->addWidget(MemoSections);
    ls->addWidget(BtnSections);
    Pages->addTab(PageSections, "Sections");

    PageLog = new QWidget;
    auto *ll = new QVBoxLayout(PageLog);
    MemoLog = new QPlainTextEdit;
    MemoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    CheckLog = new QCheckBox("Active");
    CheckSaveLog = new QCheckBox("Save on exit");
    ll->addWidget(MemoLog);
    ll->addWidget(CheckLog);
    ll->addWidget(CheckSaveLog);
    Pages->addTab(PageLog, "Log");

    PageOptions = new QWidget;
    auto *lo = new QVBoxLayout(PageOptions);
    ListOptions = new QListWidget;
    QFont f("Arial");
    ListOptions->setFont(f);
    for (const char *name : OptionNames) {
        auto *item = new QListWidgetItem(name, ListOptions);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setSizeHint(QSize(0, 14));
    }
    lo->addWidget(ListOptions);
    Pages->addTab(PageOptions, "Options");
    Pages->setCurrentWidget(PageOptions);
    Pages->hide();  // hidden in the form; nothing shows it

    const AnsiString program = ProgramFileName();
    const size_t dot = program.find_last_of('.');
    const size_t slash = program.find_last_of('/');
    // A dot counts as the start of an extension only when it comes after the last slash.
    // "/a/prog.exe" gives "/a/prog.log", while "/a.b/prog" has its dot in a folder name and gives
    // "/a.b/prog.log".
    LogFileName = (dot != AnsiString::npos && (slash == AnsiString::npos || dot > slash) ? program.substr(0, dot) : program) + ".log";

    connect(CheckUndoList, &QCheckBox::clicked, this, [this] { CheckUndoListClick(); });
    connect(BtnSections, &QPushButton::clicked, this, [this] { BtnSectionsClick(); });
    // Connected after the rows are filled, because setting their flags and check states raises
    // itemChanged too and would otherwise write unchecked options to the active editor.
    connect(ListOptions, &QListWidget::itemChanged, this, [this](QListWidgetItem *i) { ListOptionsClickCheck(i); });
}

TFormDebug::~TFormDebug()
{
    // Must run here, while MemoLog and CheckSaveLog still exist: the QWidget base destructor
    // deletes the child widgets after this body.
    FormDestroy();
    if (FormDebug == this)
        FormDebug = nullptr;
}

TFormDebug *GetFormDebug()
{
    if (!FormDebug) {
        FormDebug = new TFormDebug;
        // Closing then only hides the window, so FormDebug stays valid and the next call returns
        // the same object with its log.
        FormDebug->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    return FormDebug;
}

void DebugRefreshUndoList(TFormDebug *Form)
{
    if (Form)
        Form->RefreshUndoList();
}

void DebugRefreshOptions(TFormDebug *Form)
{
    if (Form)
        Form->RefreshOptions();
}

// Rebuilds the whole list from the active editor's stack. It does nothing while "Active" is
// unchecked, which spares the work when the list is hidden.
void TFormDebug::RefreshUndoList()
{
    TZevCustomSyntaxMemo *m = Active();
    if (!m || !CheckUndoList->isChecked())
        return;
    ListUndo->setUpdatesEnabled(false);
    ListUndo->clear();
    double size = 0;
    const auto &stack = m->Range->UndoStack;
    // Runs from the end of the stack down, so the highest index is the top row and index 0 the
    // bottom one.
    for (int i = int(stack.size()) - 1; i >= 0; --i) {
        const TZevRudMemoUndoItem &u = *stack[size_t(i)];
        AnsiString text(1, '"');
        // At most the first 32 characters are shown, between quotes; the size total below still
        // counts the full text.
        text.append(u.Text, 0, 32);
        text.push_back('"');
        auto *row = new QTreeWidgetItem(ListUndo);
        row->setText(0, QString::number(i));
        row->setText(1, QString::fromStdString(Pair(u.Pos)));
        row->setText(2, QString::fromStdString(Pair(u.SelStart)));
        row->setText(3, QString::fromStdString(Pair(u.SelEnd)));
        row->setText(4, u.Sealing ? "+" : "-");
        row->setText(5, ToQString(text));
        // The address identifies the section tree: items that share one show the same value and
        // the same reference count. An item without a tree shows 000000 and 0.
        row->setText(6, QString::fromStdString(Hex6(reinterpret_cast<uintptr_t>(u.Sections.get()))));
        row->setText(7, QString::number(u.Sections ? u.Sections->RefCount : 0));
        // Counts text bytes plus 4 per item, leaving out the section trees. Two items of 1020
        // bytes make 2048, shown as 2 kB.
        size += double(u.Text.size()) + 4;
    }
    ListUndo->setUpdatesEnabled(true);
    LabelUndoCount->setText(QString::fromStdString("Stack depth = " + std::to_string(stack.size())));
    LabelUndoSize->setText(QString::fromStdString("Size = " + FormatFixed(size / 1024, 1) + "kB"));
}

void TFormDebug::RefreshOptions()
{
    TZevCustomSyntaxMemo *m = Active();
    if (!m)
        return;
    // setCheckState raises itemChanged, which calls ListOptionsClickCheck. Without this flag the
    // first changed row would write a half-updated set of options back to the editor.
    FRefreshing = true;
    // Options of 5 (binary 101) check rows 0 and 2 and clear the rest.
    for (int i = 0; i < 9; ++i)
        ListOptions->item(i)->setCheckState((m->Options() >> i) & 1 ? Qt::Checked : Qt::Unchecked);
    FRefreshing = false;
}

void TFormDebug::CheckUndoListClick()
{
    const bool on = CheckUndoList->isChecked();
    LabelUndoCount->setVisible(on);
    LabelUndoSize->setVisible(on);
    ListUndo->setVisible(on);
    // Calls made while the box was unchecked returned early, so the list may be out of date when
    // it appears.
    if (on)
        RefreshUndoList();
}

void TFormDebug::BtnSectionsClick()
{
    TZevCustomSyntaxMemo *m = Active();
    // With no active editor the previous dump stays in the memo.
    if (m)
        MemoSections->setPlainText(ToQString(m->Sections->DumpSections()));
}

void TFormDebug::ListOptionsClickCheck(QListWidgetItem *)
{
    TZevCustomSyntaxMemo *m = Active();
    if (!m || FRefreshing)
        return;
    // The value is built anew from all nine rows, not just the changed one: rows 2 and 6 checked
    // give 4 + 64 = 68. Bits without a row end up cleared.
    TZevRudMemoOptions o = 0;
    for (int i = 0; i < 9; ++i)
        if (ListOptions->item(i)->checkState() == Qt::Checked)
            o = TZevRudMemoOptions(o | (1 << i));
    m->SetOptions(o);
}

bool TFormDebug::FormDestroy()
{
    if (!CheckSaveLog->isChecked())
        return true;
    // Appended before the memo is read, so the closing line is part of the saved text.
    MemoLog->appendPlainText("Log Finished at " + QDateTime::currentDateTime().toString("dd.MM.yyyy hh:mm:ss"));
    const AnsiString text = JoinLines(SplitLines(FromQString(MemoLog->toPlainText())));
    AnsiString error;
    if (WriteFileSafely(LogFileName, text, error))
        return true;
    ShowError(error);
    return false;
}

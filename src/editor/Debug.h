// Diagnostics window of the editor control: the active editor's undo stack, its section tree,
// a log memo and the editor's options as check boxes. One instance, made by GetFormDebug.
#pragma once

#include "editor/UnitSyntaxMemo.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;

class TFormDebug : public QWidget {
    Q_OBJECT
public:
    explicit TFormDebug(QWidget *Parent = nullptr);
    ~TFormDebug() override;

    // The main window tells which editor is active (nullptr: none).
    static std::function<TZevCustomSyntaxMemo *()> ActiveEditor;

    QTabWidget *Pages;
    QWidget *PageUndo, *PageSections, *PageLog, *PageOptions;
    QCheckBox *CheckUndoList;
    QLabel *LabelUndoCount, *LabelUndoSize;
    QTreeWidget *ListUndo;
    QPlainTextEdit *MemoSections;
    QPushButton *BtnSections;
    QPlainTextEdit *MemoLog;
    QCheckBox *CheckLog, *CheckSaveLog;
    QListWidget *ListOptions;

    void RefreshUndoList();
    void RefreshOptions();
    void CheckUndoListClick();
    void BtnSectionsClick();
    void ListOptionsClickCheck(QListWidgetItem *Item);
    // Saves the log when "Save on exit" is checked; false (and an error box) when that fails.
    bool FormDestroy();

    // Where the log is saved on exit: the program file with the extension ".log".
    AnsiString LogFileName;

private:
    bool FRefreshing = false;
};

extern TFormDebug *FormDebug;
TFormDebug *GetFormDebug();
// The refreshes as the editor's host calls them: nothing happens while the window does not exist.
void DebugRefreshUndoList(TFormDebug *Form);
void DebugRefreshOptions(TFormDebug *Form);

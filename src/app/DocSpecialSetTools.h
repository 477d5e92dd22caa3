// Where the main window reaches the windows and passes of other units: each tool window has one
// launch function here, so every wiring point is in this one file.
#pragma once

#include "platform/AnsiString.h"

#include <functional>
#include <vector>

class QWidget;
class TFormDocSpecialSet;
struct TToolWindowLink;

void LaunchTableEditor();          // [Таблица]
void LaunchFormulaEditor();        // [Набор формулы]
void LaunchFileMerge();            // [Объединение PDF], modal
void LaunchSymbolTable(int n);     // Таблица символов №1..3, modal
void LaunchCodeConverter();        // Перевод: Unicode -> Html
void LaunchParametersSettings();   // Параметры генерации: settings mode, modal

// Double click on a document line: the formula editor for a formula at the column, otherwise
// the enlarged-text editor with DocLinesBuffer / DocLineIndex prepared by the main window.
void OpenFormulaAtCaret(const AnsiString &line, int column);
void OpenScaleEditor(const AnsiString &line, int column);
// Tests set these to see the hand-over without opening the windows.
extern std::function<void(const AnsiString &line, int column)> FormulaAtCaretHook, ScaleEditorHook;

// The header line of a new template from the parameters window, "Font: Rom#L" without it.
AnsiString TemplateHeaderLine();

// Whether "Cambria" is a TrueType font the formulas can use.
bool CambriaIsTrueType();

// The generator's screen pass over the document's lines, with the hyphenation settings of the
// main window. False when it could not run.
bool RunGenerator(const std::vector<AnsiString> &lines, bool noHyphenation, int hyphMode);

// Gives the tool windows of other units what they need of the main window (its active editor,
// status bar, gauges and help panel); Disconnect takes it back when the window goes.
void ConnectToolWindows(TFormDocSpecialSet &main);
void DisconnectToolWindows(TFormDocSpecialSet &main);

// A long hint shown in the status bar of a tool window: of the given window when it is one
// with a hint display, else (window null: a hint of the main window) of the first of the merge
// window, the formula editor, the parameters window, the preview and the table editor that is
// visible. False when none took it.
bool ShowHintInToolWindow(const QWidget *window, const AnsiString &hint);

// The tool windows in the order the exit protocol closes them.
std::vector<TToolWindowLink> DefaultToolWindows();

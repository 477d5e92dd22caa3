// Where the main window reaches the windows and passes of other units. Each tool window has one
// launch function here; until its unit is linked in, the function says that the function is not
// available (ReportNotAvailable), so every wiring point is in this one file.
#pragma once

#include "platform/AnsiString.h"

#include <functional>
#include <vector>

class TFormDocSpecialSet;
struct TToolWindowLink;

// Information box saying that the named function is not available in this build.
void ReportNotAvailable(const AnsiString &what);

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

// Whether the generator is linked in; Show says it is not available otherwise.
bool GeneratorAvailable();

// The generator's screen pass over the document's lines, with the hyphenation settings of the
// main window. False when it could not run.
bool RunGenerator(const std::vector<AnsiString> &lines, bool noHyphenation, int hyphMode);

// Gives the tool windows of other units what they need of the main window (its active editor,
// status bar, gauges and help panel); Disconnect takes it back when the window goes.
void ConnectToolWindows(TFormDocSpecialSet &main);
void DisconnectToolWindows(TFormDocSpecialSet &main);

// The tool windows in the order the exit protocol closes them.
std::vector<TToolWindowLink> DefaultToolWindows();

/*
 * Opens the tool windows on request and ties them to the main window through callbacks. The launch
 * functions fetch a window through its Get function and show it, either modeless through BringUp
 * or modal through exec. ConnectToolWindows fills two shared sets of hooks with lambdas that keep
 * a plain pointer to the main window, so DisconnectToolWindows has to empty them before that
 * window is destroyed. Where a window may not exist yet, its global pointer is tested for null
 * first. DefaultToolWindows describes to the exit protocol how to find, close and, for two of the
 * windows, question each one.
 */
#include "app/DocSpecialSetTools.h"

#include <algorithm>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

#include "app/ConvertUnicodeHtml.h"
#include "app/DocSpecialSet.h"
#include "app/FileMerge.h"
#include "app/ShowTabSymb.h"
#include "formula/MathFormulEdit.h"
#include "generator/DocumentFont.h"
#include "generator/ShowfileC.h"
#include "generator/SpecSetParamsWindow.h"
#include "generator/SpecSetScaleRect.h"
#include "generator/Ufunc5s.h"
#include "generator/Ufunc5sMeasure.h"
#include "platform/ModalForms.h"
#include "platform/Dialogs.h"
#include "platform/FontFactory.h"
#include "platform/WindowPlacement.h"
#include "table/UtableExtr.h"
#include "util/QueryInfo.h"
#include "util/SpecSetScaleEdit.h"

namespace {

// The document line length the table window marks on its ruler: the printer page's capacity in
// the font of the shown document once the preview window exists, before that in the font the
// open document asks for (its header, else the parameters' choice).
int TablePageCapacity()
{
    int lines = 0, chars = 0;
    if (FormShowFileC) {
        PrinterPageCapacity(GeneratorState().CurFontName, GeneratorState().CurPSize, lines, chars);
        return chars;
    }
    const TZevSyntaxMemo *doc = FormDocSpecialSet ? FormDocSpecialSet->ActiveEditor : nullptr;
    const AnsiString first = doc && doc->Lines->Count() > 0 ? doc->Lines->Get(0) : AnsiString();
    AnsiString font;
    int size = 0;
    DocumentFont(first, DocumentParams(), font, size);
    PrinterPageCapacity(font, size, lines, chars);
    return chars;
}

// Shows a tool window, restored when it was minimised, in front and active. Shown from hidden,
// it is made to fit the screen with room for the window frame, also after its own show handler
// has sized it anew.
void BringUp(QWidget *w)
{
    // Taken before show(), which would change the answer. A minimised window does not count as
    // hidden, so it keeps its place and size.
    const bool hidden = !w->isVisible() && !w->isMinimized();
    if (hidden)
        FitOnScreen(w);
    // Clears the minimised bit alone, so a window that was maximised before comes back maximised.
    if (w->isMinimized())
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    if (hidden)
        FitOnScreen(w);
    w->raise();
    w->activateWindow();
}

} // namespace

void LaunchTableEditor()
{
    // The callbacks below are set anew at each launch. They capture nothing and look up
    // FormDocSpecialSet when called, so none of them holds a stale pointer once the main window
    // has gone.
    TFormUTable *w = GetFormUTable();
    // Layouts open as pages of this window, headed by the font of the parameters window; the
    // help page shows in the help panel, with this window brought up so that it is seen.
    w->Files.OpenDocument = [](const AnsiString &file) {
        if (FormDocSpecialSet)
            FormDocSpecialSet->OpenFile(file);
    };
    w->Files.ReleaseDocument = [](const AnsiString &file) {
        return !FormDocSpecialSet || FormDocSpecialSet->ReleaseLayoutPage(file);
    };
    w->Files.LayoutHeaderLine = TemplateHeaderLine;
    w->ShowHelp = [](const AnsiString &) {
        if (!FormDocSpecialSet)
            return;
        FormDocSpecialSet->ShowHelpPage("_spstab.htm", 360, true);
        BringUp(FormDocSpecialSet);
    };
    // Worked out at each launch, because the font depends on the document that is active now, and
    // set before the window comes up.
    SetPrinterPageCapacity(TablePageCapacity());
    BringUp(w);
}

void LaunchFormulaEditor()
{
    BringUp(GetFormMathFormulEdit());
}

void LaunchFileMerge()
{
    GetFormFileMerge()->exec();
}

void LaunchSymbolTable(int n)
{
    // Any number other than 1 and 2 opens the third table.
    if (n == 1)
        GetFormShowTabSymb1()->exec();
    else if (n == 2)
        GetFormShowTabSymb2()->exec();
    else
        GetFormShowTabSymb3()->exec();
}

void LaunchCodeConverter()
{
    ShowFormConvertUnicodeHtml();
}

void LaunchParametersSettings()
{
    TFormSpecSetParams *w = GetFormSpecSetParams();
    // The mode has to be set first, as the modal call keeps control until the window closes.
    w->SetShowMode(false);
    ShowModalForm(*w);
}

std::function<void(const AnsiString &line, int column)> FormulaAtCaretHook, ScaleEditorHook;

void OpenFormulaAtCaret(const AnsiString &line, int column)
{
    // A hook that is set replaces the editor: the return leaves before the real window is opened.
    if (FormulaAtCaretHook)
        return FormulaAtCaretHook(line, column);
    EditFormulaAtCaret(line, column);
}

void OpenScaleEditor(const AnsiString &line, int column)
{
    if (ScaleEditorHook)
        return ScaleEditorHook(line, column);
    // The edited line comes back as the whole document text, one undoable change.
    SetScaleEditTarget(ScaleEditKeyDocument, {[](const AnsiString &text) {
                                                  // Tested when the text comes back, not when the
                                                  // editor opens, since the document may have been
                                                  // closed in between; the text is then dropped.
                                                  if (FormDocSpecialSet && FormDocSpecialSet->ActiveEditor)
                                                      FormDocSpecialSet->ActiveEditor->Lines->SetText(text);
                                              },
                                              {}});
    // The column goes to the hook alone; the editor itself starts with 0.
    OpenScaleEdit(line, 0);
}

AnsiString TemplateHeaderLine()
{
    if (!FormSpecSetParams)
        return "Font: Rom#L";
    const TSpecSetParams &p = DocumentParams();
    static const char *fonts[] = {"Arl", "Cur", "Rom"}, *sizes[] = {"L", "M", "S"};
    // A size choice of 0 to 2 gives its letter, any other the number in seFontSize: rgFont 2 with
    // rgSize 1 makes "Font: Rom#M", rgFont 0 with rgSize 3 and seFontSize 14 makes "Font: Arl#14".
    AnsiString size = p.rgSize >= 0 && p.rgSize < 3 ? AnsiString(sizes[p.rgSize]) : AnsiString(std::to_string(p.seFontSize));
    // The clamp keeps the index inside the table, so -1 gives "Arl" and 7 gives "Rom".
    return AnsiString("Font: ") + fonts[std::clamp(p.rgFont, 0, 2)] + "#" + size;
}

bool CambriaIsTrueType()
{
    return IsTrueTypeFont("Cambria");
}

bool RunGenerator(const std::vector<AnsiString> &lines, bool noHyphenation, int hyphMode)
{
    // The settings go into the generator's shared state before ShowDocument starts, and they stay
    // there after the pass.
    GeneratorState().NoHyphenation = noHyphenation;
    GeneratorState().HyphMode = hyphMode;
    AnsiString fileName;
    if (FormDocSpecialSet && FormDocSpecialSet->ActiveEditor)
        fileName = FormDocSpecialSet->ActiveEditor->Lines->FileName();
    return ShowDocument(lines, fileName) != TGenerateResult::Failed;
}

void ConnectToolWindows(TFormDocSpecialSet &main)
{
    // The lambdas outlive this call and copy the pointer, so they hold good just as long as the
    // main window does.
    TFormDocSpecialSet *m = &main;
    TMathFormulEditHost &h = MathFormulEditHost();
    // A document without a file name (the start page) takes no text, from any window.
    h.HasEditor = [m] {
        // The functions below use ActiveEditor without a test, so a caller must have had true from
        // this one first. A missing editor is refused silently, a document without a name with a
        // message.
        if (!m->ActiveEditor)
            return false;
        if (m->ActiveEditor->Lines->FileName().empty()) {
            ShowMessage(Ansi("Задайте файл спецнабора"));
            return false;
        }
        return true;
    };
    h.GetEditorText = [m] { return m->ActiveEditor->Lines->GetText(); };
    h.SetEditorText = [m](const AnsiString &text) { m->ActiveEditor->Lines->SetText(text); };
    h.GetSelStart = [m] { return m->ActiveEditor->Range->GetSelStart(); };
    h.SetSelStart = [m](int64_t offset) {
        m->ActiveEditor->Range->SetSelStart(offset);
        // Without a selection length the call only moves the caret, and the next insertion
        // replaces no text.
        m->ActiveEditor->Range->SetSelLength(0);
    };
    h.ActivateMainWindow = [m] {
        if (m->isMinimized())
            m->setWindowState(m->windowState() & ~Qt::WindowMinimized);
        m->raise();
        m->activateWindow();
        if (m->ActiveEditor)
            m->ActiveEditor->setFocus();
        m->update();
    };

    TPreviewMainHooks &p = PreviewMainHooks();
    p.Status = [m](int panel, const AnsiString &text) { m->SetStatusText(panel, text); };
    p.Gauge = [m](int which, int position, int maximum, bool visible) {
        QProgressBar *g = which == 2 ? m->ggSpecSet2 : m->ggSpecSet1;
        // Qt shows a busy bar for the range 0 to 0, so the maximum is at least 1.
        g->setRange(0, std::max(maximum, 1));
        // QProgressBar ignores a value outside its range; clamped, position 7 of 5 shows as a full
        // bar.
        g->setValue(std::clamp(position, 0, std::max(maximum, 1)));
        g->setVisible(visible);
    };
    p.ShowHtmlFile = [m](const AnsiString &fileName) { m->ShowHtmlFile(fileName); };
}

bool ShowHintInToolWindow(const QWidget *window, const AnsiString &hint)
{
    const QString text = ToQStringRaw(hint);
    struct TTarget {
        QWidget *Window;
        std::function<void()> Show;
    };
    // Built at each call, so it holds the window pointers as they are now. The lambdas capture by
    // reference, which is sound because they run before this function returns.
    const std::vector<TTarget> targets{
        {FormFileMerge, [&] { FormFileMerge->sbMesg->showMessage(text); }},
        {FormMathFormulEdit, [&] { FormMathFormulEdit->sbMesg->showMessage(text); }},
        {FormSpecSetParams, [&] { FormSpecSetParams->sbMesg->showMessage(text); }},
        {FormShowFileC, [&] { FormShowFileC->sbMesg->showMessage(text); }},
        {FormUTable, [&] { FormUTable->sbMesg[0]->setText(text); }},
    };
    // The null test comes first, since a window that was not created cannot be asked whether it is
    // visible. A named window takes the hint even while hidden.
    for (const TTarget &t : targets)
        if (t.Window && (window ? t.Window == window : t.Window->isVisible())) {
            t.Show();
            return true;
        }
    return false;
}

void DisconnectToolWindows(TFormDocSpecialSet &main)
{
    (void)main;
    // Calling an empty std::function throws, so users of these hooks have to test them. A field
    // added to this host needs its own line here, while the preview hooks are reset as a whole.
    MathFormulEditHost().HasEditor = nullptr;
    MathFormulEditHost().GetEditorText = nullptr;
    MathFormulEditHost().SetEditorText = nullptr;
    MathFormulEditHost().GetSelStart = nullptr;
    MathFormulEditHost().SetSelStart = nullptr;
    MathFormulEditHost().ActivateMainWindow = nullptr;
    PreviewMainHooks() = TPreviewMainHooks();
}

std::vector<TToolWindowLink> DefaultToolWindows()
{
    const auto exiting = TExitResult::ApplicationExiting;
    std::vector<TToolWindowLink> links;
    // The close and confirm functions use the global pointer without a test, so the function that
    // tells whether the window exists has to be asked first.
    links.push_back({"FormMathFormulEdit", [] { return FormMathFormulEdit != nullptr; },
                     [=] { FormMathFormulEdit->CloseWithResult(exiting); },
                     [] { return FormMathFormulEdit->ConfirmExit(); }});
    links.push_back({"FormSpecSetParams", [] { return FormSpecSetParams != nullptr; },
                     [] { FormSpecSetParams->CloseWith(int(TExitResult::ApplicationExiting)); }, {},
                     [] { return static_cast<QWidget *>(FormSpecSetParams); }});
    links.push_back({"FormSpecSetScaleRect", [] { return FormSpecSetScaleRect != nullptr; },
                     [] { FormSpecSetScaleRect->CloseWith(int(TExitResult::ApplicationExiting)); }});
    links.push_back({"FormShowFileC", [] { return FormShowFileC != nullptr; },
                     [] { FormShowFileC->CloseWith(int(TExitResult::ApplicationExiting)); }});
    links.push_back({"FormUTable", [] { return FormUTable != nullptr; },
                     [=] {
                         TFormUTable *w = FormUTable;
                         // Set before the event is sent, so that the window's close handler can
                         // tell the program's exit from an ordinary close.
                         w->ExitResult = exiting;
                         // a hidden window gets no close event from close()
                         QCloseEvent event;
                         // sendEvent returns after the handler has run, so the event may live on
                         // the stack and the window is hidden only afterwards.
                         QCoreApplication::sendEvent(w, &event);
                         w->hide();
                     },
                     [] {
                         // Yes saves, No gives the edits up (the window then asks nothing more)
                         FormUTable->CommitCellEdit();
                         // A cell still being edited is committed first, so that its text counts
                         // in the question. False means that the user wants to stay.
                         if (!FormUTable->Files.ConfirmReplace())
                             return false;
                         FormUTable->Editor.SetModified(false);
                         return true;
                     }});
    links.push_back({"FormFileMerge", [] { return FormFileMerge != nullptr; },
                     [] { FormFileMerge->CloseWith(int(TExitResult::ApplicationExiting)); }, {},
                     [] { return static_cast<QWidget *>(FormFileMerge); }});
    links.push_back({"FormConvertUnicodeHtml", [] { return FormConvertUnicodeHtml != nullptr; },
                     [] { FormConvertUnicodeHtml->CloseWith(int(TExitResult::ApplicationExiting)); }});
    links.push_back({"FormQueryInfo", [] { return FormQueryInfo != nullptr; },
                     [=] { FormQueryInfo->CloseWithResult(exiting); }});
    links.push_back({"FormSpecSetScaleEdit", [] { return FormSpecSetScaleEdit != nullptr; },
                     [=] { FormSpecSetScaleEdit->CloseWithResult(exiting); }});
    return links;
}

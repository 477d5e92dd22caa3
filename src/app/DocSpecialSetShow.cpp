// The Show command, the hyphenation switch, the window's settings and the exit protocol.
#include "app/DocSpecialSet.h"

#include "app/DocSpecialSetTools.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/IniFile.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "util/UfuncExtr.h"
#include "util/UfuncExtrContext.h"

#include <QAction>

void TFormDocSpecialSet::mmShowClick()
{
    if (Generating)
        return;  // one generation at a time: a Show while it runs is refused
    SetEscPressed(false);
    const AnsiString text = ActiveEditor ? ActiveEditor->Lines->GetText() : AnsiString();
    if (IsBlank(text)) {
        MessageDlg(Ansi("Нет текста спецнабора"), TMsgDlgType::mtWarning, mbOK);
        return;
    }
    const AnsiString working = Ansi("Идет обработка спецнабора ...");
    SetStatusText(4, working);
    repaint();
    CheckCambriaFont(CambriaIsTrueType());
    Generating = true;
    const std::vector<AnsiString> lines = ActiveEditor->Lines->Strings();
    RunGenerator(lines, NoHyphenation, HyphMode);
    Generating = false;
    // The work has ended, however: its text goes (what the generator wrote instead stays).
    if (StatusText(4) == working)
        SetStatusText(4, {});
}

void TFormDocSpecialSet::mmPar1Click()
{
    LaunchParametersSettings();
}

void TFormDocSpecialSet::CheckCambriaFont(bool cambriaIsTrueType)
{
    if (cambriaIsTrueType)
        return;
    if (CambriaWarnCount % 10 == 0)
        MessageDlg(Ansi("Возможно некорректное отображение символов,") + "\r\n" +
                       Ansi("рекомендуется установить шрифт \"Cambria\""),
                   TMsgDlgType::mtInformation, mbOK);
    ++CambriaWarnCount;
    GeneratorContext().UseCambria = false; // the switch the formula nodes read when they draw
}

void TFormDocSpecialSet::SetHyphenationItem(QAction *item)
{
    item->setChecked(true);
    if (item == mmPar3)
        HyphMode = 0, NoHyphenation = false;
    else if (item == mmPar4)
        HyphMode = 1, NoHyphenation = false;
    else if (item == mmPar2)
        HyphMode = 2, NoHyphenation = true;
}

void TFormDocSpecialSet::LoadSettings()
{
    const TIniFile ini(MainSettingsFileName());
    for (int n = 1; n <= RecentCount; ++n) {
        const AnsiString name = ini.ReadString("Recents", "Recent#" + std::to_string(n), {});
        QAction *a = RecentActions[size_t(n - 1)];
        a->setText(name.empty() ? QString() : PlainLocalFileName(name));
        a->setVisible(!name.empty());
    }
    NoHyphenation = ini.ReadBool("Params", "Hyph", false);
    // a value that is not a number reads as the default
    HyphMode = ini.ReadInteger("Params", "IndHyph", 0);
    if (HyphMode == 0)
        mmPar3->setChecked(true);
    else if (HyphMode == 1)
        mmPar4->setChecked(true);
    else if (HyphMode == 2)
        mmPar2->setChecked(true);
    else
        HyphMode = 0;  // the checked default item's mode
}

void TFormDocSpecialSet::SaveSettings()
{
    TIniFile ini(MainSettingsFileName());
    for (int n = 1; n <= RecentCount; ++n)
        ini.WriteString("Recents", "Recent#" + std::to_string(n), FromLocalFileName(RecentActions[size_t(n - 1)]->text()));
    ini.WriteBool("Params", "Hyph", NoHyphenation);
    if (mmPar3->isChecked())
        HyphMode = 0;
    else if (mmPar4->isChecked())
        HyphMode = 1;
    else if (mmPar2->isChecked())
        HyphMode = 2;
    ini.WriteString("Params", "IndHyph", IntToStr(HyphMode));
    if (!ini.UpdateFile())
        ShowError(ini.Error());
}

bool TFormDocSpecialSet::FormCloseQuery()
{
    // unsaved work of a tool window first: Cancel there leaves every window as it is
    for (const TToolWindowLink &w : ToolWindows)
        if (w.Exists && w.Exists() && w.ConfirmExit && !w.ConfirmExit())
            return false;
    // the tool windows go first (result 3), even when the exit is then cancelled
    for (const TToolWindowLink &w : ToolWindows)
        if (w.Exists && w.Exists() && w.CloseForExit)
            w.CloseForExit();
    return CloseAllPages();
}

#include "app/DocSpecialSetTools.h"

#include "app/DocSpecialSet.h"
#include "platform/Dialogs.h"
#include "platform/FontFactory.h"

void ReportNotAvailable(const AnsiString &what)
{
    ShowMessage(Ansi("Функция недоступна в этой версии: ") + what);
}

void LaunchTableEditor()
{
    ReportNotAvailable(Ansi("редактор таблиц"));
}

void LaunchFormulaEditor()
{
    ReportNotAvailable(Ansi("редактор формул"));
}

void LaunchFileMerge()
{
    ReportNotAvailable(Ansi("объединение PDF"));
}

void LaunchSymbolTable(int n)
{
    ReportNotAvailable(Ansi("таблица символов №") + std::to_string(n));
}

void LaunchCodeConverter()
{
    ReportNotAvailable(Ansi("перевод Unicode -> Html"));
}

void LaunchParametersSettings()
{
    ReportNotAvailable(Ansi("параметры генерации"));
}

void OpenFormulaAtCaret(const AnsiString &, int)
{
    ReportNotAvailable(Ansi("редактор формул"));
}

void OpenScaleEditor(const AnsiString &, int)
{
    ReportNotAvailable(Ansi("увеличенный редактор строки"));
}

AnsiString TemplateHeaderLine()
{
    return "Font: Rom#L";
}

bool CambriaIsTrueType()
{
    return IsFontInstalled("Cambria");
}

bool GeneratorAvailable()
{
    return false;
}

bool RunGenerator(const std::vector<AnsiString> &, bool, int)
{
    ReportNotAvailable(Ansi("генератор документа"));
    return false;
}

std::vector<TToolWindowLink> DefaultToolWindows()
{
    // FormMathFormulEdit, FormSpecSetParams, FormSpecSetScaleRect, FormShowFileC, FormUTable,
    // FormFileMerge, FormConvertUnicodeHtml: none of them exists in this build yet.
    std::vector<TToolWindowLink> links;
    for (const char *name : {"FormMathFormulEdit", "FormSpecSetParams", "FormSpecSetScaleRect", "FormShowFileC",
                             "FormUTable", "FormFileMerge", "FormConvertUnicodeHtml"})
        links.push_back({name, [] { return false; }, [] {}});
    return links;
}

// Fuzz target for the markup routines and the .tbl reader. The first byte picks how the rest is
// used, so one corpus reaches both; every routine must return without a crash or a sanitizer
// report, and the message boxes go to a scripted seam.
#include "platform/Dialogs.h"
#include "util/UfuncExtr.h"
#include "util/UfuncExtrMarkup.h"
#include "util/UfuncExtrTable.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TScriptedDialogs *dialogs = [] {
        auto d = std::make_unique<TScriptedDialogs>();
        TScriptedDialogs *raw = d.get();
        SetDialogs(std::move(d));
        return raw;
    }();
    dialogs->Messages.clear();
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);

    if (data[0] & 1) {
        TableModel table;
        LoadTblText(table, text, "fuzz.tbl");
        TableModel again;
        LoadTblText(again, TblFileText(table), "fuzz.tbl");
        if (TblFileText(again) != TblFileText(table))
            __builtin_trap();
        return 0;
    }

    TStrings runs, codes;
    MapCharStyles(text, runs, codes);
    if (runs.size() != codes.size())
        __builtin_trap();
    TStrings attributes(runs.size()), colours;
    TGeneratorContext context;
    SplitColorTags(runs, attributes, colours, context);
    if (runs.size() != colours.size() || runs.size() != attributes.size())
        __builtin_trap();

    AnsiString line = text;
    CheckFormulaTags(line);
    ApplyStyleToWords(text, "ib");
    StripStyleTags(text, false);
    CheckLinkTag(text);
    CheckListAttributes(text);
    CheckImageAttributes(text);
    GetSizeTag(text);
    int a = 0, b = 0;
    ParseShadowTag(text, a, b);
    ExpandSpTags(text, "..");
    LeadingSpacesToSpTag(text);
    SpacesToSpTags(text, " ", true);
    for (int pos = 1; pos <= static_cast<int>(text.size()) && pos <= 64; ++pos) {
        int q = FindClosingBracket(text, "(", ")", pos);
        if (q != 0 && (q <= pos || q > static_cast<int>(text.size())))
            __builtin_trap();
        FindClosingBracket(text, "[", "]", pos);
        IsInsideFormula(text, pos);
    }
    GetField(text, " ", -1, false, true, true, true);
    FieldCount(text, " ", true, true);
    GetFieldRange(text, ";", 2, -1, true);
    TStrings pages;
    ParseNumberList(text, pages);
    return 0;
}

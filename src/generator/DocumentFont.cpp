/*
 * Turns a document's first line into a font name and size by letting its "Font:" field, one of
 * several parted by semicolons, override the caller's parameters before these are resolved.
 */
#include "generator/DocumentFont.h"

#include "generator/Ufunc5sText.h"
#include "platform/Numbers.h"
#include "util/UfuncExtr.h"

#include <algorithm>

using gen::Starts;

bool ReadDocumentHeader(const AnsiString &first, TSpecSetParams &p)
{
    int n = FieldCount(first, ";");
    for (int f = 1; f <= n; ++f) {
        AnsiString field = Trim(GetField(first, ";", f));
        // The first field starting with "Font:" decides the result; later ones are not looked at.
        if (!Starts(field, "Font:"))
            continue;
        AnsiString rest = Trim(field.substr(5));
        size_t hash = rest.find('#');
        AnsiString fontWord = Trim(rest.substr(0, hash));
        // Without a '#', npos + 1 would wrap to 0 and take the font word as the size too, hence
        // the empty string.
        AnsiString sizeWord = hash == AnsiString::npos ? AnsiString() : Trim(rest.substr(hash + 1));
        if (fontWord == "Arl")
            p.rgFont = 0;
        else if (fontWord == "Cur")
            p.rgFont = 1;
        else if (fontWord == "Rom")
            p.rgFont = 2;
        else
            return false;
        if (IsDigits(sizeWord)) {
            p.rgSize = 3;
            // Numeric sizes are held to 5..20: "Font:Cur#48" gives rgFont 1, rgSize 3 and
            // seFontSize 20.
            p.seFontSize = std::clamp(StrToIntDef(sizeWord, 10), 5, 20);
        } else if (sizeWord == "L") {
            p.rgSize = 0;
        } else if (sizeWord == "M") {
            p.rgSize = 1;
        } else if (sizeWord == "S") {
            p.rgSize = 2;
        } else {
            return false;
        }
        return true;
    }
    return false;
}

void DocumentFont(const AnsiString &firstLine, TSpecSetParams params, AnsiString &fontName, int &size)
{
    // The result can be ignored: params is a by-value copy, which keeps the caller's choice when
    // no field starts with "Font:".
    ReadDocumentHeader(firstLine, params);
    fontName = params.FontNameOfChoice();
    size = params.SizeOfChoice();
}

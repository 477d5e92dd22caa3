#include "generator/Ufunc5sText.h"

#include "platform/Numbers.h"
#include "util/UfuncExtr.h"
#include "util/UfuncExtrMarkup.h"

#include <algorithm>

namespace gen {

bool ParseLinkAt(const AnsiString &line, size_t pos, int &index, AnsiString &text, size_t &end)
{
    int close = FindClosingBracket(line, "(", ")", int(pos) + 4);
    if (close <= 0)
        return false;
    AnsiString inside = line.substr(pos + 4, size_t(close) - pos - 5);
    index = StrToIntDef(GetField(inside, ",", 1), -1);
    size_t q1 = inside.find('"'), q2 = inside.rfind('"');
    text = q1 != AnsiString::npos && q2 > q1 ? inside.substr(q1 + 1, q2 - q1 - 1) : AnsiString();
    end = size_t(close);
    return true;
}

bool FindLink(const AnsiString &line, size_t from, size_t &pos, int &index, AnsiString &text, size_t &end)
{
    pos = line.find("[r](", from);
    return pos != AnsiString::npos && ParseLinkAt(line, pos, index, text, end);
}

AnsiString PageRefText(const AnsiString &target, const std::vector<AnsiString> &bookmarkRecs, bool numOnePage,
                       int startNum)
{
    const AnsiString name = target.substr(std::min(target.size(), target.find(':') + 1));
    for (const AnsiString &rec : bookmarkRecs)
        if (GetField(rec, "%", 1) == name) {
            int page = StrToIntDef(GetField(rec, "%", 3), 0);
            return IntToStr(numOnePage ? page + startNum - 1 : page);
        }
    return "no";
}

AnsiString ResolvePageRefs(AnsiString line, const std::vector<AnsiString> &targets,
                           const std::vector<AnsiString> &bookmarkRecs, bool numOnePage, int startNum)
{
    size_t p = 0, end = 0;
    int k = -1;
    AnsiString text;
    for (size_t from = 0; FindLink(line, from, p, k, text, end); from = p + 4) {
        if (text != "pglink" || k < 0 || size_t(k) >= targets.size())
            continue;
        const AnsiString shown = "[r](" + IntToStr(k) + ",\"" +
                                 PageRefText(targets[size_t(k)], bookmarkRecs, numOnePage, startNum) + "\")";
        line.replace(p, end - p, shown);
    }
    return line;
}

bool RegisterLinks(AnsiString &line, TLinkLists lists, AnsiString *bad)
{
    for (size_t from = 0, p; (p = line.find("[r](", from)) != AnsiString::npos;) {
        int close = FindClosingBracket(line, "(", ")", int(p) + 4);
        AnsiString tag = close > 0 ? line.substr(p, size_t(close) - p) : line.substr(p);
        if (close <= 0 || !CheckLinkTag(tag)) {
            if (bad)
                *bad = tag;
            return false;
        }
        AnsiString inside = tag.substr(4, tag.size() - 5);
        size_t q1 = inside.find('"'), q2 = inside.rfind('"');
        AnsiString text = q1 != AnsiString::npos && q2 > q1 ? inside.substr(q1 + 1, q2 - q1 - 1) : AnsiString();
        lists.Targets.push_back(GetField(inside, ",", 1));
        for (std::vector<AnsiString> *l : {&lists.Lefts, &lists.Rights, &lists.Tops, &lists.Bottoms, &lists.Recs})
            l->push_back("");
        AnsiString shortForm = "[r](" + IntToStr(int(lists.Targets.size()) - 1) + ",\"" + text + "\")";
        line.replace(p, tag.size(), shortForm);
        from = p + shortForm.size();
    }
    return true;
}

void ApplyFontTag(const AnsiString &line, TFontState st)
{
    AnsiString t = TrimLeft(line);
    int close = FindClosingBracket(t, "(", ")", 5);
    if (close <= 0)
        return;
    AnsiString arg = t.substr(5, size_t(close - 6));
    if (arg != "0")
        st.SavedSizeDelta = st.SizeDelta;
    AnsiString size = "0", word = arg;
    if (Has(arg, ",")) {
        size = Trim(arg.substr(arg.find(',') + 1));
        word = Trim(arg.substr(0, arg.find(',')));
    }
    if (word == "Arl")
        st.FontName = "Arial";
    else if (word == "Cur")
        st.FontName = "Courier New";
    else if (word == "Rom")
        st.FontName = "Times New Roman";
    else if (word == "0") {
        st.FontName = st.BaseFontName;
        st.SizeDelta = st.SavedSizeDelta;
    }
    if (size != "0" && IsInteger(size))
        st.SizeDelta = std::clamp(StrToIntDef(size, 0), -100, 200);
}

} // namespace gen

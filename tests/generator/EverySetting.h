// Whole-page checks of a document in every font and size choice of the parameters.
#pragma once

#include "GeneratorTestUtil.h"
#include "PageChecks.h"

namespace scx_test {

// The pages of a document checked in one font and size choice of the parameters (page 1 on paper
// too). A document that is not valid may show messages.
inline pagecheck::TReport CheckInSetting(const std::vector<std::string> &doc, int font, int size, bool valid = true)
{
    TSpecSetParams p;
    p.rgFont = font;
    p.rgSize = size;
    pagecheck::TCheckOptions o;
    o.PaperPages = {1};
    o.ValidDocument = valid;
    return pagecheck::CheckDocument(Doc(doc), p, o);
}

// The same in each of the three fonts and three sizes, each report handed to check with its font
// and size choices.
template <class TCheck>
inline void CheckInEveryFontAndSize(const std::vector<std::string> &doc, TCheck check, bool valid = true)
{
    for (int font : {0, 1, 2})
        for (int size : {0, 1, 2})
            check(CheckInSetting(doc, font, size, valid), font, size);
}

// No fault, and no line past the margin, in every font and size.
inline void ExpectCleanInEveryFontAndSize(const std::vector<std::string> &doc)
{
    CheckInEveryFontAndSize(doc, [](const pagecheck::TReport &r, int font, int size) {
        EXPECT_TRUE(r.Faults.empty()) << font << "/" << size << ":\n" << r.Text();
        EXPECT_EQ(r.Screen.PastMargin + r.Paper.PastMargin, 0) << font << "/" << size;
    });
}

// A sum of nine fractions far wider than any text width.
inline std::string WideSum()
{
    std::string wide = "S=";
    for (int k = 1; k <= 9; ++k)
        wide += (k > 1 ? "+" : "") + std::string("Summa(((Ind(C,") + std::to_string(k) + "))/(Pow(1+r,t))),t=1,n)";
    return wide;
}

} // namespace scx_test

// Formulas inside lines of text: a line as high as its tallest formula, on the preview as on paper,
// whatever fonts and sizes its words change to (the page checks of tests/generator/checks).
#include "EverySetting.h"

#include <gtest/gtest.h>

using namespace scx_test;

// A tall formula before a change of font in its line, and one after it: the pieces of the line
// share one midline, and the next line starts below the formula.
TEST(InlineFormulas, ARowOfPiecesInOtherFontsIsAsHighAsItsTallestFormula)
{
    ExpectCleanInEveryFontAndSize({
        "[p]Константу равновесия записывают через активности: "
        "[s]Ind(K,р)=((Prod(Pow(Ind(a,i),Ind(nu,i)),i))/(Prod(Pow(Ind(a,j),Ind(nu,j)),j)))[/s]. Формулы веществ "
        "пишут шрифтом [fn](Cur)H2SO4, NaOH[fn](0) или формулой [s]Ind(H,2)*Ind(SO,4)[/s], а молярную массу "
        "считают по таблице.[/p]",
        "[p]Скорость цепной реакции пишут крупно: "
        "[fn](Arl,2)[s]v=((Ind(k,1)*Sqrt(((Ind(k,3))/(Ind(k,4)))))/(1+((Ind(k,5))/(Ind(k,6)))))[/s] моль/с[fn](0), "
        "и она сложным образом зависит от концентраций всех участников реакции.[/p]",
        "[p]Строка после двух абзацев с формулами остаётся на своём месте и не налезает на соседние строки.[/p]",
    });
}

// List items that begin with a formula whose first characters are its limits, above and below the
// label's line: each item reads as one line after its label.
TEST(InlineFormulas, ItemsThatBeginWithLimitsReadAfterTheirLabels)
{
    pagecheck::TCheckOptions o;
    o.PaperPages = {1};
    const pagecheck::TReport r = pagecheck::CheckDocument(
        Doc({"[l](type=\"5r\" lipref=\"\" lidelim=\")\" liposit=\"out\" lilength=\"\" lioff=\"\" liwidth=\"\" "
             "listyle=\"\" lifont=\"\" lhsize=\"\" shift=\"\")",
             "[li][s]Int(((Diff(x))/(Sqrt(1-Pow(x,2)))),0,1)[/s];",
             "[li][s]Int(((Pow(x,2)+1)/(Pow(x,4)+1))*Diff(x),0,inf)[/s] — разделите числитель и знаменатель на "
             "[s]Pow(x,2)[/s];",
             "[li][s]Summa(((1)/(k*(k+1))),k=1,inf)[/s] — разложите на простейшие дроби.", "[/l]"}),
        TSpecSetParams{}, o);
    EXPECT_TRUE(r.Faults.empty()) << r.Text();
    EXPECT_EQ(r.Placed, 3) << r.Text();
}

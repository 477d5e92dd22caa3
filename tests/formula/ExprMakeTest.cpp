// Formula text -> node tree (golden dumps) and syntax errors with their positions.
#include "formula/ExprMake.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

namespace {

// One row of a tree table, used by both kGolden and kMended. The text is stored as UTF-8 and goes
// through Ansi before the builder sees it, so a row with Cyrillic letters is still parsed as 1251
// bytes.
struct GoldenCase {
    const char *text;   // UTF-8, converted to 1251
    // Compared with the output of DumpOrError, so a row may also expect a refusal: it then holds
    // "error: " followed by the full message, as the "a=\tb" row of kMended does.
    const char *dump;   // DumpExpr of the result, UTF-8
};

// Takes the text through the whole route: UTF-8 to 1251, 1251 to tree, tree to dump, and the dump
// back to UTF-8 for comparison with the tables. EIncorrectExpr is not caught here and passes to
// the caller.
std::string Dump(const std::string &utf8)
{
    // The local pointer keeps the tree alive while DumpExpr walks it through the raw pointer on
    // the next line.
    PExpr e = BuildExpr(Ansi(utf8));
    return AnsiToUtf8(DumpExpr(e.get()));
}

// The dump, or "error: " and the builder's message.
std::string DumpOrError(const std::string &utf8)
{
    // Only EIncorrectExpr becomes text. Any other exception leaves the function and fails the
    // running test, so a different kind of failure can't pass for an expected syntax error.
    try {
        return Dump(utf8);
    } catch (const EIncorrectExpr &e) {
        // The message is in 1251 like the formula text, so it is converted before it meets the
        // UTF-8 strings of the tables.
        return "error: " + AnsiToUtf8(e.Message());
    }
}

// In the dumps, square brackets hold a sequence, "-" stands for an absent part, and Index lists
// base, lower script, upper script. Sign and Sym show a hexadecimal Unicode code, or # and a
// number for a special sign. Products are regrouped: "2*a*3" multiplies its numbers and puts them
// first, giving Num 6 then a; "a/b*c" puts c in the numerator and "a/b/c" puts c in the
// denominator. Context matters too: "x1" alone stays one name, while "x1+y" splits it into x with
// index 1.
const GoldenCase kGolden[] = {
    {"a", "Var\"a\""},
    {"x+y", "[Var\"x\" Sign(002B) Var\"y\"]"},
    {"a-b", "[Var\"a\" Sign(2212) Var\"b\"]"},
    {"a+b-c", "[Var\"a\" Sign(002B) Var\"b\" Sign(2212) Var\"c\"]"},
    {"a<=b", "[Var\"a\" Sign(2264) Var\"b\"]"},
    {"a<>b", "[Var\"a\" Sign(2260) Var\"b\"]"},
    {"a>=b", "[Var\"a\" Sign(2265) Var\"b\"]"},
    {"a>>b", "[Var\"a\" Sign(#2) Var\"b\"]"},
    {"a<<b", "[Var\"a\" Sign(#1) Var\"b\"]"},
    {"a->b", "[Var\"a\" Sign(2192) Var\"b\"]"},
    {"a~~b", "[Var\"a\" Sign(2248) Var\"b\"]"},
    {"a==b", "[Var\"a\" Sign(2261) Var\"b\"]"},
    {"a>~b", "[Var\"a\" Sign(#4) Var\"b\"]"},
    {"a<~b", "[Var\"a\" Sign(#3) Var\"b\"]"},
    {"a=~b", "[Var\"a\" Sign(#7) Var\"b\"]"},
    {"a<b", "[Var\"a\" Sign(003C) Var\"b\"]"},
    {"a=b", "[Var\"a\" Sign(003D) Var\"b\"]"},
    {"a>b", "[Var\"a\" Sign(003E) Var\"b\"]"},
    {"a~b", "[Var\"a\" Sign(007E) Var\"b\"]"},
    {"a+-b", "[Var\"a\" Sign(#5) Var\"b\"]"},
    {"a-+b", "[Var\"a\" Sign(#6) Var\"b\"]"},
    {"a++-b", "[Var\"a\" Sign(002B) Bracketed(1,1)[Sign(#5) Var\"b\"]]"},
    {"a--b", "[Var\"a\" Sign(2212) Sign(2212) Var\"b\"]"},
    {"2*3", "Num\"6\""},
    {"2*a*3", "[Num\"6\" Var\"a\"]"},
    {"a*2", "[Num\"2\" Var\"a\"]"},
    {"a*b", "[Var\"a\" Var\"b\"]"},
    {"a*-b", "[Sign(2212) Var\"b\" Var\"a\"]"},
    {"a*.b", "[Var\"a\" Sign(00B7) Var\"b\"]"},
    {"a/+b", "[Var\"a\" Sign(00F7) Var\"b\"]"},
    {"a*+b", "[Var\"a\" Sign(00D7) Var\"b\"]"},
    {"a//b", "[Var\"a\" Sign(002F) Var\"b\"]"},
    {"a**b", "[Var\"a\" Var\"b\"]"},
    {"a/b", "Ratio(Var\"a\"; Var\"b\")"},
    {"a/b/c", "Ratio(Var\"a\"; [Var\"b\" Var\"c\"])"},
    {"a/b*c", "Ratio([Var\"a\" Var\"c\"]; Var\"b\")"},
    {"(a+b)/c", "Ratio(Arg(0,0)[Var\"a\" Sign(002B) Var\"b\"]; Var\"c\")"},
    {"!(a+b)/c", "Ratio(Round[Var\"a\" Sign(002B) Var\"b\"]; Var\"c\")"},
    {"1.5", "Num\"1.5\""},
    {"#1500", "Num\"1.5\"e\"3\""},
    {"#1", "Num\"1\"e\"0\""},
    {"0.001", "Num\"0.001\""},
    {"-x", "[Sign(2212) Var\"x\"]"},
    {"+x", "[Sign(002B) Var\"x\"]"},
    {"(x)", "Var\"x\""},
    {"(a+b)", "Arg[Var\"a\" Sign(002B) Var\"b\"]"},
    {"[a+b]", "Bracketed(2,2)[Var\"a\" Sign(002B) Var\"b\"]"},
    {"{a+b}", "Bracketed(3,3)[Var\"a\" Sign(002B) Var\"b\"]"},
    {"|x|", "Bracketed(4,4)[Var\"x\"]"},
    {"a,b", "[Var\"a\" Comma Space(7) Var\"b\"]"},
    {"a & b", "[Var\"a\" Var\"b\"]"},
    {"a b", "Var\"a\""},
    {"x1+y", "[Index(Var\"x\"; Num\"1\"; -) Sign(002B) Var\"y\"]"},
    {"x1", "Var\"x1\""},
    {"x12==y", "[Var\"x12\" Sign(2261) Var\"y\"]"},
    {"a01+b", "[Index(Var\"a\"; Num\"1\"; -) Sign(002B) Var\"b\"]"},
    {"Alpha", "Sym(0391)"},
    {"alpha", "Sym(03B1)"},
    {"sigma", "Sym(03C3)"},
    {"pi", "Sym(03C0)"},
    {"Pi", "Sym(03A0)"},
    {"beta0+1", "[Index(Sym(03B2); Num\"0\"; -) Sign(002B) Num\"1\"]"},
    {"plambda", "Lambda"},
    {"nabla", "Nabla"},
    {"inf", "Sym(221E)"},
    {"plank", "Plank"},
    {"nil", "Nil"},
    {"comma", "Comma"},
    {"const", "[Simple\"const\" Space(3)]"},
    {"asterix", "Asterix"},
    {"minus", "Sym(2212)"},
    {"parallel", "Sign(#10)"},
    {"perpendicular", "Sign(#11)"},
    {"angle", "Sign(#12)"},
    {"empty", "Empty"},
    {"a_i^2", "Index(Var\"a\"; Var\"i\"; Num\"2\")"},
    {"a^b_c", "Index(Var\"a\"; -; Index(Var\"b\"; Var\"c\"; -))"},
    {"x^2", "Index(Var\"x\"; -; Num\"2\")"},
    {"x_1", "Index(Var\"x\"; Num\"1\"; -)"},
    {"cos(x)^2", "Func(Index(FuncName\"cos\"; -; Num\"2\"); Arg[Var\"x\"])"},
    {"x!", "[Var\"x\" Simple\"!\"]"},
    {"(a+b)!", "[Bracketed(1,1)[Var\"a\" Sign(002B) Var\"b\"] Simple\"!\"]"},
    {"x``", "Index(Var\"x\"; -; Strokes(2))"},
    {"f(x,y)", "Func(Var\"f\"; Arg[Var\"x\" Comma Space(7) Var\"y\"])"},
    {"sin(x)", "Func(FuncName\"sin\"; Arg[Var\"x\"])"},
    {"sin(x+1)", "Func(FuncName\"sin\"; Arg[Var\"x\" Sign(002B) Num\"1\"])"},
    {"sin!(x)", "Func(FuncName\"sin\"; Arg![Var\"x\"])"},
    {"f2(x)", "Func(Index(Var\"f\"; Num\"2\"; -); Arg[Var\"x\"])"},
    {"alpha(x)", "CommonFunc(Sym(03B1); Arg[Var\"x\"])"},
    {"_v", "Cap1(Var\"v\")"},
    {"$2", "$Num\"2\""},
    {"x=$2", "[Var\"x\" Sign(003D) $Num\"2\"]"},
    {"$a", "ItalBoldText\"a\""},
    {"$alpha", "$Sym(03B1)"},
    {"Sqrt(x)", "Root(Var\"x\"; -)"},
    {"Sqr(a+b)", "Index(Base[Var\"a\" Sign(002B) Var\"b\"]; -; Num\"2\")"},
    {"Sqr(a)", "Index(Var\"a\"; -; Num\"2\")"},
    {"Log(2,x)", "CommonFunc(Index(FuncName\"Log\"; Num\"2\"; -); Var\"x\")"},
    {"Abs(x)", "Bracketed(4,4)[Var\"x\"]"},
    {"Pow(x,n)", "Index(Var\"x\"; -; Var\"n\")"},
    {"Root(3,x)", "Root(Var\"x\"; Num\"3\")"},
    {"Ind(a,i)", "Index(Var\"a\"; Var\"i\"; -)"},
    {"Lim(x->0,f(x))", "CommonFunc(Lim([Var\"x\" Sign(2192) Num\"0\"]); Func(Var\"f\"; Arg[Var\"x\"]))"},
    {"Lim!(x->0,f(x))", "CommonFunc(Lim([Var\"x\" Sign(2192) Num\"0\"]); Round[Func(Var\"f\"; Arg[Var\"x\"])])"},
    {"Func(f,x,y)", "CommonFunc(Var\"f\"; Arg[Var\"x\" Comma Var\"y\"])"},
    {"Space(5)", "Space(5)"},
    {"Diff(x)", "[Space(4) Var\"d\" Var\"x\"]"},
    {"Diff(x,2)", "[Space(4) Var\"d\" Index(Var\"x\"; -; Num\"2\")]"},
    {"PDiff(x,2)", "[Space(4) Sym(2202) Index(Var\"x\"; -; Num\"2\")]"},
    {"DiffN(x,2)", "[Space(4) Index(Var\"d\"; -; Num\"2\") Var\"x\"]"},
    {"PDiffN(x)", "[Space(4) Sym(2202) Var\"x\"]"},
    {"DiffR(x,2)", "Ratio(Index(Var\"d\"; -; Num\"2\"); [Var\"d\" Index(Var\"x\"; -; Num\"2\")])"},
    {"PDiffR(x)", "Ratio(Sym(2202); [Sym(2202) Var\"x\"])"},
    {"DiffRF(f,x,2)", "Ratio([Index(Var\"d\"; -; Num\"2\") Var\"f\"]; [Var\"d\" Index(Var\"x\"; -; Num\"2\")])"},
    {"PDiffRF(f,x)", "Ratio([Sym(2202) Var\"f\"]; [Sym(2202) Var\"x\"])"},
    {"String(a+b)", "Simple\"a+b\""},
    {"String(\"f(x)\")", "Simple\"f(x)\""},
    {"String(\"a\"\"b\")", "Simple\"a\"\"b\""},
    {"String(\"\")", "Simple\"\""},
    {"String(a(b))", "Simple\"a(b\""},
    {"Strokes(f)", "Index(Var\"f\"; -; Strokes(1))"},
    {"Strokes(f,3)", "Index(Var\"f\"; -; Strokes(3))"},
    {"Fact(n)", "[Var\"n\" Simple\"!\"]"},
    {"At(f(x),x=0)", "AtValue(Func(Var\"f\"; Arg[Var\"x\"]); [Var\"x\" Sign(003D) Num\"0\"])"},
    {"Line(x)", "Cap4(Var\"x\")"},
    {"Vect(a)", "Cap1(Var\"a\")"},
    {"Cap(x)", "Cap2(Var\"x\")"},
    {"Tilde(x)", "Cap3(Var\"x\")"},
    {"Points(x)", "Cap0x1(Var\"x\")"},
    {"Points(x,3)", "Cap0x3(Var\"x\")"},
    {"StandL(a,b)", "Stand0(Var\"a\" Var\"b\")"},
    {"StandC(a,b)", "Stand1(Var\"a\" Var\"b\")"},
    {"StandR(a,b)", "Stand2(Var\"a\" Var\"b\")"},
    {"Matrix(2,3,x,y,x-y,x+y,z,z+y)", "Matrix2x3[Var\"x\" Var\"y\" [Var\"x\" Sign(2212) Var\"y\"] [Var\"x\" Sign(002B) Var\"y\"] Var\"z\" [Var\"z\" Sign(002B) Var\"y\"]]"},
    {"Matrix(2,2,1,2,3)", "Matrix2x2[Num\"1\" Num\"2\" Num\"3\"]"},
    {"Summa(a_i,i=1,n)", "Summa(Index(Var\"a\"; Var\"i\"; -); [Var\"i\" Sign(003D) Num\"1\"]; Var\"n\")"},
    {"Prod(a_i,i=1,n)", "Prod(Index(Var\"a\"; Var\"i\"; -); [Var\"i\" Sign(003D) Num\"1\"]; Var\"n\")"},
    {"Circ(f,C)", "Circ(Var\"f\"; Var\"C\"; -)"},
    {"Int(f(x),a,b)", "Integral1(Func(Var\"f\"; Arg[Var\"x\"]); Var\"a\"; Var\"b\")"},
    {"IntM(2,f,D)", "Integral2(Var\"f\"; Var\"D\"; -)"},
    {"IntM(0,f)", "Integral0(Var\"f\"; -; -)"},
    {"Case(1,x>0,0,x<=0)", "Case[Num\"1\" [Var\"x\" Sign(003E) Num\"0\"] Num\"0\" [Var\"x\" Sign(2264) Num\"0\"]]"},
    {"Comma(3)", "[Comma Space(3)]"},
    {"Brackets(0-,A+B)", "Bracketed(0,6)[[Var\"A\" Sign(002B) Var\"B\"]]"},
    {"Brackets(/\\,a+b-c)", "Bracketed(5,5)[[Var\"a\" Sign(002B) Var\"b\" Sign(2212) Var\"c\"]]"},
    {"Brackets([),E)", "Bracketed(2,1)[Var\"E\"]"},
    {"System(x+y=1,x-y=0)", "Bracketed(3,0)[Stand0([Var\"x\" Sign(002B) Var\"y\" Sign(003D) Num\"1\"] [Var\"x\" Sign(2212) Var\"y\" Sign(003D) Num\"0\"])]"},
    {"Num(0.00123456)", "ExpNum\"1.235\"e\"-3\""},
    {"Num(0.00123456,4,6,3)", "ExpNum\"0.001235\""},
    {"Num(0.005,4,4,3)", "ExpNum\"0.005\""},
    {"Num(0)", "ExpNum\"0\""},
    {"Symbol(169)", "Sym(00A9)"},
    {"Symbol(960)", "Sym(03C0)"},
    {"Symbol(0169)", "Sym(00A9)"},
    {"Symbol(128512)", "Sym(1F600)"},
    {"Symbol(1114112)", "Sym(FFFD)"},
    {"Angle(ABC)", "[Sign(#12) Simple\"ABC\"]"},
    {"Angle(a->b)", "[Sign(#12) Simple\"a->b\"]"},
    {"sqrt(x)", "Root(Var\"x\"; -)"},
    {"SQRT(x)", "Root(Var\"x\"; -)"},
    {"Summa(Summa(a,j),i)", "Summa(Summa(Var\"a\"; Var\"j\"; -); Var\"i\"; -)"},
    {"x_1_2", "Index(Index(Var\"x\"; Num\"1\"; -); Num\"2\"; -)"},
    {"x!^2", "Index([Var\"x\" Simple\"!\"]; -; Num\"2\")"},
    {"_(a+b)", "Cap1(Arg[Var\"a\" Sign(002B) Var\"b\"])"},
    {"Sqr(a/b)", "Index(Bracketed(1,1)[Ratio(Var\"a\"; Var\"b\")]; -; Num\"2\")"},
    {"a+2*b", "[Var\"a\" Sign(002B) Num\"2\" Var\"b\"]"},
    {"2*(a+b)", "[Num\"2\" Arg[Var\"a\" Sign(002B) Var\"b\"]]"},
    {"x^(a+b)", "Index(Var\"x\"; -; Arg(0,0)[Var\"a\" Sign(002B) Var\"b\"])"},
    {"e^-x", "Index(Var\"e\"; -; [Sign(2212) Var\"x\"])"},
    {"a&b,c", "[Var\"a\" Var\"b\" Comma Space(7) Var\"c\"]"},
    {"a,  b", "[Var\"a\" Comma Space(7) Var\"b\"]"},
    {"sin^2", "Index(Var\"sin\"; -; Num\"2\")"},
    {"x_(i+1)", "Index(Var\"x\"; Arg(0,0)[Var\"i\" Sign(002B) Num\"1\"]; -)"},
    {"1,...,n", "[Num\"1\" Comma Space(7) Sym(2026) Comma Space(7) Var\"n\"]"},
    {"Num(0.0005,4,4,3)", "ExpNum\"5\"e\"-4\""},
    {"a++b", "[Var\"a\" Sign(002B) Bracketed(1,1)[Sign(002B) Var\"b\"]]"},
    {"x_-1", "Index(Var\"x\"; [Sign(2212) Num\"1\"]; -)"},
    {"x12 ", "Var\"x12\""},
    {"Space(-3)", "Space(-3)"},                  // negative widths are kept ...
    {"Space(99999999999)", "Space(10000)"},      // ... huge ones clamped
    {"Comma(-99999)", "[Comma Space(-10000)]"},
    {"Symbol(55296)", "Sym(FFFD)"},              // a lone surrogate
    {"Num(-1.5)", "ExpNum\"-1.5\""},
    {"Num(1234.5,0,2)", "ExpNum\"1\"e\"3\""}, // precision below 1 counts as 1
    {"1e-999", "Num\"0\""},                    // too small for a double: 0
    {"0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000001", "Num\"0\""},
};

// Pins the exact tree for each row of kGolden. A change in the parser or in the dump format shows
// up here as a text difference, so a deliberate change to either has to be carried into the table.
TEST(ExprBuilder, GoldenTrees)
{
    for (const GoldenCase &c : kGolden) {
        // All rows share one test, so the trace is what names the formula when a check inside the
        // loop fails.
        SCOPED_TRACE(c.text);
        // DumpOrError rather than Dump: a formula that is refused by mistake then appears as a
        // mismatch on its own row, and the rows after it still run.
        std::string got = DumpOrError(c.text);
        // On failure the message has the shape of a table row holding the actual result. Quotes
        // inside the dump are printed bare, so they need backslashes before the text can go into
        // the source.
        EXPECT_EQ(got, c.dump) << "{\"" << c.text << "\", \"" << got << "\"},";
    }
}

// Readings that the plain rules would get wrong: a script after the brackets of one compound
// node keeps them, an operator name is set off from the factor before it, and control
// characters are blanks, never operator codes.
const GoldenCase kMended[] = {
    {"(Summa(a_i,i=1,n))^2", "Index(Bracketed(1,1)[Summa(Index(Var\"a\"; Var\"i\"; -); [Var\"i\" Sign(003D) Num\"1\"]; Var\"n\")]; -; Num\"2\")"},
    {"((a+b)/c)^2", "Index(Bracketed(1,1)[Ratio(Arg(0,0)[Var\"a\" Sign(002B) Var\"b\"]; Var\"c\")]; -; Num\"2\")"},
    {"(Int(f(x),a,b))^2", "Index(Bracketed(1,1)[Integral1(Func(Var\"f\"; Arg[Var\"x\"]); Var\"a\"; Var\"b\")]; -; Num\"2\")"},
    {"(sqrt(x))_1", "Index(Bracketed(1,1)[Root(Var\"x\"; -)]; Num\"1\"; -)"},
    {"(sin(x))`", "Index(Bracketed(1,1)[Func(FuncName\"sin\"; Arg[Var\"x\"])]; -; Strokes(1))"},
    {"(a/b)", "Ratio(Var\"a\"; Var\"b\")"},
    {"(a)^2", "Index(Var\"a\"; -; Num\"2\")"},
    {"(a/b)!", "[Ratio(Var\"a\"; Var\"b\") Simple\"!\"]"},
    {"a*sin(x)", "[Var\"a\" Space(3) Func(FuncName\"sin\"; Arg[Var\"x\"])]"},
    {"2*ln(x)", "[Num\"2\" Space(3) Func(FuncName\"ln\"; Arg[Var\"x\"])]"},
    {"sin(x)*2", "[Num\"2\" Space(3) Func(FuncName\"sin\"; Arg[Var\"x\"])]"},
    {"a**cos(x)", "[Var\"a\" Space(3) Func(FuncName\"cos\"; Arg[Var\"x\"])]"},
    {"a*(x+1)*sin(x)", "[Var\"a\" Arg[Var\"x\" Sign(002B) Num\"1\"] Space(3) Func(FuncName\"sin\"; Arg[Var\"x\"])]"},
    {"x*Lim(x->0,f(x))", "[Var\"x\" Space(3) CommonFunc(Lim([Var\"x\" Sign(2192) Num\"0\"]); Func(Var\"f\"; Arg[Var\"x\"]))]"},
    {"a*f(x)", "[Var\"a\" Func(Var\"f\"; Arg[Var\"x\"])]"},
    {"sin(x)", "Func(FuncName\"sin\"; Arg[Var\"x\"])"},
    {"a-sin(x)", "[Var\"a\" Sign(2212) Func(FuncName\"sin\"; Arg[Var\"x\"])]"},
    {"a\nb", "Var\"a\""},
    {"a=\tb", "error: Недопустимый символ в позиции 3"},
    {"a\f+b", "Var\"a\""},
    {"a\r\n", "Var\"a\""},
};

// Runs the special readings of kMended in the same way as the golden rows, then checks the
// blanking of control characters directly on Preprocess, where the resulting text can be seen
// without a tree around it.
TEST(ExprBuilder, MendedReadings)
{
    for (const GoldenCase &c : kMended) {
        SCOPED_TRACE(c.text);
        // Some rows expect an error text. In "a=\tb" the tab counts as a blank, so the operand
        // missing after "=" is reported at position 3, where the tab stands.
        std::string got = DumpOrError(c.text);
        EXPECT_EQ(got, c.dump);
    }
    // Preprocess stores operators of several characters as single control codes, so a control
    // character already in the input must become a blank or it would be read as an operator. Here
    // \x01, \x0A and \x1F each turn into one space while "<" stays, which gives one space before
    // it and two after. The literal is split before "b" because b is a hexadecimal digit and would
    // otherwise extend the \x1F escape.
    EXPECT_EQ(TExprBuilder::Preprocess("a\x01<\x0A\x1F" "b"), "a <  b");
}

// One refused formula with the message and position it must give. The position appears twice,
// inside the message text and as a number, because the exception carries both and each is compared
// separately.
struct ErrorCase {
    const char *text;
    const char *message; // UTF-8, position included
    // Counted from 1 in the preprocessed text, where an operator of several characters takes one
    // place. In "a<=(b" the four places are a, the code for "<=", the bracket and b, so the
    // missing ")" is reported at 5, just past the end.
    int position;        // 0: none
};

// When something is missing at the end of the text, the position is one past the last character,
// as in "(a" with 3. For a number outside its limits, the position is that of its first digit: in
// "Matrix(2,100000,a)" the number starts at 10. The unfinished string rows have a message without
// a position and so expect 0.
const ErrorCase kErrors[] = {
    {"", "Недопустимый символ в позиции 1", 1},
    {"a< =b", "Недопустимый символ в позиции 3", 3},
    {"a^", "Недопустимый символ в позиции 3", 3},
    {"#", "Ожидается цифра в позиции 2", 2},
    {"#x", "Ожидается цифра в позиции 2", 2},
    {"[a", "Ожидается \"]\" в позиции 3", 3},
    {"{a+b", "Ожидается \"}\" в позиции 5", 5},
    {"(a", "Ожидается \")\" в позиции 3", 3},
    {"!(a,b", "Ожидается \")\" в позиции 5", 5},  // "!(" counts as one character
    {"a<=(b", "Ожидается \")\" в позиции 5", 5},
    {"a & (b", "Ожидается \")\" в позиции 5", 5},  // " & " counts as one character
    {"(a,b)", "Ожидается \")\" в позиции 3", 3},   // no commas in a plain group
    {"sin(x", "Ожидается \")\" в позиции 6", 6},
    {"|a", "Ожидается \"|\" в позиции 3", 3},
    {"Pow(x)", "Ожидается \",\" в позиции 6", 6},
    {"Func(f)", "Ожидается \",\" в позиции 7", 7},
    {"Matrix(2 3,a)", "Ожидается \",\" в позиции 9", 9},
    {"Brackets(x),E)", "Ожидается знак открывающей скобки в позиции 10", 10},
    {"Brackets((x,E)", "Ожидается знак закрывающей скобки в позиции 11", 11},
    {"Brackets((", "Незавершённая строка", 0},
    {"Num(x)", "Ожидается число в позиции 5", 5},
    {"Num(1,x)", "Ожидается число в позиции 7", 7},
    {"Symbol()", "Ожидается число в позиции 8", 8},
    {"String(abc", "Незавершённая строка", 0},
    {"String(\"abc)", "Незавершённая строка", 0},
    {"Angle(x", "Незавершённая строка", 0},
    // Limits of this implementation.
    {"Matrix(0,1,a)", "Недопустимое число в позиции 8", 8},
    {"Matrix(2,100000,a)", "Недопустимое число в позиции 10", 10},
    {"IntM(1000000,f)", "Недопустимое число в позиции 6", 6},
    {"Points(x,99999999999)", "Недопустимое число в позиции 10", 10},
    {"Strokes(x,101)", "Недопустимое число в позиции 11", 11},
    {"x99999999999+1", "Недопустимое число в позиции 2", 2},
    {"1e999", "Недопустимое число в позиции 1", 1},
    {"0.1e999", "Недопустимое число в позиции 1", 1},
};

// Each row must be refused with exactly its message and position. An exception of another type is
// not caught and ends the test at that row.
TEST(ExprBuilder, ErrorsWithPositions)
{
    for (const ErrorCase &c : kErrors) {
        SCOPED_TRACE(c.text);
        try {
            // The tree is dropped at once, since only the exception matters here.
            BuildExpr(Ansi(c.text));
            // Reached only when the builder accepts the text. ADD_FAILURE records the failure
            // without leaving the function, so the remaining rows are still tried.
            ADD_FAILURE() << "no error";
        } catch (const EIncorrectExpr &e) {
            // Here the expected text is converted to 1251 instead of the message to UTF-8, so the
            // comparison covers the bytes the builder really produced.
            EXPECT_EQ(e.Message(), Ansi(c.message)); // exact 1251 bytes
            EXPECT_EQ(e.Position, c.position);
        }
    }
}

// Deep nesting has to end in EIncorrectExpr and not exhaust the stack, which would take down the
// whole test program. Moderate nesting must still build. The exact depth at which refusal starts
// is not pinned, only that half the limit is accepted and that thousands of levels are not.
TEST(ExprBuilder, NestingIsBounded)
{
    // Uses the builder's own constant, so this half follows the limit if it is changed. The
    // closing brackets added below match the opening ones in number, which leaves depth as the
    // only possible reason for a refusal.
    std::string ok(TExprBuilder::MaxParseDepth / 2, '(');
    ok += "a" + std::string(TExprBuilder::MaxParseDepth / 2, ')');
    EXPECT_NO_THROW(BuildExpr(ok));
    // Four ways to nest deeply: open brackets, leading minus signs, underscores with nothing
    // between them, and a chain of complete scripts "a_b_b..." with 3000 links, built by the
    // lambda. The lengths are fixed numbers, so raising MaxParseDepth to their order of size would
    // make this list lose its point.
    for (const std::string &deep : {std::string(5000, '(') + "a", std::string(5000, '-') + "a",
                                    "a" + std::string(5000, '_') , [] { std::string s = "a"; for (int i = 0; i < 3000; ++i) s += "_b"; return s; }()}) {
        try {
            BuildExpr(deep);
            // Only the first ten characters are printed, as the full text runs to thousands.
            ADD_FAILURE() << deep.substr(0, 10);
        } catch (const EIncorrectExpr &e) {
            // Either message will do, because some of these texts are malformed as well as deep:
            // the run of underscores has no operand at its end. Calling rfind with position 0
            // tests for a prefix, which leaves the reported position out of the comparison.
            EXPECT_TRUE(e.Message().rfind(Ansi("Слишком глубокая вложенность в позиции "), 0) == 0 ||
                        e.Message().rfind(Ansi("Недопустимый символ в позиции "), 0) == 0)
                << AnsiToUtf8(e.Message());
        }
    }
}

// Switches the builder's options off one after another on the same object. The settings add up, so
// each check runs with all the earlier options still off, and the order of the lines matters.
TEST(ExprBuilder, Options)
{
    TExprBuilder b;
    // With the default setting "x1+y" gives x with index 1, as in kGolden; switched off, the
    // digits stay part of the name.
    b.VarAutoIndex = false;
    EXPECT_EQ(DumpExpr(b.BuildExpr("x1+y").get()), "[Var\"x1\" Sign(002B) Var\"y\"]");
    // By default "f2(x)" is read as f with index 2. Without the option the whole word "f2" becomes
    // a function name.
    b.FuncAutoIndex = false;
    EXPECT_EQ(DumpExpr(b.BuildExpr("f2(x)").get()), "Func(FuncName\"f2\"; Arg[Var\"x\"])");
    // Without post symbols the parser stops in front of "^". Text left over after a complete
    // expression is not an error, so the result is just x.
    b.PostSymbols = false;
    EXPECT_EQ(DumpExpr(b.BuildExpr("x^2").get()), "Var\"x\""); // the rest is ignored
    // Digits after the letters are accepted, an empty string is not a word, and one Cyrillic
    // letter is enough to refuse the whole text.
    EXPECT_EQ(IsLatinWord("abc12"), true);
    EXPECT_EQ(IsLatinWord(""), false);
    EXPECT_EQ(IsLatinWord(Ansi("xя")), false);
}

// The text a formula leaves unread, as written (operators of several characters included).
TEST(ExprBuilder, UnreadRest)
{
    // The blank before the rest is not part of it ("a b" leaves "b"), and a trailing blank alone
    // counts as nothing left. "String(a(b))" ends at the first closing bracket and leaves the
    // second. In the "z<=w" row the operator was a single code during parsing and must come back
    // as its two characters.
    const struct {
        const char *text, *unread;
    } cases[] = {
        {"a+b", ""},       {"a b", "b"},          {"Symbol(966)(t)=0", "(t)=0"}, {"Ind(R,n)(x)", "(x)"},
        {"String(a(b))", ")"}, {"x<=y z<=w", "z<=w"}, {"Func(Symbol(966),t)=0", ""}, {"f(x) ", ""},
    };
    // One builder serves all the rows, so this also checks that BuildExpr clears the rest kept
    // from the formula before: rows expecting an empty rest follow rows that left something.
    TExprBuilder b;
    for (const auto &c : cases) {
        b.BuildExpr(c.text);
        EXPECT_EQ(b.Unread(), c.unread) << c.text;
    }
}

// Pins the code characters that the parser receives in place of operators of several characters.
// The replacement is also why error positions count such an operator as one place.
TEST(ExprBuilder, PreprocessCodes)
{
    // Here "<=" becomes \x03, "..." becomes \x0D, "!(" becomes \x11, and " & " shrinks to a bare
    // "&". The literal is split after each escape because the next letters, b, c and e, are
    // hexadecimal digits and would be taken into it.
    EXPECT_EQ(TExprBuilder::Preprocess("a<=b...c & d!(e)"), std::string("a\x03" "b\x0D" "c&d\x11" "e)"));
    // A "<" that does not begin a longer operator passes through unchanged.
    EXPECT_EQ(TExprBuilder::Preprocess("<"), "<");
    EXPECT_EQ(TExprBuilder::Preprocess(""), "");
    EXPECT_EQ(TExprBuilder::Preprocess("a &"), "a &"); // " & " needs its closing space
}

// Number texts and number reading do not follow the C or C++ locale (Russian uses ",").
TEST(ExprBuilder, NumbersIgnoreTheLocale)
{
    // A null second argument only asks for the current locale. The returned pointer may be
    // overwritten by the next setlocale call, so the name is copied into a string before the
    // locale changes.
    const char *saved = std::setlocale(LC_ALL, nullptr);
    std::string keep = saved ? saved : "C";
    // A failed setlocale changes nothing, so skipping at this point leaves no locale to restore.
    if (!std::setlocale(LC_ALL, "ru_RU.utf8"))
        GTEST_SKIP() << "no ru_RU.utf8 locale";
    // The C++ global locale is set as well, because streams take their decimal separator from it
    // and not from the C setting.
    std::locale previous = std::locale::global(std::locale("ru_RU.utf8"));
    // The rows cover reading, writing and arithmetic. "#1500.25" must split into 1.50025 and
    // exponent 3, and "0.5*4" must read 0.5 whole to give 2; a parser that expected a decimal
    // comma would stop at the point.
    struct Case {
        const char *text, *dump;
    } cases[] = {
        {"1.5", "Num\"1.5\""}, {"#1500.25", "Num\"1.50025\"e\"3\""}, {"Num(0.00123456)", "ExpNum\"1.235\"e\"-3\""},
        {"Num(2.5,4,2,2)", "ExpNum\"2.5\""}, {"0.5*4", "Num\"2\""},
    };
    // EXPECT does not leave the function on failure, so the locales are still restored below after
    // a mismatch. An ASSERT here would skip that and leave the Russian locale set for later tests.
    for (const Case &c : cases)
        EXPECT_EQ(DumpExpr(BuildExpr(c.text).get()), c.dump) << c.text;
    // Checks the number class without the parser: the sign belongs to the mantissa, and the
    // exponent is a text with its own sign.
    TExprNumber n(-2.5e-7, true);
    EXPECT_EQ(n.GetMantissa() + "E" + n.GetExponent(), "-2.5E-7");
    // Setting a named global C++ locale also changes the C locale, so the saved C locale is put
    // back last.
    std::locale::global(previous);
    std::setlocale(LC_ALL, keep.c_str());
}

TEST(ExprBuilder, CyrillicAndStyledText)
{
    // The Cyrillic letter becomes Simple text and not Var, and its digit splits off as an index
    // even though no operator follows, unlike "x1", which alone stays one name.
    EXPECT_EQ(AnsiToUtf8(DumpExpr(BuildExpr(Ansi("ж1")).get())), "Index(Simple\"ж\"; Num\"1\"; -)");
    // A "$" after the symbol gives the same tree as one before it; compare "$alpha" in kGolden.
    EXPECT_EQ(DumpExpr(BuildExpr("alpha$").get()), "$Sym(03B1)");
}

} // namespace

// Numbers in tags are bounded where they are read: a value beyond what an A4 page at 600 dpi can
// hold is a tag-parameter error of the layout pass, and the largest values accepted lay out,
// show and render in bounded memory.
#include "GeneratorTestUtil.h"

#include <QDir>
#include <QTemporaryDir>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fstream>

extern char **environ;

namespace scx_test {
namespace {

struct TBoundCase {
    std::vector<std::string> Bad;  // a document with a number just outside its range
    std::string Tag;               // what the warning names
    std::vector<std::string> Good; // the same with the number just inside
};

const std::vector<TBoundCase> &BoundCases()
{
    static const std::vector<TBoundCase> cases = {
        {{"[sz](201)", "текст"}, "[sz](201)", {"[sz](200)", "текст"}},
        {{"[sz](-101)", "текст"}, "[sz](-101)", {"[sz](-9)", "текст"}},
        // A size offset may not take the document size (10, or 8 for "S") to 0 points or below.
        {{"[sz](-10)", "текст"}, "[sz](-10)", {"[sz](-9)", "текст"}},
        {{"Font:Rom#S", "[sz](-100)", "текст"}, "[sz](-100)", {"Font:Rom#S", "[sz](-7)", "текст"}},
        {{"[p]Абзац [fn](Arl,-10) мелко [fn](0).[/p]"}, "[fn](Arl,-10)", {"[p]Абзац [fn](Arl,-9) мелко [fn](0).[/p]"}},
        // An indent is judged at the blank of the size and font in force.
        {{"[sz](20)", "[sh](90|90)", "текст"}, "[sh](90|90)", {"[sh](90|90)", "[sz](20)", "текст"}},
        {{"[fn](Cur,20)", "[sh](60|60)", "текст", "[fn](0)", "[sh](0)"},
         "[sh](60|60)",
         {"[fn](Cur,20)", "[fn](0)", "[sh](60|60)", "текст", "[sh](0)"}},
        {{"[sz](99999999999999999999)", "текст"}, "[sz](99999999999999999999)", {"[sz](0)", "текст"}},
        {{"[fn](Rom,201)", "текст"}, "[fn](Rom,201)", {"[fn](Rom,200)", "текст"}},
        {{"[p]Абзац [fn](Arl,2147483647) крупно [fn](0) и дальше.[/p]"},
         "[fn](Arl,2147483647)",
         {"[p]Абзац [fn](Arl,200) крупно [fn](0) и дальше.[/p]"}},
        {{"[sh](2147483647)", "текст"}, "[sh](2147483647)", {"[sh](90|90)", "текст"}},
        {{"[sh](10000000)", "текст"}, "[sh](10000000)", {"[sh](190)", "текст"}},
        {{"[sh](100|100)", "текст"}, "[sh](100|100)", {"[sh](90|90)", "текст"}},
        {{"Слово[sp](1001)слово"}, "[sp](1001)", {"Слово[sp](1000)слово"}},
        {{"[p]Слово [sp](100000000) слово[/p]"}, "[sp](100000000)", {"[p]Слово [sp](1000) слово[/p]"}},
        // A bracket before a tag is a literal one beside a working tag: checked alike.
        {{"Слово [[sp](1001) слово"}, "[sp](1001)", {"Слово [[sp](1000) слово"}},
        {{"[p]Абзац [[fn](Arl,-10) мелко [fn](0).[/p]"}, "[fn](Arl,-10)", {"[p]Абзац [[fn](Arl,-9) мелко [fn](0).[/p]"}},
        {{R"([g](src="INFILES\_logo.gif" offtitsz="32768" title="0123456789"))", ""},
         R"([g](src="INFILES\_logo.gif" offtitsz="32768" title="0123456789"))",
         {R"([g](src="INFILES\_logo.gif" offtitsz="200" title="0123456789"))", ""}},
        {{R"([g](src="INFILES\_logo.gif" width="1201"))", ""},
         R"([g](src="INFILES\_logo.gif" width="1201"))",
         {R"([g](src="INFILES\_logo.gif" width="1200"))", ""}},
        {{R"([g](src="INFILES\_logo.gif" height="100000%"))", ""},
         R"([g](src="INFILES\_logo.gif" height="100000%"))",
         {R"([g](src="INFILES\_logo.gif" height="1000%"))", ""}},
        {{R"([g](src="INFILES\_logo.gif" border="99999999"))", ""},
         R"([g](src="INFILES\_logo.gif" border="99999999"))",
         {R"([g](src="INFILES\_logo.gif" border="1200"))", ""}},
        {{R"([o](penwdh="99999"))", "внутри", "[/o]"}, R"([o](penwdh="99999"))", {R"([o](penwdh="1200"))", "внутри", "[/o]"}},
        {{R"([o](addofline="-1201" wdline="3"))", "внутри", "[/o]"},
         R"([o](addofline="-1201" wdline="3"))",
         {R"([o](addofline="-1200" wdline="3"))", "внутри", "[/o]"}},
        {{R"([o](fgtype="2" wdline="9999"))", "внутри", "[/o]"},
         R"([o](fgtype="2" wdline="9999"))",
         {R"([o](fgtype="2" wdline="1000"))", "внутри", "[/o]"}},
        {{R"([l](type="1" shift="99999"))", "[li]пункт", "[/l]"},
         R"([l](type="1" shift="99999"))",
         {R"([l](type="1" shift="4961"))", "[li]пункт", "[/l]"}},
        {{R"([l](type="1" liwidth="101%"))", "[li]пункт", "[/l]"},
         R"([l](type="1" liwidth="101%"))",
         {R"([l](type="1" liwidth="100%"))", "[li]пункт", "[/l]"}},
        {{R"([l](type="2" lilength="9999999999999"))", "[li]пункт", "[/l]"},
         R"([l](type="2" lilength="9999999999999"))",
         {R"([l](type="2" lilength="100"))", "[li]пункт", "[/l]"}},
        {{R"([l](type="1"))", R"([l](type="1" lioff="101"))", "[li]пункт", "[/l]", "[/l]"},
         R"([l](type="1" lioff="101"))",
         {R"([l](type="1"))", R"([l](type="1" lioff="100"))", "[li]пункт", "[/l]", "[/l]"}},
        {{R"([l](type="1"))", "[li]один", "[ld](250%)", "[li]два", "[/l]"},
         "[ld](250%)",
         {R"([l](type="1"))", "[li]один", "[ld](100%)", "[li]два", "[/l]"}},
    };
    return cases;
}

TEST(TagNumbers, OutsideTheirRangeAreTagParameterErrors)
{
    for (const TBoundCase &c : BoundCases()) {
        TLaidOut bad(c.Bad);
        EXPECT_FALSE(bad.Ok) << c.Tag;
        std::vector<std::string> m = bad.Messages();
        ASSERT_FALSE(m.empty()) << c.Tag;
        EXPECT_EQ(m[0], "Ошибка в параметре тега:\r\n" + c.Tag);
        TLaidOut good(c.Good);
        EXPECT_TRUE(good.Ok) << c.Tag << ": " << (good.Messages().empty() ? "" : good.Messages()[0]);
    }
}

#ifdef SCX_DRIVER
// Peak resident memory (MB) of the driver run on the document, or -1 when it did not exit 0.
long DriverPeakMb(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss / 1024;
}

TEST(TagNumbers, TheLargestAcceptedShowAndRenderInBoundedMemory)
{
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    std::string text;
    for (const char *l : {R"([g](src="INFILES\_logo.gif" offtitsz="200" title="0123456789"))", "", "[sz](200)",
                          "Крупный текст", "[sz](0)",
                          R"([g](src="INFILES\_logo.gif" width="1200" height="1200" border="1200" hspace="1200"))", "",
                          R"([o](penwdh="1200" addoftop="1200" addofline="-1200" addwdline="1200" wdline="10"))", "x",
                          "[/o]", "[p]Пробелы[sp](1000)и [fn](Rom,200) крупно [fn](0) конец.[/p]"})
        text += Ansi(l) + "\r\n";
    std::ofstream(d + "/doc.txt", std::ios::binary) << text;
    // Before the fix a title at "offtitsz" 32768 alone took gigabytes.
    const long mb = DriverPeakMb(
        {SCX_DRIVER, d + "/doc.txt", "--preview", d + "/pv", "--pages", d + "/pg", "--range", "1-2"});
    ASSERT_GT(mb, 0);
    EXPECT_LT(mb, 1500);
    EXPECT_EQ(QDir(QString::fromStdString(d + "/pg")).entryList({"*.png"}).size(), 2);
}
#endif

} // namespace
} // namespace scx_test

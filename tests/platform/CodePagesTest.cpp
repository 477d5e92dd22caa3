#include "platform/CodePages.h"

#include "platform/Process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The iconv program's conversion of the bytes; ok is false when it refuses them.
struct TIconvRun {
    bool ok = false;
    std::string out;
};

TIconvRun IconvTool(const std::string &from, const std::string &to, const std::string &in)
{
    const TProcessResult r = RunProcess("iconv", {"-f", from, "-t", to}, 30000, {}, in);
    return {r.Started && r.ExitCode == 0, r.StdOut};
}

std::string Convert(const std::string &from, const std::string &to, std::string_view in, size_t skip = 1,
                    std::string_view replacement = "?")
{
    std::string out;
    EXPECT_TRUE(ConvertCodePage(from, to, in, skip, replacement, out)) << from << " -> " << to;
    return out;
}

std::string LongCyrillic()
{
    std::string s;
    for (int i = 0; i < 700; ++i)
        s += "Съешь же ещё ";
    return s; // far more than one 4 KiB output buffer in every code page below
}

} // namespace

// Windows numbers map to names the converter knows, and text goes there and back exactly as the
// iconv program converts it, including the reset sequence that closes a stateful encoding.
TEST(CodePages, ConvertsLikeTheIconvTool)
{
    const struct {
        uint32_t number;
        std::string name;
        std::string utf8;
    } cases[] = {
        {1251, "CP1251", "Съешь же ещё этих мягких французских булок"},
        {20866, "KOI8-R", "Съешь же ещё этих"},
        {28595, "ISO-8859-5", "Съешь же ещё этих"},
        {932, "CP932", "abc 日本語 Ж"},
        {50220, "ISO-2022-JP", "日本x日"},
        {65000, "UTF-7", "Привет, world"},
        {12000, "UTF-32LE", LongCyrillic()},
        {1251, "CP1251", LongCyrillic()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodePageName(c.number), c.name);
        EXPECT_TRUE(CanConvertCodePage("UTF-8", c.name));
        EXPECT_TRUE(CanConvertCodePage(c.name, "UTF-16LE"));
        const TIconvRun encoded = IconvTool("UTF-8", c.name, c.utf8);
        ASSERT_TRUE(encoded.ok);
        EXPECT_EQ(Convert("UTF-8", c.name, c.utf8), encoded.out);
        EXPECT_EQ(Convert(c.name, "UTF-8", encoded.out), c.utf8);
        EXPECT_EQ(Convert(c.name, "UTF-16LE", encoded.out), IconvTool(c.name, "UTF-16LE", encoded.out).out);
    }
    // The stateful encoding returns to ASCII at the end of the text.
    const std::string jis = Convert("UTF-8", "ISO-2022-JP", "日");
    EXPECT_EQ(jis, "\x1B$BF|\x1B(B");
    // Appends: what is in out stays.
    std::string out = "keep";
    ASSERT_TRUE(ConvertCodePage("UTF-8", "KOI8-R", "Ж", 1, "?", out));
    EXPECT_EQ(out, "keep" + IconvTool("UTF-8", "KOI8-R", "Ж").out);
}

// Bad input (invalid, or not in the target code page) is stepped over and replaced; the good
// parts around it convert as the iconv program converts them on their own.
TEST(CodePages, ReplacesWhatCannotBeConverted)
{
    struct Piece {
        bool bad;
        std::string utf8; // the piece as UTF-8, or raw source bytes when `raw`
        bool raw = false;
    };
    const struct {
        std::string from, to;
        size_t skip;
        std::string replacement;
        std::vector<Piece> pieces;
    } cases[] = {
        // Invalid UTF-8 bytes, one replacement each; a cut sequence at the end ends the input.
        {"UTF-8", "CP1251", 1, "?", {{false, "a"}, {true, "\xFF", true}, {false, "b Ж"}, {true, "\xC3", true}}},
        // A character the code page lacks: one 4-byte unit of UTF-32 is skipped.
        {"UTF-32LE", "CP1251", 4, "?", {{false, "a"}, {true, "😀"}, {false, "Жb"}}},
        {"UTF-32LE", "CP932", 4, "[?]", {{true, "😀"}, {false, "x日"}, {true, "€"}}},
        // A truncated double-byte character at the end.
        {"CP932", "UTF-16LE", 1, std::string("?\0", 2), {{false, "a日"}, {true, "\x93", true}}},
        // Empty replacement: the bad part just disappears.
        {"UTF-8", "KOI8-R", 1, "", {{false, "Ж"}, {true, "\x80", true}, {false, "z"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        std::string in, expected;
        for (const Piece &p : c.pieces) {
            if (p.raw) {
                in += p.utf8;
            } else {
                const TIconvRun src = IconvTool("UTF-8", c.from, p.utf8);
                ASSERT_TRUE(src.ok);
                in += src.out;
            }
            if (p.bad) {
                expected += c.replacement;
            } else {
                const TIconvRun good = IconvTool("UTF-8", c.to, p.utf8);
                ASSERT_TRUE(good.ok) << p.utf8;
                expected += good.out;
            }
        }
        EXPECT_EQ(Convert(c.from, c.to, in, c.skip, c.replacement), expected);
    }
}

// Code pages the converter does not know: nothing converted, nothing written, and the iconv
// program refuses them too.
TEST(CodePages, UnknownCodePage)
{
    const struct {
        std::string from, to;
    } cases[] = {
        {"NO-SUCH-CODEPAGE", "UTF-8"},
        {"UTF-8", "NO-SUCH-CODEPAGE"},
        {CodePageName(99999), "UTF-16LE"},
    };
    EXPECT_EQ(CodePageName(99999), "CP99999");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        EXPECT_FALSE(IconvTool(c.from, c.to, "abc").ok);
        EXPECT_FALSE(CanConvertCodePage(c.from, c.to));
        std::string out = "keep";
        EXPECT_FALSE(ConvertCodePage(c.from, c.to, "abc", 1, "?", out));
        EXPECT_EQ(out, "keep");
    }
}

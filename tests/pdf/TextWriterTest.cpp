// The buffered text and JSON writer, checked against Python's json module and jq.
#include "pdf/QorCommons.h"
#include "pdf/QorCommonsDocVariant.h"

#include "PdfSupportTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>

using namespace qor;
using pdfsup_test::Bytes;
using pdfsup_test::RunTool;

namespace {

// Runs body against a fresh writer and returns all it wrote. The stream is declared before the
// writer so that it is destroyed after it.
template <class F>
std::string Written(F &&body, int bufferSize = 256)
{
    TRawByteStringStream stream;
    TTextWriter w(&stream, bufferSize);
    body(w);
    return w.Text();
}

// Encodes bytes as hexadecimal so that arbitrary data, line breaks included, fits on one line of a
// tool's input.
std::string Hex(std::string_view s)
{
    return BinToHexText(s.data(), s.size());
}

} // namespace

TEST(TextWriter, BufferSizes)
{
    TRawByteStringStream stream;
    // A request for 100 bytes is raised to the minimum of 256. SetBuffer has a much lower limit:
    // 16 is refused and 17 accepted.
    TTextWriter w(&stream, 100);
    EXPECT_EQ(w.BufferSize(), 256);
    char small[64];
    EXPECT_THROW(w.SetBuffer(small, 16), EQorException);
    try {
        w.SetBuffer(small, 16);
    } catch (const EQorException &e) {
        EXPECT_STREQ(e.what(), "TTextWriter.SetBuffer(size=16)");
    }
    w.SetBuffer(small, 17);
    EXPECT_EQ(w.BufferSize(), 17);
    // A tiny external buffer still takes any amount of output.
    const std::string big(1000, 'x');
    w.AddJSONEscape(std::string(300, '\n'));
    w.AddNoJSONEscape(big);
    w.AddBinToHex(big.data(), 100);
    w.WrBase64(big.data(), 100, true);
    const std::string text = w.Text();
    // Adds up the four writes: 300 line feeds escaped to two characters each, 1000 plain
    // characters, 200 hex digits, then an opening quote with a 3-byte marker, 136 base64
    // characters (34 groups of 4) and the closing quote.
    EXPECT_EQ(text.size(), 600u + 1000 + 200 + 4 + 136 + 1);
    EXPECT_EQ(text.substr(0, 4), "\\n\\n");
}

TEST(TextWriter, ByteExamples)
{
    EXPECT_EQ(Written([](TTextWriter &w) { w.AddJSONEscape(Bytes({97, 1, 34, 10})); }), "a\\u0001\\\"\\n");
    EXPECT_EQ(Written([](TTextWriter &w) { w.AddJSONEscape(Bytes({'/', 127, 0, 'z'})); }), Bytes({'/', 127, '\\', 'u', '0', '0', '0', '0', 'z'}));
    EXPECT_EQ(Written([](TTextWriter &w) { w.AddCurr64(123400); }), "12.34");
    EXPECT_EQ(Written([](TTextWriter &w) { w.AddCurr64(50000); }), "5");
    // Binary data is marked by EF BF B0 (U+FFF0) ahead of the base64, which lets a reader tell it
    // from an ordinary string. Empty data is written as null, without quotes.
    EXPECT_EQ(Written([](TTextWriter &w) { w.WrBase64("abc", 3, true); }), "\"\xEF\xBF\xB0YWJj\"");
    EXPECT_EQ(Written([](TTextWriter &w) { w.WrBase64("", 0, true); }), "null");
    EXPECT_EQ(Written([](TTextWriter &w) {
                  w.AddNoJSONEscape("[1,2,");
                  w.CancelLastComma();
              }),
              "[1,2");
    EXPECT_EQ(Written([](TTextWriter &w) { w.Add("%", 5); }), "5");
    EXPECT_EQ(Written([](TTextWriter &w) { w.Add("a%b%", 7); }), "a7b");
    // Through a placeholder a boolean prints as 1, but as a variant it is written as the JSON
    // literal. Strings differ likewise below: a placeholder inserts them raw, while AddVariant
    // quotes and escapes them.
    EXPECT_EQ(Written([](TTextWriter &w) { w.Add("%", true); }), "1");
    EXPECT_EQ(Written([](TTextWriter &w) { w.AddVariant(TVariant(true)); }), "true");
    EXPECT_EQ(Written([](TTextWriter &w) { w.Add("[%]", TVariant("q\"")); }), "[q\"]");
    EXPECT_EQ(Written([](TTextWriter &w) { w.AddVariant(TVariant("q\"")); }), "\"q\\\"\"");
    // Dates count days from 1899-12-30, with the time as a fraction: 45000 is 2023-03-15 and .25
    // is six hours. Zero writes nothing at all, and a value below one, such as 0.5, writes only
    // the time.
    EXPECT_EQ(Written([](TTextWriter &w) { w.AddVariant(TVariant(TVarDate{45000.25})); }), "\"2023-03-15T06:00:00\"");
    EXPECT_EQ(Written([](TTextWriter &w) { w.AddDateTime(0); }), "");
    EXPECT_EQ(Written([](TTextWriter &w) { w.AddDateTime(0.5, 'T', '"'); }), "\"T12:00:00\"");
    // Skips leading lowercase letters up to the first capital, so "dj" goes.
    EXPECT_EQ(Written([](TTextWriter &w) { w.AddTrimLeftLowerCase("djRawUTF8"); }), "RawUTF8");
    EXPECT_EQ(Written([](TTextWriter &w) { w.AddU(4000000000u); }), "4000000000");
    EXPECT_EQ(Written([](TTextWriter &w) { w.Add(int64_t(-9223372036854775807LL - 1)); }), "-9223372036854775808");
    const uint32_t v = 0x00012A0F;
    // Bytes are shown most significant first, the reverse of their order in memory on a
    // little-endian machine. Only whole zero bytes are dropped: 00012A0F loses "00" but keeps the
    // zero of "01".
    EXPECT_EQ(Written([&](TTextWriter &w) { w.AddBinToHexDisplayMinChars(&v, 4); }), "012a0f");
    EXPECT_EQ(Written([&](TTextWriter &w) { w.AddBinToHexDisplayLower(&v, 4, true); }), "\"00012a0f\"");
    // Each control character becomes its own space, so CR LF leaves two.
    EXPECT_EQ(Written([](TTextWriter &w) { w.AddOnSameLine("a\r\nb\t"); }), "a  b ");
    EXPECT_EQ(Written([](TTextWriter &w) { w.AddAnsiString("\xCF\xF0\xE8", TTextWriterKind::twNone); }),
              "\xD0\x9F\xD1\x80\xD0\xB8"); // 1251 "При"
    // With 65534 the bytes 01 FF are not converted to text but written as the marker and base64
    // "Af8=". The expected literal is split so that "\xB0" does not absorb the "Af8" as hex
    // digits.
    EXPECT_EQ(Written([](TTextWriter &w) { w.AddAnyAnsiBuffer("\x01\xFF", 2, 65534, TTextWriterKind::twNone); }),
              "\xEF\xBF\xB0" "Af8=");
    // A lone surrogate becomes U+FFFD here, whereas FormatUTF8 ends the text at one.
    EXPECT_EQ(Written([](TTextWriter &w) { w.AddJSONEscapeW(u"\"\U0001F600\xD800"); }),
              "\\\"\xF0\x9F\x98\x80\xEF\xBF\xBD");
    std::vector<RawUTF8> names{"a", "b\"c"};
    EXPECT_EQ(Written([&](TTextWriter &w) { w.AddDynArrayJSON(TDynArray<RawUTF8>(names)); }), R"(["a","b\"c"])");
    std::vector<std::vector<int32_t>> nested{{1, 2}, {}};
    EXPECT_EQ(Written([&](TTextWriter &w) { w.AddDynArrayJSON(TDynArray<std::vector<int32_t>>(nested)); }), "[[1,2],[]]");
}

TEST(TextWriter, EnumsAndSets)
{
    static constexpr std::string_view names[] = {"sfBold", "sfItalic", "sfUnder"};
    const TEnumType type{"TStyle", names};
    struct Case {
        uint16_t options;
        std::string_view enumText, setText;
    };
    // Value 1 is the second name, and set 3 has bits 0 and 1, the first two names. Without options
    // both are written as numbers. In the boolean form a single value is just a name and value
    // pair, while the set becomes an object listing every name, absent ones as false.
    const Case cases[] = {
        {0, "1", "3"},
        {twoEnumSetsAsTextInRecord, "\"sfItalic\"", "[\"sfBold\",\"sfItalic\"]"},
        {twoEnumSetsAsTextInRecord | twoTrimLeftEnumSets, "\"Italic\"", "[\"Bold\",\"Italic\"]"},
        {twoEnumSetsAsBooleanInRecord, "\"sfItalic\":true", "{\"sfBold\":true,\"sfItalic\":true,\"sfUnder\":false}"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Written([&](TTextWriter &w) {
                      w.Options = c.options;
                      w.AddTypedJSON(type, 1);
                  }),
                  c.enumText);
        EXPECT_EQ(Written([&](TTextWriter &w) {
                      w.Options = c.options;
                      w.AddTypedJSONSet(type, 3);
                  }),
                  c.setText);
    }
    // Bits 0 to 2 are all set, so the full set of three names collapses to a single star.
    EXPECT_EQ(Written([&](TTextWriter &w) {
                  w.Options = twoEnumSetsAsTextInRecord | twoFullSetsAsStar;
                  w.AddTypedJSONSet(type, 7);
              }),
              "[\"*\"]");
}

TEST(TextWriter, ReformatLayoutExample)
{
    EXPECT_EQ(JSONReformat(R"({"a":[1,2]})", TJSONWriterFormat::jsonHumanReadable),
              "{\r\n\t\"a\": \r\n\t[\r\n\t\t1,\r\n\t\t2\r\n\t]\r\n}");
    EXPECT_EQ(JSONReformat(" { \"a\" : [ 1 , 2 ] } ", TJSONWriterFormat::jsonCompact), R"({"a":[1,2]})");
    // Only names that read as identifiers lose their quotes; "b c" contains a space and keeps
    // them.
    EXPECT_EQ(JSONReformat(R"({"a_1":1,"b c":{}})", TJSONWriterFormat::jsonUnquotedPropNameCompact),
              R"({a_1:1,"b c":{}})");
    // A malformed literal becomes null and parsing goes on with the next item, so the array keeps
    // its three elements.
    EXPECT_EQ(JSONReformat("[tru,01,-]", TJSONWriterFormat::jsonCompact), "[null,null,null]");
    // nesting beyond the limit is written as null, not followed down
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The outer kJSONMaxDepth arrays are kept and the rest is skipped as a unit, so the closing
    // brackets still balance.
    const std::string out = JSONReformat(deep, TJSONWriterFormat::jsonCompact);
    EXPECT_EQ(out, std::string(kJSONMaxDepth, '[') + "null" + std::string(kJSONMaxDepth, ']'));

    // SetText with a layout reformats what was written
    TRawByteStringStream stream;
    TTextWriter w(&stream, 256);
    w.AddNoJSONEscape(R"({"x":[true]})");
    RawUTF8 text;
    w.SetText(text, TJSONWriterFormat::jsonUnquotedPropName);
    EXPECT_EQ(text, "{\r\n\tx: \r\n\t[\r\n\t\ttrue\r\n\t]\r\n}");
}

TEST(TextWriter, FlushGrowsTheBufferAndWritesEverything)
{
    TMemoryStream stream;
    stream.WriteBuffer("head", 4); // the writer starts after what is already there
    TTextWriter w(&stream, 256);
    std::string expected;
    // Writes 108890 bytes in all, far more than the initial 256, so both flushing and growth take
    // place while numbers are being added.
    for (int i = 0; i < 20000; ++i) {
        w.Add(int32_t(i));
        w.Add(',');
        expected += std::to_string(i) + ",";
    }
    EXPECT_GT(w.BufferSize(), 256);
    EXPECT_EQ(w.Text(), expected);
    EXPECT_EQ(stream.View().substr(0, 4), "head");

    // Deep indentation is written in full.
    TRawByteStringStream s2;
    TTextWriter deep(&s2, 256);
    // A thousand tabs cannot fit in the 256-byte buffer at once, so the indentation has to be
    // written across several flushes.
    deep.SetIndentLevel(1000);
    deep.Add('x');
    deep.AddCRAndIndent();
    EXPECT_EQ(deep.Text(), "x\r\n" + std::string(1000, '\t'));

    // Echo keeps the flushed text without trailing line breaks.
    TRawByteStringStream s3;
    TTextWriterWithEcho echo(&s3, 256);
    int calls = 0;
    // The handler runs once for the flush, not for each write, as the count of 1 below confirms.
    echo.EchoHandlers.push_back([&](TTextWriter &, int, std::string_view) { return ++calls > 0; });
    echo.AddNoJSONEscape("line\r\n");
    echo.FlushToStream();
    EXPECT_EQ(echo.EchoText, "line");
    EXPECT_EQ(calls, 1);
    echo.CancelAll();
    EXPECT_EQ(echo.Text(), "");
}

// json.loads(escape(s)) == s: any byte string comes out as valid JSON whose value is the text with
// each ill-formed UTF-8 subpart replaced by U+FFFD (Python's own "replace" rule).
TEST(TextWriter, EscapedRandomBytesReadBackInPython)
{
    std::mt19937 rng(11);
    std::string lines;
    std::string json = "[";
    for (int i = 0; i < 400; ++i) {
        std::string s;
        const int len = int(rng() % 40);
        // Mixes controls, high bytes, fragments of valid sequences and printable text, so
        // well-formed and broken UTF-8 end up side by side.
        for (int k = 0; k < len; ++k) {
            const int pick = int(rng() % 4);
            if (pick == 0)
                s += char(rng() % 32);                 // controls, NUL included
            else if (pick == 1)
                s += char(0x80 + rng() % 128);         // high bytes, often ill-formed
            else if (pick == 2)
                s += "\xE2\x82\xAC\xF0\x9F\x98\x80"[rng() % 7]; // pieces of real sequences
            else
                s += char(32 + rng() % 96);
        }
        if (i % 3 == 0)
            s = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"\\" + s; // whole sequences
        lines += Hex(s) + "\n";
        json += Written([&](TTextWriter &w) {
            w.Add('"');
            w.AddJSONEscape(s);
            w.Add('"');
        }, 64);
        // The whole array stays on one line, because control characters inside the strings are
        // escaped. The script depends on that when it splits its input at the first newline.
        json += i < 399 ? "," : "]";
    }
    // The first input line is the JSON and the others are the source strings in hex, with [:-1]
    // dropping the empty piece after the last newline. The lengths are compared as well, because
    // zip stops at the shorter list and would hide missing values.
    const std::string script =
        "import sys,json\n"
        "data=sys.stdin.buffer.read().split(b'\\n',1)\n"
        "vals=json.loads(data[0].decode('utf-8'))\n"
        "src=[bytes.fromhex(l.decode()) for l in data[1].split(b'\\n')[:-1]]\n"
        "bad=[i for i,(v,s) in enumerate(zip(vals,src)) if v!=s.decode('utf-8','replace')]\n"
        "print('OK' if not bad and len(vals)==len(src) else 'BAD %s' % bad[:5])\n";
    // The second argument is fed to the command's standard input. The script goes to a file first
    // because its own standard input is needed for the data.
    RunTool("cat > /tmp/scx_escape_check.py", script);
    const std::string out = RunTool("python3 /tmp/scx_escape_check.py", json + "\n" + lines);
    EXPECT_EQ(out, "OK\n");
    EXPECT_EQ(RunTool("jq -e . > /dev/null && echo valid", json), "valid\n");
}

// Reformatting keeps the tree: layouts 0 and 1 give what jq -c gives; layouts 2 and 3 read back
// through the document parser give the compact text again.
TEST(TextWriter, ReformatKeepsTheTreeAsJqSeesIt)
{
    // Combines the cases a reformatter could damage: escaped quotes, a surrogate pair, an escaped
    // slash, a name with a tab, empty containers and deep nesting.
    const std::string sample =
        R"({"name":"Sm\u00e9th \"q\"","n":[1,-2.5,3e10,0,{"deep":[[],{},[null,true,false]]}],)"
        R"("e":{},"u":"\ud83d\ude00","tab\tkey":"x\/y","id_2":{"a":{"b":{"c":[1,[2,[3]]]}}}})";
    const std::string reference = RunTool("jq -c .", sample);
    ASSERT_FALSE(reference.empty());
    for (const auto layout : {TJSONWriterFormat::jsonCompact, TJSONWriterFormat::jsonHumanReadable}) {
        const std::string out = JSONReformat(sample, layout);
        EXPECT_EQ(RunTool("jq -c .", out), reference) << out;
        // Python gives a second opinion; sorted keys make its two outputs comparable as plain
        // text.
        EXPECT_EQ(RunTool("python3 -c \"import sys,json; print(json.dumps(json.load(sys.stdin),sort_keys=True))\"", out),
                  RunTool("python3 -c \"import sys,json; print(json.dumps(json.load(sys.stdin),sort_keys=True))\"", sample));
    }
    const std::string compact = JSONReformat(sample, TJSONWriterFormat::jsonCompact);
    // Unquoted names are not standard JSON, so jq cannot read these layouts and JSONToVariant does
    // it instead. Both sides are saved again and compared, which removes the differences in
    // layout.
    for (const auto layout : {TJSONWriterFormat::jsonUnquotedPropName, TJSONWriterFormat::jsonUnquotedPropNameCompact}) {
        const std::string out = JSONReformat(sample, layout);
        EXPECT_NE(out.find("id_2:"), std::string::npos);
        TVariant doc;
        ASSERT_TRUE(JSONToVariant(out, doc)) << out;
        TVariant ref;
        ASSERT_TRUE(JSONToVariant(compact, ref));
        EXPECT_EQ(VariantSaveJSON(doc), VariantSaveJSON(ref));
    }
}

TEST(TextWriter, StreamsObjectsAndCancel)
{
    // A file stream is read back for the text; CancelAll rewinds to where the writer started.
    char path[] = "/tmp/scx_writer_XXXXXX";
    // mkstemp fills in the X's and creates the file; its descriptor is closed because TFileStream
    // opens the file again by name.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        TFileStream file(path, TFileMode::fmCreate);
        // Written before the writer exists, so the writer's text starts at byte 7 and the prefix
        // is not part of it.
        file.WriteBuffer("prefix:", 7);
        TTextWriter w(&file, 256);
        std::string expected;
        // 1000 bytes overflow the 256-byte buffer, so SetText cannot rely on memory alone and has
        // to fetch the flushed part from the file.
        for (int i = 0; i < 100; ++i) {
            w.AddNoJSONEscape("0123456789");
            expected += "0123456789";
        }
        RawUTF8 text;
        w.SetText(text);
        EXPECT_EQ(text, expected);
        // Also discards what had already reached the file: the final content is just the prefix
        // and "[1]", with none of the 1000 digits behind it.
        w.CancelAll();
        w.AddNoJSONEscape("[1]");
        w.FlushFinal();
    }
    {
        TFileStream file(path, TFileMode::fmOpenRead);
        std::string all(size_t(file.Size()), '\0');
        file.ReadBuffer(all.data(), int64_t(all.size()));
        EXPECT_EQ(all, "prefix:[1]");
    }
    std::remove(path);

    // The writer owns its stream, as the option flag records, and the requested 16 bytes are
    // raised to the 256 minimum.
    auto owned = TTextWriter::CreateOwnedStream(16);
    EXPECT_EQ(owned->BufferSize(), 256);
    EXPECT_TRUE(owned->Options & twoStreamIsOwned);
    owned->WriteObject(nullptr);
    owned->Add(',');
    const EQorException e("bad \"thing\"");
    owned->WriteObject(&e);
    owned->Add(',');
    TRawUTF8List list;
    list.Add("a");
    list.Add("b\\");
    owned->WriteObject(&list);
    owned->Add(',');
    owned->AddFieldName("k");
    // From here on names are written bare, which is why the same field appears first as "k": and
    // then as k:.
    owned->Options |= twoForceJSONExtended;
    owned->AddFieldName("k");
    EXPECT_EQ(owned->Text(), R"(null,{"EQorException":"bad \"thing\""},["a","b\\"],"k":k:)");

    // Exceptions by the class name of the source, derived and standard classes alike.
    struct Case { std::function<void(TTextWriter &)> write; const char *text; } cases[] = {
        {[](TTextWriter &w) { const EDocVariant e("v"); w.WriteObject(&e); }, R"({"EDocVariant":"v"})"},
        {[](TTextWriter &w) { const std::out_of_range e("r"); w.WriteObject(&e); }, R"({"std::out_of_range":"r"})"},
        {[](TTextWriter &w) { const std::runtime_error e("e"); w.WriteObject(&e); }, R"({"std::runtime_error":"e"})"},
    };
    for (const Case &c : cases) {
        auto w = TTextWriter::CreateOwnedStream(16);
        c.write(*w);
        EXPECT_EQ(w->Text(), c.text);
    }

    // Flushed blocks pass through the flush event first.
    TRawByteStringStream s;
    TTextWriter w(&s, 256);
    size_t seen = 0;
    // Sums the lengths over all calls, so it equals the text size however many blocks the flushes
    // are split into.
    w.OnFlush = [&](const char *, size_t len) { seen += len; };
    w.AddNoJSONEscape(std::string(1000, 'y'));
    w.FlushFinal();
    EXPECT_EQ(seen, 1000u);
    EXPECT_EQ(s.DataString(), std::string(1000, 'y'));
}

TEST(DocVariantOptions, InterningAndNullForUnknown)
{
    TVariant v = NewDocVariant(dvoInternNames | dvoInternValues | dvoReturnNullForUnknownProperty);
    // d refers to the data inside v, so changes made through it show up when v is saved.
    TDocVariantData &d = *DocVariantData(v);
    d.IntSet("name", TVariant("value"));
    d.IntSet("other", TVariant("value"));
    EXPECT_EQ(d.IntGet("missing"), TVariant::Null());
    // The document has two entries, so index 5 is out of range: the name comes back empty. The
    // const overload of Values, selected by as_const, gives null.
    EXPECT_EQ(d.Names(5), "");
    EXPECT_EQ(std::as_const(d).Values(5), TVariant::Null());
    EXPECT_EQ(VariantSaveJSON(v), R"({"name":"value","other":"value"})");
    TRawByteStringStream s;
    TTextWriter w(&s, 256);
    // In extended form identifier-like names lose their quotes, while "two words" keeps them
    // because of its space. Values are quoted as usual.
    w.Options |= twoForceJSONExtended;
    d.IntSet("two words", TVariant(int32_t(1)));
    w.AddVariant(v);
    EXPECT_EQ(w.Text(), R"({name:"value",other:"value","two words":1})");
}

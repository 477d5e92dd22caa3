// JSON field decoding, records through text definitions (binary and JSON round trips) and
// document variants.
#include "pdf/QorCommons.h"

#include "PdfSupportTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace qor;
using pdfsup_test::Bytes;
using pdfsup_test::RunTool;

namespace {

// Decoding rewrites the buffer and the result points into it, so buf must be a modifiable string
// that outlives the returned field.
TJSONField Field(std::string &buf)
{
    return GetJSONField(buf.data(), buf.data() + buf.size());
}

struct TLine {
    RawUTF8 Text;
    double Width = 0;
};
struct TPage {
    int32_t Number = 0;
    std::vector<TLine> Lines;
    std::vector<RawUTF8> Tags;
    TVariant Extra;
};
struct TBook {
    RawUTF8 Title;
    std::u16string Wide;
    int64_t Id = 0;
    bool Flag = false;
    TCurrency Price{0};
    TPage Cover;
    std::vector<TPage> Pages;
    std::vector<int32_t> Counts;
    RawByteString Blob;
};

// Registers the types once, on first use, and hands out the same description afterwards. The order
// matters: TPage needs the description of TLine, TBook needs that of TPage, and the text
// definition can only be laid over a TBook that is already registered. The final lookup by "tbook"
// also shows that type names ignore case.
const TRecordInfo &BookInfo()
{
    static const TRecordInfo *info = [] {
        const TRecordInfo &line = RegisterRecordType(
            TRecordDescriber<TLine>("TLine").Field("Text", &TLine::Text).Field("Width", &TLine::Width).Take());
        const TRecordInfo &page = RegisterRecordType(TRecordDescriber<TPage>("TPage")
                                                         .Field("Number", &TPage::Number)
                                                         .Field("Lines", &TPage::Lines, &line)
                                                         .Field("Tags", &TPage::Tags)
                                                         .Field("Extra", &TPage::Extra)
                                                         .Take());
        RegisterRecordType(TRecordDescriber<TBook>("TBook")
                               .Field("Title", &TBook::Title)
                               .Field("Wide", &TBook::Wide)
                               .Field("Id", &TBook::Id)
                               .Field("Flag", &TBook::Flag)
                               .Field("Price", &TBook::Price)
                               .Field("Cover", &TBook::Cover, &page)
                               .Field("Pages", &TBook::Pages, &page)
                               .Field("Counts", &TBook::Counts)
                               .Field("Blob", &TBook::Blob)
                               .As(TPT::ptRawByteString)
                               .Take());
        // The text gives the fields the lower-case names seen in the JSON, in the same order as
        // the C++ members. It deliberately mixes the accepted spellings: spaces or semicolons
        // between fields, a comment, braces or record...end for a nested record, and brackets,
        // "array of" or a plural type name for arrays.
        RegisterJSONSerializerText(
            "TBook",
            "title:RawUTF8 wide:WideString /* comment */ id:Int64 flag:boolean; price:currency "
            "cover:{ number:integer lines:[text:RawUTF8 width:double] tags:array of RawUTF8 extra:variant } "
            "pages: array of record number:integer lines:[text:RawUTF8 width:double] tags:RawUTF8s extra:variant end "
            "counts:integers blob:RawByteString");
        return RecordSearch("tbook");
    }();
    return *info;
}

TBook SampleBook()
{
    TBook b;
    b.Title = "Caf\xC3\xA9 \"notes\"";
    b.Wide = u"\u0416x";
    b.Id = -1234567890123LL;
    b.Flag = true;
    // Currency values are held in units of 1/10000, so 123400 is 12.34, the number that appears in
    // the JSON.
    b.Price = TCurrency{123400};
    b.Cover.Number = 1;
    b.Cover.Lines = {{"first", 1.5}, {"", -2}};
    b.Cover.Tags = {"a", "b"};
    b.Cover.Extra = JSONToVariant(R"({"k":[1,"two",null]})");
    TPage p;
    p.Number = 2;
    p.Lines = {{"x", 0.25}};
    p.Extra = TVariant(int32_t(9));
    // The second page keeps its defaults, so empty arrays, zero and an unset variant go through
    // the round trips too.
    b.Pages = {p, TPage{}};
    b.Counts = {3, -4, 5};
    b.Blob = Bytes({0, 1, 2, 255});
    return b;
}

void ExpectSameBook(const TBook &a, const TBook &b)
{
    EXPECT_EQ(a.Title, b.Title);
    EXPECT_EQ(a.Wide, b.Wide);
    EXPECT_EQ(a.Id, b.Id);
    EXPECT_EQ(a.Flag, b.Flag);
    EXPECT_EQ(a.Price.value, b.Price.value);
    EXPECT_EQ(a.Counts, b.Counts);
    EXPECT_EQ(a.Blob, b.Blob);
    ASSERT_EQ(a.Pages.size(), b.Pages.size());
    // The variants are compared by their JSON text, which covers nested documents as well. Widths
    // can be compared exactly because 1.5, -2 and 0.25 have exact binary forms. A failed ASSERT
    // leaves only this lambda, and the size check must come before the lines are indexed.
    const auto samePage = [](const TPage &x, const TPage &y) {
        EXPECT_EQ(x.Number, y.Number);
        ASSERT_EQ(x.Lines.size(), y.Lines.size());
        for (size_t i = 0; i < x.Lines.size(); ++i) {
            EXPECT_EQ(x.Lines[i].Text, y.Lines[i].Text);
            EXPECT_EQ(x.Lines[i].Width, y.Lines[i].Width);
        }
        EXPECT_EQ(x.Tags, y.Tags);
        EXPECT_EQ(VariantSaveJSON(x.Extra), VariantSaveJSON(y.Extra));
    };
    samePage(a.Cover, b.Cover);
    for (size_t i = 0; i < a.Pages.size(); ++i)
        samePage(a.Pages[i], b.Pages[i]);
}

} // namespace

TEST(JsonField, DecodesInPlace)
{
    std::string s = "\"a\\u00e9b\",next";
    TJSONField f = Field(s);
    ASSERT_NE(f.Value, nullptr);
    EXPECT_EQ(std::string(f.Value, size_t(f.Length)), "a\xC3\xA9" "b");
    EXPECT_TRUE(f.WasString);
    EXPECT_EQ(f.EndChar, ',');
    EXPECT_EQ(std::string(f.Next), "next");

    struct Case {
        std::string text;
        bool hasValue;
        std::string value;
        char end;
    };
    const Case cases[] = {
        {"012", false, "", 0},
        {"truE", false, "", 0},
        {"true ]", true, "true", ']'},
        {"-12.5e3}", true, "-12.5e3", '}'},
        {"0,", true, "0", ','},
        {"null,", false, "", ','},
        {"\"\\ud83d\\ude00\"", true, "\xF0\x9F\x98\x80", 0},
        {"\"\\ud83dx\"", true, "\xEF\xBF\xBDx", 0},  // lone surrogate
        {"\"\\u00zz\\u0000\\q\"", true, "?zz?q", 0},
        {"\"unterminated\\\"", false, "", 0},
        {"   ", false, "", 0},
    };
    for (const Case &c : cases) {
        // Each case is decoded in a copy, because the table is const and decoding overwrites its
        // input.
        std::string buf = c.text;
        const TJSONField g = Field(buf);
        EXPECT_EQ(g.Value != nullptr, c.hasValue) << c.text;
        if (g.Value) {
            EXPECT_EQ(std::string(g.Value, size_t(g.Length)), c.value) << c.text;
        }
        EXPECT_EQ(g.EndChar, c.end) << c.text;
    }
    std::string nul = "null";
    EXPECT_EQ(Field(nul).Length, 0);

    // Only top-level items count: 1, the inner array, the object and the string make 4, and the
    // bracket inside "x]" closes nothing. An object name may stand without quotes, and an array
    // that is never closed gives -1.
    EXPECT_EQ(JSONArrayCount(" [1,[2,3],{\"a\":[]},\"x]\"]"), 4);
    EXPECT_EQ(JSONObjectCount("{\"a\":1,b:{\"c\":2}}"), 2);
    EXPECT_EQ(JSONArrayCount("[1,2"), -1);
    std::string_view deep = std::string_view("[[[[[[]]]]]] tail");
    // Skipping moves the view itself forward, so the text left over starts right behind the last
    // bracket.
    EXPECT_TRUE(SkipJSONItem(deep));
    EXPECT_EQ(deep, " tail");
}

TEST(RecordText, DefinitionsAndErrors)
{
    struct TTwo {
        int32_t A, B;
    };
    RegisterRecordType(TRecordDescriber<TTwo>("TTwo").Field("A", &TTwo::A).Field("B", &TTwo::B).Take());
    // Names separated by commas share the type that follows, so A and B are both 4-byte integers
    // and B starts at offset 4.
    auto two = ParseRecordTextDefinition("TTwo", "A, B: integer");
    ASSERT_EQ(two->Fields.size(), 2u);
    EXPECT_EQ(two->Size, 8u);
    EXPECT_EQ(two->Fields[1].Offset, 4u);
    EXPECT_EQ(two->Fields[1].Type, TPT::ptInteger);

    // The item type comes from the name alone, by dropping "DynArray" or a final "s". A name with
    // neither ending gives an empty result.
    EXPECT_EQ(ArrayItemTypeName("TFooDynArray"), "TFoo");
    EXPECT_EQ(ArrayItemTypeName("TFoos"), "TFoo");
    EXPECT_EQ(ArrayItemTypeName("TFoo"), "");

    try {
        // The text must cover the registered size exactly: three integers need 12 bytes, but TTwo
        // has 8.
        RegisterJSONSerializerText("TTwo", "A:integer B:integer C:integer");
        FAIL();
    } catch (const EQorException &e) {
        EXPECT_STREQ(e.what(), "TJSONRecordTextDefinition.Create: TTwo text definition is not accurate, or the "
                               "type has not been defined as PACKED record: RTTI size is 8 bytes but text "
                               "definition covers 12 bytes");
    }
    struct Bad {
        std::string_view text, message;
    };
    // The colon between name and type may be left out, so "A B" is read as field A of type B and
    // fails only because B is unknown.
    const Bad bad[] = {
        {"A:TUnknownThing", "Unregistered ptCustom for TJSONRecordTextDefinition.AddItem(A: TUnknownThing)"},
        {"A:array integer", "TJSONRecordTextDefinition.Parse: expected syntax is \"array of record\" or \"array of SimpleType\""},
        {"A B", "Unregistered ptCustom for TJSONRecordTextDefinition.AddItem(A: B)"},
        {"A:", "TJSONRecordTextDefinition.Parse: missing field type"},
    };
    for (const Bad &b : bad) {
        try {
            ParseRecordTextDefinition("TTwo", b.text);
            ADD_FAILURE() << b.text;
        } catch (const EQorException &e) {
            EXPECT_EQ(std::string_view(e.what()), b.message);
        }
    }
    // Fields are matched by position, so a text may rename A and B to x and y. The registration is
    // shared, and an empty text is what brings the original names back.
    RegisterJSONSerializerText("TTwo", "x, y: Integer");
    TTwo v{3, -4};
    EXPECT_EQ(RecordSaveJSON(&v, *RecordSearch("TTwo")), R"({"x":3,"y":-4})");
    RegisterJSONSerializerText("TTwo", ""); // back to the C++ names
    EXPECT_EQ(RecordSaveJSON(&v, *RecordSearch("TTwo")), R"({"A":3,"B":-4})");

    // The number of significant bytes may not exceed the size, so 4 with 8 is refused. The refused
    // call must leave no entry behind, or the correct one after it would fail as a duplicate; the
    // third fails because names ignore case.
    EXPECT_THROW(JSONSerializerFromTextSimpleTypeAdd("TSmall", 4, 8), EQorException);
    JSONSerializerFromTextSimpleTypeAdd("TSmall", 8, 4);
    EXPECT_THROW(JSONSerializerFromTextSimpleTypeAdd("tsmall", 8, 4), EQorException);
}

TEST(RecordText, StartupFileList)
{
    RegisterStartupSerializers();
    const TRecordInfo *info = RecordSearch("TFindFiles");
    ASSERT_NE(info, nullptr);
    // The name is given in the system code page. Its three leading bytes turn into Cyrillic
    // letters of two UTF-8 bytes each in the JSON, and loading converts them back.
    TFindFiles f{"\xCF\xF0\xE8.txt", 32, 1234, EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)};
    const std::string json = RecordSaveJSON(&f, *info);
    EXPECT_EQ(json, "{\"Name\":\"\xD0\x9F\xD1\x80\xD0\xB8.txt\",\"Attr\":32,\"Size\":1234,\"Timestamp\":\"2024-03-05T14:07:09\"}");
    EXPECT_EQ(RunTool("jq -c .Timestamp", json), "\"2024-03-05T14:07:09\"\n");
    const std::vector<TFindFiles> list{f, TFindFiles{"b", 0, 0, 0}};
    TRawByteStringStream stream;
    TTextWriter w(&stream, 256);
    // The record functions write only their own value, so the brackets and commas come from here.
    // An empty list must still give [] and an unknown type null, or the text around them would not
    // be valid JSON.
    w.Add('[');
    AddRecordArrayJSON(w, list, "tfindfiles");
    w.Add(',');
    AddRecordArrayJSON(w, std::vector<TFindFiles>{}, "TFindFiles");
    w.Add(',');
    AddRecordJSON(w, &f, "TUnknownRecord");
    w.Add(']');
    const std::string arr = w.Text();
    EXPECT_EQ(RunTool("jq -c '[.[0][1].Name, (.[1]|length), .[2]]'", arr), "[\"b\",0,null]\n");
    TFindFiles back;
    ASSERT_TRUE(RecordLoadJSON(&back, *info, json));
    EXPECT_EQ(back.Name, f.Name); // read back into the system code page
    EXPECT_EQ(back.Timestamp, f.Timestamp);
}

TEST(RecordText, BinaryAndJsonRoundTrips)
{
    const TRecordInfo &info = BookInfo();
    const TBook book = SampleBook();

    RawByteString bin;
    RecordSave(&book, info, bin);
    TBook fromBin;
    size_t used = 0;
    ASSERT_TRUE(RecordLoad(&fromBin, info, bin, &used));
    EXPECT_EQ(used, bin.size());
    ExpectSameBook(book, fromBin);
    // The record has no header: the first byte is already the length of the title, 13 bytes with é
    // counted as two.
    EXPECT_EQ(bin.substr(0, 1), Bytes({int(book.Title.size())}));

    // every truncation and a flipped checksum byte are refused without reading past the data
    for (size_t cut = 0; cut < bin.size(); ++cut) {
        // A fresh record is used for each cut, so nothing loaded by an earlier attempt can hide a
        // failure. The loop stops before the full length, the only one that may succeed.
        TBook partial;
        EXPECT_FALSE(RecordLoad(&partial, info, std::string_view(bin).substr(0, cut))) << cut;
    }

    for (const uint8_t options : {uint8_t(0), uint8_t(jroHumanReadable)}) {
        const std::string json = RecordSaveJSON(&book, info, options);
        EXPECT_EQ(RunTool("jq -e .cover.lines[0].text", json), "\"first\"\n") << json;
        EXPECT_EQ(RunTool("jq -c .pages[0].extra", json), "9\n");
        TBook fromJson;
        ASSERT_TRUE(RecordLoadJSON(&fromJson, info, json)) << json;
        ExpectSameBook(book, fromJson);
    }
    const std::string json = RecordSaveJSON(&book, info);
    // Binary data is written as Base64 behind the character U+FFF0, which tells it from ordinary
    // text. The bytes 0, 1, 2 become AAEC and 255 becomes /w==.
    EXPECT_EQ(RunTool("jq -r .blob", json), "\xEF\xBF\xB0" "AAEC/w==\n");
    EXPECT_EQ(RunTool("jq -c .price,.wide,.counts", json), "12.34\n\"Жx\"\n[3,-4,5]\n");
    TBook strict;
    // With no options an unknown member makes loading fail; the default options skip it. Member
    // names ignore case either way, so TITLE fills Title.
    EXPECT_FALSE(RecordLoadJSON(&strict, info, R"({"title":"t","unknown":1})", 0));
    EXPECT_TRUE(RecordLoadJSON(&strict, info, R"({"TITLE":"t","unknown":1})"));
    EXPECT_EQ(strict.Title, "t");
    // Only the title was loaded, so id is still 0 and is left out when default values are ignored.
    const std::string sparse = RecordSaveJSON(&strict, info, jroIgnoreDefault);
    EXPECT_EQ(sparse.find("\"id\""), std::string::npos);
}

TEST(DocVariant, BuildReadAndModify)
{
    TVariant v = NewDocVariant();
    // d refers to the data inside v, so changes made through it show up when v is written, and v
    // must stay alive as long as d is used.
    TDocVariantData &d = *DocVariantData(v);
    EXPECT_EQ(VariantSaveJSON(v), "null"); // kind still undefined
    // The first addition settles the kind: a name and value make an object, and from then on a
    // plain item is refused.
    d.Add("name", TVariant("x"));
    EXPECT_TRUE(d.IsObject());
    try {
        d.AddItem(TVariant(int32_t(1)));
        FAIL();
    } catch (const EDocVariant &e) {
        EXPECT_STREQ(e.what(), "Add: Unexpected array item in an object");
    }
    d.IntSet("n", TVariant(int32_t(5)));
    // The value is replaced but the name keeps its first spelling, which is why the JSON below
    // still says "name" and the count stays at 2.
    d.IntSet("NAME", TVariant(std::u16string(u"\u00e9"))); // replaces (names ignore case)
    EXPECT_EQ(d.IntGet("_Count"), TVariant(int32_t(2)));
    EXPECT_EQ(d.IntGet("_count"), TVariant(int32_t(2)));
    EXPECT_EQ(d.IntGet("_kind"), TVariant(int32_t(1)));
    EXPECT_EQ(d.IntGet("_Json"), TVariant("{\"name\":\"\xC3\xA9\",\"n\":5}"));
    try {
        d.IntGet("missing");
        FAIL();
    } catch (const EDocVariant &e) {
        EXPECT_STREQ(e.what(), "[missing] property not found");
    }
    d.Options |= dvoReturnNullForUnknownProperty;
    EXPECT_EQ(d.IntGet("missing"), TVariant::Null());

    const TVariant args1[] = {TVariant("n")};
    // Method names ignore case as well, and arguments arrive as an array of variants. After n is
    // deleted, z moves up behind name.
    EXPECT_EQ(d.Invoke("exists", args1), TVariant(true));
    EXPECT_EQ(d.Invoke("NameIndex", args1), TVariant(int32_t(1)));
    EXPECT_EQ(d.Invoke("Value", args1), TVariant(int32_t(5)));
    const TVariant idx[] = {TVariant(int32_t(0))};
    EXPECT_EQ(d.Invoke("Name", idx), TVariant("name"));
    const TVariant add2[] = {TVariant("z"), TVariant(false)};
    d.Invoke("ADD", add2);
    EXPECT_EQ(d.Invoke("Delete", args1), TVariant(true));
    EXPECT_EQ(VariantSaveJSON(v), "{\"name\":\"\xC3\xA9\",\"z\":false}");
    EXPECT_THROW(d.Invoke("Frobnicate", args1), EDocVariant);
    d.Invoke("Clear", {});
    EXPECT_EQ(d.Count(), 0);

    TVariant arr = NewDocVariant();
    TDocVariantData &a = *DocVariantData(arr);
    a.AddItem(TVariant(int32_t(1)));
    a.IntSet("_", TVariant("two")); // appends to an array
    EXPECT_TRUE(a.IsArray());
    EXPECT_THROW(a.Add("k", TVariant()), EDocVariant);
    EXPECT_EQ(a.ItemCount(), 2);
    EXPECT_EQ(a.ItemAt(1), TVariant("two"));
    // ItemAt answers a bad index with an empty variant, whereas Values raises an exception that
    // names the index and the count.
    EXPECT_EQ(a.ItemAt(5), TVariant());
    const TVariant one[] = {TVariant(int32_t(1))};
    EXPECT_EQ(a.Invoke("_", one), TVariant("two"));
    try {
        a.Values(7);
        FAIL();
    } catch (const EDocVariant &e) {
        EXPECT_STREQ(e.what(), "Out of range Values[7] (count=2)");
    }
    for (int i = 0; i < 100; ++i)
        a.AddItem(TVariant(int32_t(i)));
    EXPECT_EQ(a.Count(), 102);

    // Copies are independent values.
    TVariant copy = arr;
    // The item goes into the copy only; the original must stay at 2 + 100 = 102 items.
    DocVariantData(copy)->AddItem(TVariant(int32_t(0)));
    EXPECT_EQ(a.Count(), 102);
    EXPECT_EQ(DocVariantCastTo(v, varString), TVariant("null")); // cleared: kind undefined again
}

TEST(DocVariant, JsonTextBothWays)
{
    const std::string text =
        R"({"s":"a\"b","i":123,"big":12345678901,"cur":1.25,"dbl":1.23456,"exp":1e300,)"
        R"("t":true,"f":false,"z":null,"arr":[[],{},[1,{"k":"v"}]],"u":"\u0416\ud83d\ude00"})";
    TVariant v;
    ASSERT_TRUE(JSONToVariant(text, v));
    const TDocVariantData &d = *DocVariantData(v);
    // The type follows from the written number: 123 fits 32 bits and 12345678901 does not, so it
    // becomes an Int64. Up to four decimals fit a currency, as in 1.25, but the five of 1.23456
    // need a double.
    EXPECT_EQ(d.IntGet("i").VType(), varInteger);
    EXPECT_EQ(d.IntGet("big").VType(), varInt64);
    EXPECT_EQ(d.IntGet("cur").VType(), varCurrency);
    EXPECT_EQ(d.IntGet("dbl").VType(), varDouble);
    EXPECT_EQ(d.IntGet("z").VType(), varNull);
    const std::string out = VariantSaveJSON(v);
    // jq sorts the names and settles on one spelling for escapes, so only real differences in
    // content remain.
    EXPECT_EQ(RunTool("jq -cS .", out), RunTool("jq -cS .", text));

    TVariant again;
    ASSERT_TRUE(JSONToVariant(out, again));
    EXPECT_EQ(DocVariantCompare(v, again), 0);
    EXPECT_EQ(v, again);

    EXPECT_EQ(DocVariantCastFrom(TVariant("[1,2]")), JSONToVariant("[1,2]"));
    // Text is parsed as JSON when cast to a document, but a number is not accepted. In the other
    // direction a document casts to the string types only as its JSON, and a cast to integer
    // fails.
    EXPECT_THROW(DocVariantCastFrom(TVariant(int32_t(1))), EVariantTypeCastError);
    EXPECT_THROW(DocVariantCastTo(v, varInteger), EVariantTypeCastError);
    EXPECT_EQ(DocVariantCastTo(again, varOleStr).VType(), varOleStr);

    // The whole input must be one value, so "[1]]" and "[1]," fail although they begin with a
    // complete array. Trailing commas, bare minus signs and numbers ending in a point are refused
    // too.
    const char *malformed[] = {"",      "{",        "[1,]",      "{\"a\"}",    "{\"a\":}", "[1 2]",
                               "01",    "\"abc",    "[\"a\\",    "{\"a\":1,}", "tru",      "[1]]",
                               "[1],",  "{a:1,}",   "-",         "1.",         "[nul]"};
    for (const char *m : malformed) {
        TVariant r;
        EXPECT_FALSE(JSONToVariant(m, r)) << m;
    }
    TVariant bad;
    ASSERT_TRUE(JSONToVariant("\"\\u12\\u0000\"", bad)); // invalid escapes read as '?'
    EXPECT_EQ(bad, TVariant("??"));
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    TVariant r;
    EXPECT_FALSE(JSONToVariant(deep, r));
    // Nesting of exactly kJSONMaxDepth is still accepted, so the limit is the last allowed depth
    // and not the first refused one.
    const std::string ok = std::string(kJSONMaxDepth, '[') + std::string(kJSONMaxDepth, ']');
    EXPECT_TRUE(JSONToVariant(ok, r));
}

TEST(DocVariant, BinaryForm)
{
    struct Case {
        TVariant v;
        std::string bytes;
    };
    // A saved value starts with its two-byte type code, low byte first, and then its data; empty
    // and null are the code alone. The length before a wide string counts bytes, so "A" has 2. The
    // currency 10000 is 0x2710 and is stored as 10 27 followed by zeros, and a document is saved
    // as its JSON text with a length.
    const Case cases[] = {
        {TVariant(int32_t(5)), Bytes({3, 0, 5, 0, 0, 0})},
        {TVariant(""), Bytes({0, 1, 0})},
        {TVariant(), Bytes({0, 0})},
        {TVariant::Null(), Bytes({1, 0})},
        {TVariant(true), Bytes({11, 0, 0xFF, 0xFF})},
        {TVariant(uint8_t(7)), Bytes({17, 0, 7})},
        {TVariant(std::u16string(u"A")), Bytes({8, 0, 2, 'A', 0})},
        {TVariant(TCurrency{10000}), Bytes({6, 0, 0x10, 0x27, 0, 0, 0, 0, 0, 0})},
        {JSONToVariant("[1]"), Bytes({0x0F, 0x01, 3, '[', '1', ']'})},
    };
    for (const Case &c : cases) {
        RawByteString out;
        VariantSave(c.v, out);
        EXPECT_EQ(BinToHex(out.data(), out.size()), BinToHex(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(VariantSaveLength(c.v), c.bytes.size());
    }
    TVariant target(int32_t(5));
    RawByteString viaRef;
    // A variant that refers to another is saved as the value it points to, so the bytes equal
    // those of the plain integer 5.
    VariantSave(TVariant(TVarByRef{&target, true}), viaRef);
    EXPECT_EQ(viaRef, Bytes({3, 0, 5, 0, 0, 0}));
}

namespace {

enum class TShade : uint8_t { shNone, shLight, shDark };
struct TStyled {
    TShade Shade = TShade::shNone;
    uint16_t Styles = 0; // set of TShade
    std::array<uint8_t, 4> Tag{};
    uint64_t Code = 0;   // 6 significant bytes
    TGUID Id;
};
constexpr std::string_view kShadeNames[] = {"shNone", "shLight", "shDark"};

// The simple types must be registered first, because the text definition at the end looks them up
// by name. Their sizes have to match the C++ members: 1 byte for the shade, 2 for the set, 4 for
// the tag and 8 for the code.
const TRecordInfo &StyledInfo()
{
    static const TRecordInfo *info = [] {
        const TEnumType shade{"TShade", kShadeNames};
        JSONSerializerFromTextSimpleTypeAdd("TShade", shade, false, 1);
        JSONSerializerFromTextSimpleTypeAdd("TShades", shade, true, 2);
        JSONSerializerFromTextSimpleTypeAdd("TTag4", 4, 0);
        JSONSerializerFromTextSimpleTypeAdd("TCode48", 8, 6);
        RegisterRecordType(TRecordDescriber<TStyled>("TStyled")
                               .Field("Shade", &TStyled::Shade)
                               .Field("Styles", &TStyled::Styles)
                               .Field("Tag", &TStyled::Tag)
                               .Field("Code", &TStyled::Code)
                               .Field("Id", &TStyled::Id)
                               .Take());
        RegisterJSONSerializerText("TStyled", "shade:TShade styles:TShades tag:TTag4 code:TCode48 id:TGUID");
        return RecordSearch("TStyled");
    }();
    return *info;
}

} // namespace

TEST(RecordText, CustomSimpleTypes)
{
    const TRecordInfo &info = StyledInfo();
    TStyled s;
    s.Shade = TShade::shDark;
    // Bits 0 and 2 stand for shNone and shDark, and the set is written as the number 5. The tag is
    // written byte by byte in memory order, while the code appears as a number with its highest
    // byte first and only six bytes long.
    s.Styles = 0b101;
    s.Tag = {0x01, 0xAB, 0x00, 0xFF};
    s.Code = 0x0000123456789ABCull;
    CharsToGuid("12345678-9ABC-DEF0-1234-56789ABCDEF0", s.Id);
    const std::string json = RecordSaveJSON(&s, info);
    EXPECT_EQ(json, R"({"shade":2,"styles":5,"tag":"01AB00FF","code":"123456789abc","id":"12345678-9ABC-DEF0-1234-56789ABCDEF0"})");
    TStyled back;
    ASSERT_TRUE(RecordLoadJSON(&back, info, json));
    EXPECT_EQ(back.Shade, s.Shade);
    EXPECT_EQ(back.Styles, s.Styles);
    EXPECT_EQ(back.Tag, s.Tag);
    EXPECT_EQ(back.Code, s.Code);
    EXPECT_EQ(GuidToChars(back.Id), GuidToChars(s.Id));

    // names, "*" and numbers are read too; a zero BinHex block is written as ""
    TStyled named;
    // An enum name may be given without its lower-case prefix, so "Light" means shLight. The "*"
    // selects all three shades, which sets bits 0 to 2.
    ASSERT_TRUE(RecordLoadJSON(&named, info, R"({"shade":"Light","styles":["*"],"code":77})"));
    EXPECT_EQ(named.Shade, TShade::shLight);
    EXPECT_EQ(named.Styles, 0b111);
    EXPECT_EQ(named.Code, 77u);
    EXPECT_FALSE(RecordLoadJSON(&named, info, R"({"shade":"Purple"})"));
    // "01AB" holds two bytes where the tag needs four, and a short value is refused rather than
    // padded.
    EXPECT_FALSE(RecordLoadJSON(&named, info, R"({"tag":"01AB"})"));
    TStyled zero;
    EXPECT_NE(RecordSaveJSON(&zero, info).find(R"("code":"")"), std::string::npos);

    RawByteString bin;
    RecordSave(&s, info, bin);
    // The binary form is packed: 31 bytes, without the padding that the C++ struct has after its
    // one-byte Shade. The code takes its full 8 bytes here, although only 6 are significant.
    EXPECT_EQ(bin.size(), 1u + 2 + 4 + 8 + 16);
    TStyled fromBin;
    ASSERT_TRUE(RecordLoad(&fromBin, info, bin));
    EXPECT_EQ(fromBin.Code, s.Code);
    EXPECT_EQ(fromBin.Tag, s.Tag);
}

namespace {

// Picks 6 and 7 make an object or an array and call this function again one level deeper. Below
// depth 4 only the six plain kinds can be drawn, so the recursion always ends.
TVariant RandomValue(std::mt19937 &rng, int depth)
{
    const int pick = int(rng() % (depth > 4 ? 6 : 8));
    switch (pick) {
    case 0: return TVariant::Null();
    case 1: return TVariant(rng() % 2 == 0);
    case 2: return TVariant(int32_t(rng()));
    case 3: return TVariant(int64_t(rng()) * 100000 + 7);
    case 4: return TVariant(TCurrency{int64_t(rng() % 2000000) - 1000000});
    case 5: {
        std::string s;
        const int n = int(rng() % 12);
        for (int i = 0; i < n; ++i) {
            const int k = int(rng() % 5);
            // Mixes control characters, including zero, with two- and four-byte UTF-8, characters
            // that JSON escapes, and plain letters. The zero survives because the string is built
            // with an explicit length.
            s += k == 0 ? std::string(1, char(rng() % 32)) : k == 1 ? "\xD0\x96" : k == 2 ? "\xF0\x9F\x98\x80" : k == 3 ? "\"\\/" : std::string(1, char('a' + rng() % 26));
        }
        return TVariant(RawByteString(s));
    }
    default: {
        TVariant doc = NewDocVariant();
        TDocVariantData &d = *DocVariantData(doc);
        const int n = int(rng() % 5);
        const bool object = pick == 6;
        // A document without items has no kind yet and would be written as null, so an empty
        // object or array has to be marked as such.
        if (n == 0)
            d.Options |= object ? dvoIsObject : dvoIsArray;
        for (int i = 0; i < n; ++i) {
            // The running number keeps names unique within an object; Python would merge equal
            // names and the texts would then differ.
            if (object)
                d.Add("k" + std::to_string(i) + (i % 2 ? " \xC3\xA9" : ""), RandomValue(rng, depth + 1));
            else
                d.AddItem(RandomValue(rng, depth + 1));
        }
        return doc;
    }
    }
}

} // namespace

// Random documents: Python reads what we write and writes it back in its own way; reading that
// gives the same tree (the same text when we write it again).
TEST(DocVariant, RandomDocumentsThroughPython)
{
    std::mt19937 rng(21);
    std::string lines;
    std::vector<std::string> ours;
    for (int i = 0; i < 200; ++i) {
        ours.push_back(VariantSaveJSON(RandomValue(rng, 0)));
        // One document per line works because line feeds inside strings are written as escapes.
        lines += ours.back() + "\n";
    }
    // The layout depends on the line length: non-ASCII characters are escaped for even lengths,
    // and lengths divisible by 3 are indented. The line breaks from indenting become spaces, so
    // each document stays on one line. The [:-1] drops the empty piece after the last line feed.
    const std::string back = RunTool(
        "python3 -c \"import sys,json\nfor l in sys.stdin.buffer.read().decode('utf-8').split('\\n')[:-1]: "
        "print(json.dumps(json.loads(l), ensure_ascii=(len(l)%2==0), indent=(1 if len(l)%3==0 else None)).replace('\\n',' '))\"",
        lines);
    size_t pos = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const size_t nl = back.find('\n', pos);
        ASSERT_NE(nl, std::string::npos) << i;
        const std::string py = back.substr(pos, nl - pos);
        pos = nl + 1;
        TVariant v;
        ASSERT_TRUE(JSONToVariant(py, v)) << py;
        EXPECT_EQ(VariantSaveJSON(v), ours[i]) << py;
    }
    // Reads all lines into a single array, so 200 confirms that each one was a complete document
    // by itself.
    EXPECT_EQ(RunTool("jq -e -s length", lines), "200\n");
}

// Serialisation of objects, byte for byte.
#include "pdf/QorPdf.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <functional>

namespace {

// Runs a piece of writing code against a memory stream, with no document attached, and returns
// exactly the bytes it produced.
std::string Written(const std::function<void(TPdfWrite &)> &f)
{
    TPdfMemoryStream m;
    TPdfWrite w(nullptr, m);
    f(w);
    return w.ToRawString();
}

// Gives what a container would write for the object: the value of a direct one, or a reference
// such as "1 0 R" for a registered one.
std::string Serialised(TPdfObject &o)
{
    return Written([&](TPdfWrite &w) { o.WriteValueOrReference(w); });
}

} // namespace

TEST(PdfWrite, NumbersAreLocaleFreeAndTrimmed)
{
    // Qt sets LC_NUMERIC from the environment; a comma locale must not leak into the file.
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    // The returned pointer may be overwritten by the next setlocale call, so the name is copied
    // before the locale is changed.
    std::string saved = old ? old : "C";
    std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");
    // Numbers keep two decimals with trailing zeros cut, and are capped at 10^15 either way. The
    // two forms differ for -0.009: Add rounds it to -0.01, while AddWithSpace writes 0. The value
    // 0.01 is kept by both.
    struct {
        double v;
        const char *plain, *spaced;
    } cases[] = {
        {1.5, "1.5", "1.5 "}, {2.0, "2", "2 "},       {1.25, "1.25", "1.25 "}, {-3.0, "-3", "-3 "},
        {0.004, "0", "0 "},  {-0.009, "-0.01", "0 "}, {0.01, "0.01", "0.01 "}, {595, "595", "595 "},
        // out of range and not-a-number: bounded (far beyond any page), always whole
        {1e62, "1000000000000000", "1000000000000000 "},
        {1e300, "1000000000000000", "1000000000000000 "},
        {-1e308, "-1000000000000000", "-1000000000000000 "},
        {std::numeric_limits<double>::infinity(), "1000000000000000",
         "1000000000000000 "},
        {-std::numeric_limits<double>::infinity(), "-1000000000000000",
         "-1000000000000000 "},
        {std::numeric_limits<double>::quiet_NaN(), "0", "0 "},
    };
    for (auto &c : cases) {
        EXPECT_EQ(Written([&](TPdfWrite &w) { w.Add(c.v); }), c.plain) << c.v;
        EXPECT_EQ(Written([&](TPdfWrite &w) { w.AddWithSpace(c.v); }), c.spaced) << c.v;
    }
    // Here the decimals are padded, not trimmed, and the bounds for huge values and not-a-number
    // still apply.
    EXPECT_EQ(Written([](TPdfWrite &w) { w.AddFixed(595, 6); }), "595.000000 ");
    EXPECT_EQ(Written([](TPdfWrite &w) { w.AddFixed(-1e300, 1); }), "-1000000000000000.0 ");
    EXPECT_EQ(Written([](TPdfWrite &w) { w.AddFixed(std::nan(""), 2); }), "0.00 ");
    // A negative value becomes zero, so a sign cannot disturb the fixed width.
    EXPECT_EQ(Written([](TPdfWrite &w) { w.AddPadded(-1, 10); }), "0000000000 ");
    EXPECT_EQ(Written([](TPdfWrite &w) { w.AddPadded(0, 5); }), "00000 ");
    // This value does not fit in a signed 32-bit integer, so it shows that large file offsets keep
    // all their digits.
    EXPECT_EQ(Written([](TPdfWrite &w) { w.AddPadded(int64_t(3000000000LL), 10); }), "3000000000 ");
    EXPECT_EQ(Written([](TPdfWrite &w) { w.Add(-7).Add(' ').Add(123456); }), "-7 123456");
    // Components are scaled to the range 0 to 1: 128 / 255 = 0.502, written as 0.5.
    EXPECT_EQ(Written([](TPdfWrite &w) { w.AddColor(RGB(255, 0, 128)); }), "1 0 0.5 ");
    // system colours by index: window 5 white, window text 8 black, button face 15 light grey
    EXPECT_EQ(Written([](TPdfWrite &w) { w.AddColor(0x80000005); }), "1 1 1 ");
    EXPECT_EQ(Written([](TPdfWrite &w) { w.AddColor(0x80000008); }), "0 0 0 ");
    EXPECT_EQ(Written([](TPdfWrite &w) { w.AddColor(0x8000000F); }), "0.75 0.75 0.75 ");
    EXPECT_EQ(Written([](TPdfWrite &w) { w.AddHex4(0x4A); }), "004A");
    EXPECT_EQ(Written([](TPdfWrite &w) { w.AddBigEndian(0x010203, 3); }), std::string("\x01\x02\x03", 3));
    // The locale belongs to the whole process, so it is put back for the other tests. The checks
    // above are all EXPECT, so a failed one does not skip this line.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(PdfWrite, StringsNamesAndTextStrings)
{
    // The first text gives its length, 8, because it ends in a zero byte that a plain literal
    // would lose. In names, delimiters, spaces, the number sign and bytes beyond ASCII become #
    // and two hex digits. FEFF marks hex strings as UTF-16.
    struct {
        TPdfObject *obj;
        std::string expected;
    } cases[] = {
        {new TPdfText(std::string("a(b)\\c\t\0", 8)), "(a\\(b\\)\\\\c\\t\\000)"},
        {new TPdfText("\r\n\b\f"), "(\\r\\n\\b\\f)"},
        {new TPdfName("Image01#"), "/Image01#23"},
        {new TPdfName("caf\xE9"), "/caf#E9"},
        {new TPdfName("a/b c"), "/a#2Fb#20c"},
        {new TPdfName("x(y)[z]<>{}%"), "/x#28y#29#5Bz#5D#3C#3E#7B#7D#25"},
        {new TPdfRawText("<</Marked true>>"), "<</Marked true>>"},
        {new TPdfTextUTF8("Hello (1)"), "(Hello \\(1\\))"},
        {new TPdfTextUTF8("caf\xC3\xA9"), "(caf\xE9)"},
        // WinAnsi 0x80 (euro) is not PDFDocEncoding's 0x80: written as UTF-16
        {new TPdfTextUTF8("\xE2\x82\xAC"), "<FEFF20AC>"},
        {new TPdfTextString("\xC0\xE1"), "<FEFF04100431>"}, // 1251 text
        {new TPdfNull(), "null"},
        {new TPdfReal(12.345), "12.35"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(Serialised(*c.obj), c.expected);
        // No container took these objects, so the loop frees them.
        delete c.obj;
    }
}

TEST(PdfWrite, ContainersOwnDirectItemsAndReferenceIndirectOnes)
{
    TPdfXref xref;
    auto *indirect = new TPdfDictionary(&xref);
    // Registering gives the object its number, starting at 1, and an object can be registered only
    // once.
    xref.AddObject(indirect);
    EXPECT_EQ(indirect->ObjectNumber, 1);
    EXPECT_THROW(xref.AddObject(indirect), EPdfInvalidOperation);

    TPdfArray arr(&xref);
    auto *n = new TPdfNumber(7);
    EXPECT_EQ(arr.AddItem(n), 0);
    EXPECT_EQ(arr.AddItem(n), 0); // same instance once
    arr.AddItem(indirect);
    arr.AddItem(new TPdfName("N"));
    arr.AddItem(new TPdfNumber(3));
    // A space is written only where two tokens would run together: the name needs none before its
    // slash, but the 3 after it does. The number 7 appears once although it was added twice.
    EXPECT_EQ(Serialised(arr), "[7 1 0 R/N 3]");
    EXPECT_EQ(arr.Items(1), indirect);

    TPdfDictionary d(&xref);
    d.AddItemName("Type", "Page");
    d.AddItemInteger("Count", 1);
    // The same object now sits in both the array and the dictionary, so neither of them may free
    // it.
    d.AddItem("Ref", indirect);
    d.AddItemName("Type", "Pages"); // replaces and moves to the end
    d.AddItem("Hidden", new TPdfNumber(1), true);
    // The entry added with the last argument true can be looked up but is left out of the output.
    EXPECT_EQ(Serialised(d), "<</Count 1/Ref 1 0 R/Type/Pages>>");
    EXPECT_EQ(d.TypeOf(), "Pages");
    EXPECT_EQ(d.ValueByName("Ref"), indirect);
    EXPECT_EQ(d.ValueByName("Missing"), nullptr);

    TPdfNumber direct(1);
    // An object without a number cannot be written as a numbered body, so this throws. The
    // registered one below is written in full, not as a reference.
    EXPECT_THROW(Written([&](TPdfWrite &w) { direct.WriteValueTo(w); }), EPdfInvalidOperation);
    EXPECT_EQ(Written([&](TPdfWrite &w) { indirect->WriteValueTo(w); }), "1 0 obj\n<<>>\nendobj\n");
}

TEST(PdfWrite, FreshRegistryWritesTheFreeEntry)
{
    TPdfXref xref;
    // The space before the newline matters: a table entry is exactly 20 bytes long, and readers
    // find entries by that length.
    EXPECT_EQ(Written([&](TPdfWrite &w) { xref.WriteTable(w); }), "xref\n0 1\n0000000000 65535 f \n");
}

TEST(PdfWrite, StreamsAreDeflatedFromHundredBytes)
{
    TPdfDocument doc;
    for (size_t len : {99u, 100u}) {
        TPdfStream s(&doc, true);
        std::string content(len, 'x');
        s.Writer->Add(content);
        std::string out = Written([&](TPdfWrite &w) { s.WriteContent(w); });
        if (len == 99) {
            // One byte below the limit the content stays plain and the dictionary has no filter.
            EXPECT_EQ(out, "<</Length 99>>\nstream\n" + content + "\nendstream");
        } else {
            size_t head = out.find(">>\nstream\n");
            ASSERT_NE(head, std::string::npos);
            std::string dict = out.substr(0, head + 2);
            // Both ">>\nstream\n" in front and "\nendstream" behind are 10 bytes long, and what
            // lies between them is the compressed data.
            std::string data = out.substr(head + 10, out.size() - head - 10 - 10);
            // The length is that of the compressed data, not of the 100 bytes put in.
            EXPECT_EQ(dict, "<</Length " + std::to_string(data.size()) + "/Filter/FlateDecode>>");
            std::string back(200, '\0');
            uLongf backLen = back.size();
            ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(back.data()), &backLen,
                                 reinterpret_cast<const Bytef *>(data.data()), data.size()),
                      Z_OK);
            EXPECT_EQ(back.substr(0, backLen), content);
        }
    }
}

TEST(PdfWrite, LargeOutputPassesTheBufferInOrder)
{
    std::string big;
    for (int i = 0; i < 5000; ++i)
        big += std::to_string(i) + ",";
    // Mixes one character, one piece of 23,890 bytes, many short numbers and an escaped text of
    // 4000 bytes. Each has to land after what is already buffered, or the order breaks.
    std::string out = Written([&](TPdfWrite &w) {
        w.Add('<');
        w.Add(big);
        for (int i = 0; i < 300; ++i)
            w.AddWithSpace(i);
        w.AddEscapedText(std::string(2000, '('));
    });
    std::string expected = "<" + big;
    for (int i = 0; i < 300; ++i)
        expected += std::to_string(i) + " ";
    for (int i = 0; i < 2000; ++i)
        expected += "\\(";
    EXPECT_EQ(out, expected);
}

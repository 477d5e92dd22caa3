// Enumeration tables, set parsing, variant conversions and string interning.
#include "pdf/QorCommons.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qor;

namespace {

// Values run from 0 without gaps because each one is the index of its text in the Names table.
enum class TEmoji { eNone, eGrinning, eSmiley, eWink };
// Has 34 values, two more than a 32-bit set can hold, for the overflow case of ParseEnumSet.
enum class TBig { b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15, b16, b17,
                  b18, b19, b20, b21, b22, b23, b24, b25, b26, b27, b28, b29, b30, b31, b32, b33 };

} // namespace

// Specializations must stand in a namespace that encloses the template, so they cannot go into the
// unnamed one above. They must also come before the first use that would instantiate the template
// for this type.
template <>
struct qor::TEnumInfo<TEmoji> {
    static constexpr std::string_view Name = "TEmoji";
    // Order and size must follow the enumeration; a swapped pair would give wrong names without a
    // compile error.
    static constexpr std::array<std::string_view, 4> Names = {"eNone", "eGrinning", "eSmiley", "eWink"};
};
template <>
struct qor::TEnumInfo<TBig> {
    static constexpr std::string_view Name = "TBig";
    static constexpr std::array<std::string_view, 34> Names = {
        "b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7", "b8", "b9", "b10", "b11",
        "b12", "b13", "b14", "b15", "b16", "b17", "b18", "b19", "b20", "b21", "b22", "b23",
        "b24", "b25", "b26", "b27", "b28", "b29", "b30", "b31", "b32", "b33"};
};

TEST(Rtti, EnumNamesAndLookup)
{
    EXPECT_EQ(GetEnumName(TEmoji::eWink), "eWink");
    // Ordinals 4 and -1 lie just outside the table and give an empty name instead of a read past
    // its ends.
    EXPECT_EQ(GetEnumName(EnumType<TEmoji>(), 4), "");
    EXPECT_EQ(GetEnumName(EnumType<TEmoji>(), -1), "");
    EXPECT_EQ(TypeKindName(TTypeKind::tkDynArray), "tkDynArray");
    EXPECT_EQ(DynArrayKindName(TDynArrayKind::djRawUTF8), "djRawUTF8");

    struct Case {
        std::string_view text;
        bool trimmed;
        int expected;
    };
    // With trimmed set, a text may leave out the lower-case prefix, so both "eSmiley" and "Smiley"
    // give 2. Case is ignored either way, but the length must match: "eWin" and "eWinkk" both
    // fail.
    const Case cases[] = {
        {"grinning", true, 1}, {"grinning", false, -1}, {"EGRINNING", false, 1},
        {"eSmiley", true, 2},  {"Smiley", true, 2},     {"smile", true, -1},
        {"", true, -1},        {"eWin", true, -1},      {"eWinkk", true, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetEnumNameValue<TEmoji>(c.text, c.trimmed), c.expected) << c.text;

    // Only letters fold: '@' (0x40) and '`' (0x60) differ by bit 0x20 but are different names.
    const std::string_view names[] = {"a@b", "x[y"};
    EXPECT_EQ(FindEnumValue(names, "A@B"), 0);
    EXPECT_EQ(FindEnumValue(names, "a`b"), -1);
    EXPECT_EQ(FindEnumValue(names, "X{Y"), -1);

    EXPECT_EQ(TrimLowerPrefix("eGrinning"), "Grinning");
    // A text with no upper-case letter is returned whole, not cut down to nothing.
    EXPECT_EQ(TrimLowerPrefix("lower"), "lower");
    const auto trimmed = GetEnumNamesText(EnumType<TEmoji>(), true);
    EXPECT_EQ(trimmed, (std::vector<RawUTF8>{"None", "Grinning", "Smiley", "Wink"}));
}

TEST(Rtti, ParseEnumSet)
{
    // end is the character that followed the set, or 0 at the end of the text; rest is what
    // remains after that character.
    struct Case {
        std::string_view text;
        uint32_t expected;
        char end;
        std::string_view rest;
    };
    // Each name sets the bit of its ordinal: eSmiley is 2 and Wink is 3, so the mask is 4 + 8 =
    // 0b1100. "*" sets all four bits, an unknown name sets none, and a bare number is the mask
    // itself.
    const Case cases[] = {
        {R"( ["eSmiley","Wink"],x)", 0b1100, ',', "x"},
        {R"(["*"]})", 0b1111, '}', ""},
        {R"(["unknown", "grinning"] ] )", 0b0010, ']', " "},
        {"5,", 5, ',', ""},
        {"[]", 0, 0, ""},
        {R"(["eNone")", 1, 0, ""}, // truncated: what was read stays
    };
    for (const Case &c : cases) {
        std::string_view t = c.text;
        // Starts at a value that no case expects, since 0 is a real result.
        char end = 'z';
        EXPECT_EQ(ParseEnumSet(EnumType<TEmoji>(), t, end), c.expected) << c.text;
        EXPECT_EQ(end, c.end) << c.text;
        EXPECT_EQ(t, c.rest) << c.text;
    }
    std::string_view big = R"(["*"])";
    char end;
    // The result has 32 bits, so "*" fills them all and b32 and b33 have no bit of their own.
    EXPECT_EQ(ParseEnumSet(EnumType<TBig>(), big, end), 0xFFFFFFFFu);
}

TEST(Variant, ConversionsToIntegers)
{
    struct Case {
        TVariant v;
        bool ok32;
        int64_t value;
        bool ok64;
    };
    // Empty and null convert to 0. 0x80000000 is one above the largest int32 and 2^63 one above
    // the largest int64, so each fails just at its own width. Floating-point values and texts are
    // refused, even "12".
    const Case cases[] = {
        {TVariant(), true, 0, true},
        {TVariant::Null(), true, 0, true},
        {TVariant(true), true, 1, true},
        {TVariant(int16_t(-5)), true, -5, true},
        {TVariant(uint32_t(0x80000000u)), false, 0x80000000LL, true},
        {TVariant(int64_t(1) << 40), false, int64_t(1) << 40, true},
        {TVariant(uint64_t(1) << 63), false, 0, false},
        {TVariant(2.5), false, 0, false},
        {TVariant("12"), false, 0, false},
    };
    for (const Case &c : cases) {
        // No case expects 77, so a conversion that reports success without writing its result is
        // caught.
        int32_t i32 = 77;
        int64_t i64 = 77;
        EXPECT_EQ(VariantToInt32(c.v, i32), c.ok32) << c.v.VType();
        EXPECT_EQ(VariantToInt64(c.v, i64), c.ok64) << c.v.VType();
        if (c.ok64) {
            EXPECT_EQ(i64, c.value);
        }
        if (c.ok32) {
            EXPECT_EQ(i32, c.value);
        }
    }
    // The reference holds the address of target, which must therefore outlive it.
    TVariant target(int32_t(42));
    TVariant ref(TVarByRef{&target, false});
    int32_t i;
    EXPECT_EQ(ref.VType(), varByRef | varInteger);
    ASSERT_TRUE(VariantToInt32(ref, i));
    EXPECT_EQ(i, 42);
    TVariant copy;
    ASSERT_TRUE(VariantUnRef(ref, copy));
    // The copy is a plain integer variant, without the varByRef flag.
    EXPECT_EQ(copy, TVariant(int32_t(42)));
    TVariant text("abc");
    EXPECT_FALSE(VariantUnRef(TVariant(TVarByRef{&text, false}), copy)); // not a simple type
    EXPECT_TRUE(VariantUnRef(TVariant(TVarByRef{&text, true}), copy));   // a referenced variant
    EXPECT_EQ(copy, text);
}

TEST(Variant, TextForms)
{
    struct Case {
        TVariant v;
        std::string_view text;
        bool wasString;
    };
    // TCurrency holds the amount times 10000, so 123400 reads 12.34. TVarDate counts days, with
    // the fraction as time of day, so .5 is noon. The largest uint64 would print as -1 if it
    // passed through a signed type, and 0.1f must not show the extra digits of its double value.
    const Case cases[] = {
        {TVariant::Null(), "null", false},
        {TVariant(), "null", false},
        {TVariant(true), "1", false},
        {TVariant(uint64_t(18446744073709551615ull)), "18446744073709551615", false},
        {TVariant(int8_t(-128)), "-128", false},
        {TVariant(1.5), "1.5", false},
        {TVariant(0.1f), "0.1", false},
        {TVariant(TCurrency{123400}), "12.34", false},
        {TVariant(TVarDate{45000.5}), "2023-03-15T12:00:00", true},
        {TVariant(std::u16string(u"\u00e9t\u00e9")), "\xC3\xA9t\xC3\xA9", true},
        {TVariant("bytes"), "bytes", true},
    };
    for (const Case &c : cases) {
        RawUTF8 s;
        // Starts as the opposite of the expected flag, so the call has to set it.
        bool w = !c.wasString;
        VariantToUtf8(c.v, s, w);
        EXPECT_EQ(s, c.text);
        EXPECT_EQ(w, c.wasString) << c.text;
    }
    // Asking for an integer type throws; the text is not parsed.
    EXPECT_THROW(RawUTF8ToVariant("x", varInteger), EQorException);
    EXPECT_EQ(RawUTF8ToVariant("\xC3\xA9", varOleStr), TVariant(std::u16string(u"\u00e9")));
    TVariant v(int32_t(3));
    ClearVariantForString(v);
    EXPECT_EQ(v.VType(), varString);

    // Variant arguments of the message formatter.
    EXPECT_EQ(FormatUTF8("a%b%", TVariant(int64_t(700))), "a700b");
    EXPECT_EQ(FormatUTF8("[%]", TVariant("x")), "[x]");
    EXPECT_EQ(FormatUTF8("%", TVariant::Null()), "null");
}

TEST(Interning, SharesEqualTextAndChecksBucketCount)
{
    // 1024 is a power of 2 but too large, while 512 is accepted below. The braces matter: with
    // parentheses the statement would declare a variable named bad instead of passing the value.
    for (const int bad : {0, 3, 1024, -2})
        EXPECT_THROW(TRawUTF8Interning{bad}, EQorException) << bad;
    try {
        TRawUTF8Interning pool(3);
    } catch (const EQorException &e) {
        EXPECT_STREQ(e.what(), "TRawUTF8Interning.Create(3) not allowed: should be a power of 2");
    }
    TRawUTF8Interning pool(512);
    EXPECT_EQ(pool.BucketCount(), 512);

    TRawUTF8Interning one(1); // every text in the same bucket
    // The views point at the pool's own copies, since each argument is a temporary that is gone
    // after its statement. Later insertions must not move texts already stored.
    std::vector<std::string_view> first;
    for (int i = 0; i < 300; ++i)
        first.push_back(one.Unique("name" + std::to_string(i)));
    for (int i = 0; i < 300; ++i) {
        // A new string with its own buffer, so equal addresses can only come from the pool.
        const std::string again = "name" + std::to_string(i);
        const std::string_view v = one.Unique(again);
        EXPECT_EQ(v.data(), first[size_t(i)].data()) << i; // the same stored instance
        EXPECT_EQ(v, again);
    }
    EXPECT_EQ(one.Count(), 300);
    EXPECT_TRUE(one.Unique("").empty());

    TVariant target("shared");
    TVariant ref(TVarByRef{&target, true});
    // The call must follow the reference to the text in target. That adds the 301st text; the
    // empty one asked for above was not counted.
    one.UniqueVariant(ref);
    EXPECT_EQ(*target.As<RawByteString>(), "shared");
    EXPECT_EQ(one.Count(), 301);
}

TEST(Interning, ThreadsAgreeOnOneInstance)
{
    TRawUTF8Interning pool(8);
    // Sized before the threads start, and each thread appends only to its own element, so the
    // vectors need no lock.
    std::vector<std::vector<std::string_view>> seen(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread asks for each of the 100 texts five times, so first insertions and
            // repeated lookups overlap between threads.
            for (int i = 0; i < 500; ++i)
                seen[size_t(t)].push_back(pool.Unique("k" + std::to_string(i % 100)));
        });
    // The joins must come before the checks, which read what the threads wrote.
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(pool.Count(), 100);
    for (int t = 1; t < 4; ++t)
        for (size_t i = 0; i < 500; ++i)
            EXPECT_EQ(seen[size_t(t)][i].data(), seen[0][i].data());
}

/*
 * Converts records in memory to and from a compact binary form and JSON, steered by TRecordInfo
 * field tables rather than by code per type. The tables come from C++ descriptions or parsed text
 * definitions and live in one registry, where RecordSearch prefers the text. SaveValue, LoadValue
 * and WriteValue recurse over the fields, while JSON input is first parsed whole into a TVariant
 * and then matched by name. A type must be registered before a text refers to it. The scanning
 * functions at the top work on JSON text and need no registry.
 */
#include "pdf/QorCommonsJson.h"

#include "pdf/QorCommonsCodePages.h"
#include "pdf/QorCommonsDocVariant.h"
#include "pdf/QorCommonsNameList.h"
#include "pdf/QorCommonsSort.h"
#include "pdf/QorCommonsTextWriter.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace qor {

// ---------------------------------------------------------------------------------------------
// Reading primitives

namespace {

// The cast keeps UTF-8 bytes above 127 from turning negative and passing as blanks. Opening
// brackets and quotes are not in the set, so SkipJSONItem tests for them itself.
bool IsDelimiter(char c)
{
    return static_cast<unsigned char>(c) <= 32 || c == ',' || c == ']' || c == '}' || c == ':';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
        return (c | 0x20) - 'a' + 10;
    return -1;
}

// Four hex digits at p (p + 4 <= end); -1 when not hex.
int Hex4(const char *p, const char *end)
{
    if (end - p < 4)
        return -1;
    // Four digits give 0 to 0xFFFF, which leaves -1 free for failure: 00e9 goes 0, 0, 14, 233.
    int v = 0;
    for (int i = 0; i < 4; ++i) {
        const int h = HexValue(p[i]);
        if (h < 0)
            return -1;
        v = v * 16 + h;
    }
    return v;
}

// Unescapes the string body starting after the opening quote; writes through d (which never
// overtakes s). Returns the position of the closing quote, or null when unterminated.
template <class Out>
const char *UnescapeBody(const char *s, const char *end, Out &&put)
{
    while (s < end) {
        const char c = *s;
        if (c == '"')
            return s;
        if (c != '\\') {
            put(c);
            ++s;
            continue;
        }
        if (++s >= end)
            return nullptr;
        const char e = *s++;
        switch (e) {
        case 'b': put('\b'); break;
        case 't': put('\t'); break;
        case 'n': put('\n'); break;
        case 'f': put('\f'); break;
        case 'r': put('\r'); break;
        case 'u': {
            int v = Hex4(s, end);
            if (v <= 0) {
                put('?');
                if (v == 0)
                    s += 4;
                else
                    while (s < end && HexValue(*s) >= 0)
                        ++s;
                break;
            }
            s += 4;
            char32_t cp = char32_t(v);
            // A high surrogate needs an escaped low surrogate directly after it. D83D then DE00
            // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Without one, s stays put and what
            // follows is decoded on its own.
            if (v >= 0xD800 && v <= 0xDBFF) {
                const int lo = (end - s >= 6 && s[0] == '\\' && s[1] == 'u') ? Hex4(s + 2, end) : -1;
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    cp = 0x10000 + ((char32_t(v) - 0xD800) << 10) + (char32_t(lo) - 0xDC00);
                    s += 6;
                } else {
                    cp = kReplacementChar;
                }
            } else if (v >= 0xDC00 && v <= 0xDFFF) {
                cp = kReplacementChar;
            }
            char tmp[4];
            const int n = UnicodeCharToUtf8(cp, tmp);
            for (int i = 0; i < n; ++i)
                put(tmp[i]);
            break;
        }
        // Covers the quote, backslash and slash, and lets an unknown escape letter stand for
        // itself.
        default:
            put(e);
        }
    }
    return nullptr;
}

} // namespace

bool IsJSONIdentifier(std::string_view s)
{
    if (s.empty())
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool letter = ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

// Walks the JSON number grammar and then demands that nothing is left: 01 stops after the zero
// with i = 1 of 2, and 1. or 1e fail for want of digits after the mark.
bool IsJSONNumber(std::string_view t)
{
    size_t i = 0;
    if (i < t.size() && t[i] == '-')
        ++i;
    if (i >= t.size())
        return false;
    if (t[i] == '0') {
        ++i;
    } else if (t[i] >= '1' && t[i] <= '9') {
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i;
    } else {
        return false;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        const size_t d = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i;
        if (i == d)
            return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        const size_t d = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i;
        if (i == d)
            return false;
    }
    return i == t.size();
}

// body comes without its quotes, so here a null from UnescapeBody means success. On false, out
// keeps the text up to the stray quote.
bool JSONUnescape(std::string_view body, RawUTF8 &out)
{
    out.clear();
    out.reserve(body.size());
    const char *end = body.data() + body.size();
    const char *q = UnescapeBody(body.data(), end, [&out](char c) { out += c; });
    return q == nullptr; // the whole body was consumed without meeting a bare quote
}

// Parses in place: the buffer is overwritten, Value points into it, and the buffer must outlive
// the field. When no value is recognised the field keeps its defaults, Next included.
TJSONField GetJSONField(char *p, char *end)
{
    TJSONField f;
    while (p < end && static_cast<unsigned char>(*p) < 33)
        ++p;
    if (p >= end)
        return f;
    // Takes the blanks and one delimiter after a value. The delimiter is overwritten with a zero
    // and saved in EndChar; with 12,34 Value is 12, EndChar a comma and Next points at 34. If
    // blanks precede the delimiter the zero lands behind them, so Length is the reliable end of a
    // number or literal.
    auto finish = [&](char *after) {
        while (after < end && static_cast<unsigned char>(*after) < 33)
            ++after;
        if (after < end && (*after == ',' || *after == ']' || *after == '}' || *after == ':')) {
            f.EndChar = *after;
            *after = 0;
            ++after;
            f.Next = after < end ? after : nullptr;
        } else {
            f.Next = after < end ? after : nullptr;
        }
    };
    if (*p == '"') {
        char *d = p + 1;
        const char *q = UnescapeBody(p + 1, end, [&d](char c) { *d++ = c; });
        if (!q)
            return f; // unterminated string: no value, nothing further
        f.Value = p + 1;
        f.Length = int(d - (p + 1));
        f.WasString = true;
        *d = 0; // d <= q: inside the buffer
        // q was found before the zero was written, so finish starts past the closing quote even
        // when the zero has replaced it.
        finish(const_cast<char *>(q) + 1);
        return f;
    }
    // A zero followed by a digit is refused here and, matching no literal either, ends with no
    // value. The run collected below is not checked for form; IsJSONNumber is the strict test.
    if (*p == '-' || (*p >= '1' && *p <= '9') || (*p == '0' && !(p + 1 < end && p[1] >= '0' && p[1] <= '9'))) {
        char *s = p;
        while (s < end && ((*s >= '0' && *s <= '9') || *s == '-' || *s == '+' || *s == '.' || *s == 'e' || *s == 'E'))
            ++s;
        f.Value = p;
        f.Length = int(s - p);
        finish(s);
        return f;
    }
    // The delimiter test keeps a longer word such as nullable from passing as null. For null the
    // Value stays unset while EndChar and Next are still filled in.
    for (const std::string_view lit : {"true", "false", "null"}) {
        if (size_t(end - p) >= lit.size() && std::memcmp(p, lit.data(), lit.size()) == 0 &&
            (p + lit.size() == end || IsDelimiter(p[lit.size()]))) {
            if (lit != "null") {
                f.Value = p;
                f.Length = int(lit.size());
            }
            finish(p + lit.size());
            return f;
        }
    }
    return f;
}

// Accepts a double-quoted name with escapes, a single-quoted one taken verbatim, or a bare
// identifier, and then requires the colon. s moves on as parts are read and may have moved when
// the result is false.
bool ReadPropName(std::string_view &s, RawUTF8 &name)
{
    SkipBlanks(s);
    name.clear();
    if (s.empty())
        return false;
    if (s.front() == '"') {
        const char *end = s.data() + s.size();
        // Decoded aside, so name stays empty when the closing quote is absent.
        RawUTF8 out;
        const char *q = UnescapeBody(s.data() + 1, end, [&out](char c) { out += c; });
        if (!q)
            return false;
        name = std::move(out);
        s.remove_prefix(size_t(q + 1 - s.data()));
    } else if (s.front() == '\'') {
        const size_t close = s.find('\'', 1);
        if (close == std::string_view::npos)
            return false;
        name = RawUTF8(s.substr(1, close - 1));
        s.remove_prefix(close + 1);
    } else {
        const auto ident = [](char c, bool first) {
            return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_' || (!first && c >= '0' && c <= '9');
        };
        if (!ident(s.front(), true))
            return false;
        size_t n = 1;
        while (n < s.size() && ident(s[n], false))
            ++n;
        name = RawUTF8(s.substr(0, n));
        s.remove_prefix(n);
    }
    return ExpectChar(s, ':');
}

bool SkipJSONItem(std::string_view &s)
{
    // An explicit stack instead of recursion, so deep nesting costs heap rather than call stack.
    // The pairing of brackets is checked but not the separators: [1 2] is skipped as readily as
    // [1,2], and [1,{"a":2}],3 leaves ,3 in s. A failure empties s.
    std::vector<char> stack; // expected closing brackets
    SkipBlanks(s);
    for (;;) {
        SkipBlanks(s);
        if (s.empty()) {
            s = {};
            return false;
        }
        const char c = s.front();
        if (c == '"') {
            if (!SkipJsonString(s)) {
                s = {};
                return false;
            }
            s.remove_prefix(1);
        } else if (c == '{' || c == '[') {
            stack.push_back(c == '{' ? '}' : ']');
            s.remove_prefix(1);
            continue;
        } else if (c == '}' || c == ']') {
            if (stack.empty() || stack.back() != c) {
                s = {};
                return false;
            }
            stack.pop_back();
            s.remove_prefix(1);
        } else if (c == ',' || c == ':') {
            // A separator outside brackets means there was no item to skip.
            if (stack.empty()) {
                s = {};
                return false;
            }
            s.remove_prefix(1);
            continue;
        } else {
            size_t n = 0;
            while (n < s.size() && !IsDelimiter(s[n]) && s[n] != '[' && s[n] != '{' && s[n] != '"')
                ++n;
            // Guards against a character that neither SkipBlanks nor the word scan takes, which
            // would keep the loop from advancing.
            if (n == 0) {
                s = {};
                return false;
            }
            s.remove_prefix(n);
        }
        if (stack.empty())
            return true;
    }
}

namespace {

// Counts the top-level items by skipping over them: [1,[2,3],4] gives 3. Input it cannot follow
// gives -1, as does a comma right before the closing bracket; text behind that bracket is not
// looked at.
int CountItems(std::string_view s, char open)
{
    SkipBlanks(s);
    if (s.empty() || s.front() != open)
        return -1;
    s.remove_prefix(1);
    SkipBlanks(s);
    const char close = open == '[' ? ']' : '}';
    // Must come before the loop, which expects an item and would report [] as malformed.
    if (!s.empty() && s.front() == close)
        return 0;
    int n = 0;
    for (;;) {
        if (open == '{') {
            RawUTF8 name;
            if (!ReadPropName(s, name))
                return -1;
        }
        if (!SkipJSONItem(s))
            return -1;
        ++n;
        SkipBlanks(s);
        if (s.empty())
            return -1;
        if (s.front() == close)
            return n;
        if (s.front() != ',')
            return -1;
        s.remove_prefix(1);
    }
}

} // namespace

int JSONArrayCount(std::string_view s) { return CountItems(s, '['); }
int JSONObjectCount(std::string_view s) { return CountItems(s, '{'); }

// ---------------------------------------------------------------------------------------------
// Simple types

namespace {

struct TKeyword {
    std::string_view Name;
    TPT Type;
};
// Several names share one type, and matching ignores case. PtrInt and PtrUInt stand for 4-byte
// fields whatever the pointer size of the host.
constexpr TKeyword kKeywords[] = {
    {"array", TPT::ptArray}, {"boolean", TPT::ptBoolean}, {"byte", TPT::ptByte},
    {"cardinal", TPT::ptCardinal}, {"PtrUInt", TPT::ptCardinal}, {"currency", TPT::ptCurrency},
    {"double", TPT::ptDouble}, {"extended", TPT::ptExtended}, {"Int64", TPT::ptInt64},
    {"TRecordReference", TPT::ptInt64}, {"TRecordReferenceToBeDeleted", TPT::ptInt64},
    {"TRecordVersion", TPT::ptInt64}, {"integer", TPT::ptInteger}, {"PtrInt", TPT::ptInteger},
    {"QWord", TPT::ptQWord}, {"RawByteString", TPT::ptRawByteString},
    {"TSQLRawBlob", TPT::ptRawByteString}, {"RawJSON", TPT::ptRawJSON},
    {"RawUTF8", TPT::ptRawUTF8}, {"UTF8String", TPT::ptRawUTF8}, {"record", TPT::ptRecord},
    {"single", TPT::ptSingle}, {"string", TPT::ptString}, {"QorUnicode", TPT::ptQorUnicode},
    {"TDateTime", TPT::ptDateTime}, {"TDateTimeMS", TPT::ptDateTimeMS}, {"TGUID", TPT::ptGUID},
    {"TID", TPT::ptID}, {"TTimeLog", TPT::ptTimeLog}, {"TCreateTime", TPT::ptTimeLog},
    {"TModTime", TPT::ptTimeLog}, {"variant", TPT::ptVariant}, {"WideString", TPT::ptWideString},
    {"word", TPT::ptWord}};

} // namespace

TPT TypeNameToSimpleType(std::string_view name)
{
    for (const TKeyword &k : kKeywords)
        if (SameTextAscii(k.Name, name))
            return k.Type;
    // Doubles as the not-found answer; ResolveNamed then turns to the registry.
    return TPT::ptCustom;
}

// Size of the C++ member holding the type, used to compute offsets and to copy plain values. Zero
// for records and customs, whose size is in their own description; the size of vector<int> serves
// for vectors of other elements too.
size_t SimpleTypeSize(TPT t)
{
    switch (t) {
    case TPT::ptBoolean: case TPT::ptByte: return 1;
    case TPT::ptWord: return 2;
    case TPT::ptCardinal: case TPT::ptInteger: case TPT::ptSingle: return 4;
    case TPT::ptCurrency: case TPT::ptDouble: case TPT::ptInt64: case TPT::ptQWord:
    case TPT::ptDateTime: case TPT::ptDateTimeMS: case TPT::ptID: case TPT::ptTimeLog: return 8;
    case TPT::ptExtended: return sizeof(long double);
    case TPT::ptRawByteString: case TPT::ptRawJSON: case TPT::ptRawUTF8: case TPT::ptString:
        return sizeof(std::string);
    case TPT::ptQorUnicode: case TPT::ptWideString: return sizeof(std::u16string);
    case TPT::ptGUID: return sizeof(TGUID);
    case TPT::ptVariant: return sizeof(TVariant);
    case TPT::ptArray: return sizeof(std::vector<int>);
    case TPT::ptRecord: case TPT::ptCustom: return 0;
    }
    return 0;
}

size_t SimpleTypeAlign(TPT t)
{
    switch (t) {
    case TPT::ptExtended: return alignof(long double);
    case TPT::ptRawByteString: case TPT::ptRawJSON: case TPT::ptRawUTF8: case TPT::ptString:
        return alignof(std::string);
    case TPT::ptQorUnicode: case TPT::ptWideString: return alignof(std::u16string);
    case TPT::ptGUID: return alignof(TGUID);
    case TPT::ptVariant: return alignof(TVariant);
    case TPT::ptArray: return alignof(std::vector<int>);
    // For plain scalars the size is the alignment; the lower bound of 1 keeps ParseFields from
    // dividing by zero.
    default: return std::max<size_t>(1, SimpleTypeSize(t));
    }
}

namespace {

// Types with the same C++ storage share an accessor, as the three that hold a double do. Null
// where the type alone does not tell the element.
const TVectorAccess *SimpleVectorAccess(TPT t)
{
    switch (t) {
    case TPT::ptBoolean: return &VectorAccessOf<uint8_t>(); // std::vector<bool> is not an array
    case TPT::ptByte: return &VectorAccessOf<uint8_t>();
    case TPT::ptWord: return &VectorAccessOf<uint16_t>();
    case TPT::ptCardinal: return &VectorAccessOf<uint32_t>();
    case TPT::ptInteger: return &VectorAccessOf<int32_t>();
    case TPT::ptSingle: return &VectorAccessOf<float>();
    case TPT::ptCurrency: return &VectorAccessOf<TCurrency>();
    case TPT::ptDouble: case TPT::ptDateTime: case TPT::ptDateTimeMS: return &VectorAccessOf<double>();
    case TPT::ptInt64: case TPT::ptID: case TPT::ptTimeLog: return &VectorAccessOf<int64_t>();
    case TPT::ptQWord: return &VectorAccessOf<uint64_t>();
    case TPT::ptExtended: return &VectorAccessOf<long double>();
    case TPT::ptRawByteString: case TPT::ptRawJSON: case TPT::ptRawUTF8: case TPT::ptString:
        return &VectorAccessOf<std::string>();
    case TPT::ptQorUnicode: case TPT::ptWideString: return &VectorAccessOf<std::u16string>();
    case TPT::ptGUID: return &VectorAccessOf<TGUID>();
    case TPT::ptVariant: return &VectorAccessOf<TVariant>();
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Registry

struct TRegistry {
    // Recursive because RegisterJSONSerializerText holds it while the parser calls RecordSearch,
    // which locks again.
    std::recursive_mutex lock;
    std::map<std::string, std::unique_ptr<TRecordInfo>> described; // upper-case name
    // Layouts parsed from text, which RecordSearch prefers to those in described.
    std::map<std::string, std::unique_ptr<TRecordInfo>> texts;
    std::map<std::string, std::unique_ptr<TSimpleCustom>> simple;
};

TRegistry &Registry()
{
    // Created on first use, so static initialisers can register types in whatever order they run.
    static TRegistry *r = new TRegistry(); // lives until the process ends
    return *r;
}

// Takes no lock itself: RegisterJSONSerializerText and RecordSearch hold it around the call.
const TRecordInfo *FindDescribed(std::string_view name)
{
    auto &r = Registry();
    const auto it = r.described.find(UpperCaseAscii(name));
    return it == r.described.end() ? nullptr : it->second.get();
}

// ---------------------------------------------------------------------------------------------
// Text definitions

class TTextDefinitionParser {
public:
    TTextDefinitionParser(std::string_view typeName, std::string_view text)
        : typeName_(typeName), s_(text)
    {
    }

    // Declarations up to the closing text (0 = end, '}' ']' or 'e' for "end").
    void ParseFields(TRecordInfo &info, char close, const TRecordInfo *described)
    {
        // Fields are placed as a C++ compiler would place them, so the text must list them in
        // declaration order without leaving one out. described, when given, is matched by position
        // and not by name.
        size_t offset = 0;
        for (;;) {
            SkipBlanksAndComments();
            if (s_.empty()) {
                if (close)
                    Fail("%.Parse: missing field type");
                break;
            }
            if (close == '}' || close == ']') {
                if (s_.front() == close) {
                    s_.remove_prefix(1);
                    break;
                }
            } else if (close == 'e' && PeekKeyword("end")) {
                TakeWord();
                break;
            }
            // Several names may share one type, as in A, B: Integer; the colon is optional.
            std::vector<RawUTF8> names;
            for (;;) {
                SkipBlanksAndComments();
                names.push_back(ReadName());
                SkipBlanksAndComments();
                if (!s_.empty() && s_.front() == ',') {
                    s_.remove_prefix(1);
                    continue;
                }
                break;
            }
            if (!s_.empty() && s_.front() == ':')
                s_.remove_prefix(1);
            SkipBlanksAndComments();
            if (s_.empty() || s_.front() == ';')
                Fail("%.Parse: missing field type");
            TRecordField proto;
            std::unique_ptr<TRecordInfo> nested;
            // info.Fields.size() is the index the first of these names will get, so it picks the
            // matching entry of the description.
            const TRecordField *describedField =
                described && info.Fields.size() < described->Fields.size() ? &described->Fields[info.Fields.size()] : nullptr;
            ParseType(proto, nested, names.front(), describedField ? describedField->Record : nullptr);
            // Taken before the move empties nested; the object itself stays where it is, and the
            // names of this declaration share it while info owns it.
            const TRecordInfo *nestedPtr = nested.get();
            if (nested)
                info.Owned.push_back(std::move(nested));
            for (const RawUTF8 &n : names) {
                TRecordField f = proto;
                f.Name = n;
                if (nestedPtr)
                    f.Record = nestedPtr;
                size_t size, align;
                if (f.Type == TPT::ptRecord) {
                    size = f.Record->Size;
                    align = f.Record->Align;
                } else if (f.Type == TPT::ptCustom && f.Custom) {
                    // Enumerations and sets are integers of 1, 2, 4 or 8 bytes and align to their
                    // size; other customs are byte blocks without alignment.
                    size = f.Custom->DataSize;
                    align = (f.Custom->Kind == TSimpleCustom::skEnumeration || f.Custom->Kind == TSimpleCustom::skSet)
                                ? std::min<size_t>(size, 8)
                                : 1;
                } else {
                    size = SimpleTypeSize(f.Type);
                    align = SimpleTypeAlign(f.Type);
                }
                // Rounds up to a multiple of align: after one byte, a field with align 4 goes to
                // (1 + 3) / 4 * 4 = 4.
                offset = (offset + align - 1) / align * align;
                f.Offset = offset;
                if (f.Type == TPT::ptArray && f.ItemType == TPT::ptRecord) {
                    // the C++ vector's element type comes from the type's description
                    const TRecordField *df = described && info.Fields.size() < described->Fields.size()
                                                 ? &described->Fields[info.Fields.size()]
                                                 : nullptr;
                    // The borrowed accessor fits only when kind, offset and element size agree,
                    // hence the three tests. df is computed per name, because info.Fields grows in
                    // this loop.
                    if (!df || df->Type != TPT::ptArray || df->Offset != offset ||
                        df->Array->ElemSize != f.Record->Size)
                        Fail2("%.Parse: array of record % needs a described element type", n);
                    f.Array = df->Array;
                }
                offset += size;
                info.Align = std::max(info.Align, align);
                info.Fields.push_back(std::move(f));
            }
            SkipBlanksAndComments();
            // Semicolons are optional between declarations and may repeat.
            while (!s_.empty() && s_.front() == ';') {
                s_.remove_prefix(1);
                SkipBlanksAndComments();
            }
        }
        // Tail padding, as in a C++ struct: fields ending at 12 with alignment 8 give a size of
        // 16, the step between array items.
        info.Size = (offset + info.Align - 1) / info.Align * info.Align;
    }

private:
    [[noreturn]] void Fail(std::string_view format)
    {
        throw EQorException::CreateUTF8(format, "TJSONRecordTextDefinition");
    }
    [[noreturn]] void Fail2(std::string_view format, std::string_view arg)
    {
        throw EQorException::CreateUTF8(format, "TJSONRecordTextDefinition", arg);
    }

    void SkipBlanksAndComments()
    {
        for (;;) {
            SkipBlanks(s_);
            if (s_.starts_with("/*")) {
                // An unclosed comment swallows the rest of the text.
                const size_t e = s_.find("*/", 2);
                s_.remove_prefix(e == std::string_view::npos ? s_.size() : e + 2);
                continue;
            }
            break;
        }
    }
    static bool IdentChar(char c)
    {
        return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_' || (c >= '0' && c <= '9');
    }
    std::string_view TakeWord()
    {
        size_t n = 0;
        while (n < s_.size() && IdentChar(s_[n]))
            ++n;
        const std::string_view w = s_.substr(0, n);
        s_.remove_prefix(n);
        return w;
    }
    bool PeekKeyword(std::string_view kw) const
    {
        size_t n = 0;
        while (n < s_.size() && IdentChar(s_[n]))
            ++n;
        return n >= kw.size() && SameTextAscii(s_.substr(0, kw.size()), kw);
    }
    RawUTF8 ReadName()
    {
        // Quoting admits names with characters IdentChar refuses; there are no escapes inside.
        if (!s_.empty() && (s_.front() == '"' || s_.front() == '\'')) {
            const char q = s_.front();
            const size_t e = s_.find(q, 1);
            if (e == std::string_view::npos)
                Fail("%.Parse: missing field type");
            RawUTF8 n(s_.substr(1, e - 1));
            s_.remove_prefix(e + 1);
            return n;
        }
        const std::string_view w = TakeWord();
        if (w.empty())
            Fail("%.Parse: missing field type");
        return RawUTF8(w);
    }

    // A type name that is neither a keyword nor a registered name: maybe an array of one.
    bool ResolveNamed(std::string_view name, TRecordField &f)
    {
        // Built-in names come first, then registered simple types, then records, so a registered
        // name cannot replace a built-in scalar. array and record are left out because they need
        // syntax after them.
        const TPT simple = TypeNameToSimpleType(name);
        if (simple != TPT::ptCustom && simple != TPT::ptArray && simple != TPT::ptRecord) {
            f.Type = simple;
            return true;
        }
        auto &r = Registry();
        if (const auto it = r.simple.find(UpperCaseAscii(name)); it != r.simple.end()) {
            if (it->second->Kind == TSimpleCustom::skGUID) {
                f.Type = TPT::ptGUID;
            } else {
                f.Type = TPT::ptCustom;
                f.Custom = it->second.get();
            }
            return true;
        }
        // The record stays owned by the registry, unlike the nested ones kept in Owned.
        if (const TRecordInfo *rec = RecordSearch(name)) {
            f.Type = TPT::ptRecord;
            f.Record = rec;
            return true;
        }
        return false;
    }

    void ParseType(TRecordField &f, std::unique_ptr<TRecordInfo> &nested, const RawUTF8 &fieldName,
                   const TRecordInfo *describedNested)
    {
        const char c = s_.front();
        // A brace opens a nested record and a square bracket an array of records; the matching
        // closer tells the recursive ParseFields where to stop.
        if (c == '{' || c == '[') {
            s_.remove_prefix(1);
            nested = std::make_unique<TRecordInfo>();
            nested->Name = fieldName;
            ParseFields(*nested, c == '{' ? '}' : ']', describedNested);
            if (c == '{') {
                f.Type = TPT::ptRecord;
            } else {
                f.Type = TPT::ptArray;
                f.ItemType = TPT::ptRecord;
            }
            return;
        }
        if (PeekKeyword("record") && TakeWord().size() == 6) {
            nested = std::make_unique<TRecordInfo>();
            nested->Name = fieldName;
            ParseFields(*nested, 'e', describedNested);
            f.Type = TPT::ptRecord;
            return;
        }
        std::string_view word = TakeWord();
        if (word.empty())
            Fail("%.Parse: missing field type");
        if (SameTextAscii(word, "array")) {
            SkipBlanksAndComments();
            if (!PeekKeyword("of"))
                Fail("%.Parse: expected syntax is \"array of record\" or \"array of SimpleType\"");
            TakeWord();
            SkipBlanksAndComments();
            f.Type = TPT::ptArray;
            if (PeekKeyword("record")) {
                TakeWord();
                nested = std::make_unique<TRecordInfo>();
                nested->Name = fieldName;
                ParseFields(*nested, 'e', describedNested);
                f.ItemType = TPT::ptRecord;
                return;
            }
            const std::string_view item = TakeWord();
            TRecordField itemField;
            if (!ResolveNamed(item, itemField))
                throw EQorException::CreateUTF8("Unregistered ptCustom for %.AddItem(%: %)",
                                                "TJSONRecordTextDefinition", fieldName, item);
            SetArrayOf(f, itemField);
            return;
        }
        if (ResolveNamed(word, f))
            return;
        // Plural and DynArray names mean arrays: Integers and IntegerDynArray both give an array
        // of Integer. This is tried after the whole word failed, so a registered type whose name
        // ends in s keeps its meaning.
        RawUTF8 item;
        if (word.size() > 8 && word.ends_with("DynArray"))
            item = RawUTF8(word.substr(0, word.size() - 8));
        else if (word.size() > 1 && word.back() == 's')
            item = RawUTF8(word.substr(0, word.size() - 1));
        TRecordField itemField;
        if (!item.empty() && ResolveNamed(item, itemField)) {
            SetArrayOf(f, itemField);
            return;
        }
        throw EQorException::CreateUTF8("Unregistered ptCustom for %.AddItem(%: %)",
                                        "TJSONRecordTextDefinition", fieldName, word);
    }

    void SetArrayOf(TRecordField &f, const TRecordField &item)
    {
        f.Type = TPT::ptArray;
        f.ItemType = item.Type;
        f.Record = item.Record;
        // For records Array is left for ParseFields, which takes it from the described type.
        if (item.Type != TPT::ptRecord)
            f.Array = SimpleVectorAccess(item.Type);
    }

    std::string_view typeName_;
    std::string_view s_;
};

} // namespace

// Closer 0 means the fields run to the end of the text. described may be null, but a text with an
// array of records then fails.
std::unique_ptr<TRecordInfo> ParseRecordTextDefinition(std::string_view typeName, std::string_view text,
                                                      const TRecordInfo *described)
{
    auto info = std::make_unique<TRecordInfo>();
    info->Name = RawUTF8(typeName);
    TTextDefinitionParser(typeName, text).ParseFields(*info, 0, described);
    return info;
}

const TRecordInfo &RegisterRecordType(std::unique_ptr<TRecordInfo> info)
{
    auto &r = Registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    // The key is built while info still holds the object. Registering a name again destroys its
    // earlier TRecordInfo, so pointers and references to that one end there; adding other names
    // leaves them valid.
    auto &slot = r.described[UpperCaseAscii(info->Name)];
    slot = std::move(info);
    return *slot;
}

void RegisterJSONSerializerText(std::string_view typeName, std::string_view text)
{
    auto &r = Registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    const std::string key = UpperCaseAscii(typeName);
    if (text.empty()) {
        r.texts.erase(key);
        return;
    }
    // Looks at the C++ description and not at an earlier text, so a new text is measured against
    // the registered layout.
    const TRecordInfo *described = FindDescribed(typeName);
    if (!described)
        throw EQorException::CreateUTF8("%.Search(%) has no type name", "TJSONCustomParsers", typeName);
    auto info = ParseRecordTextDefinition(typeName, text, described);
    // Parsing and this test come before the store, so a failure keeps the previous text. Just the
    // total is compared here, so the kinds of the fields rest on the text.
    if (info->Size != described->Size)
        throw EQorException::CreateUTF8(
            "%.Create: % text definition is not accurate, or the type has not been defined as "
            "PACKED record: RTTI size is % bytes but text definition covers % bytes",
            "TJSONRecordTextDefinition", typeName, uint64_t(described->Size), uint64_t(info->Size));
    r.texts[key] = std::move(info);
}

void RegisterCustomJSONSerializerFromText(std::initializer_list<std::string_view> pairs)
{
    // An odd list is ignored as a whole. Pairs are registered in order, so a text may rely on an
    // earlier one.
    if (pairs.size() == 0 || pairs.size() % 2)
        return;
    for (auto it = pairs.begin(); it != pairs.end(); it += 2)
        RegisterJSONSerializerText(it[0], it[1]);
}

namespace {

void AddSimple(std::unique_ptr<TSimpleCustom> c)
{
    auto &r = Registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    // Copied because the error below needs the name after c has been handed over. Unlike records,
    // a simple name cannot be registered twice.
    const RawUTF8 name = c->Name;
    if (!r.simple.emplace(UpperCaseAscii(name), std::move(c)).second)
        throw EQorException::CreateUTF8("JSONSerializerFromTextSimpleTypeAdd(%) duplicated", name);
}

} // namespace

void JSONSerializerFromTextSimpleTypeAdd(std::string_view name, size_t dataSize, size_t fieldSize)
{
    // A field size of 0 means the whole item. Sizes 8 and 5 give skBinHex, 10 hexadecimal digits
    // of the first 5 bytes; sizes 16 and 0 give skFixed with 32 digits.
    if (fieldSize == 0)
        fieldSize = dataSize;
    else if (dataSize && fieldSize > dataSize)
        throw EQorException::CreateUTF8("JSONSerializerFromTextSimpleTypeAdd(%) fieldsize=%>%", name,
                                        uint64_t(fieldSize), uint64_t(dataSize));
    auto c = std::make_unique<TSimpleCustom>();
    c->Name = RawUTF8(name);
    c->DataSize = dataSize;
    c->FieldSize = fieldSize;
    if (SameTextAscii(name, "TGUID")) {
        c->Kind = TSimpleCustom::skGUID;
        c->DataSize = c->FieldSize = sizeof(TGUID);
    } else {
        // Tested after the TGUID case, which is registered with sizes 0 and 0 at start-up.
        if (dataSize == 0)
            throw EQorException::CreateUTF8("JSONSerializerFromTextSimpleTypeAdd(%) fieldsize=%>%", name,
                                            uint64_t(fieldSize), uint64_t(dataSize));
        c->Kind = fieldSize < dataSize ? TSimpleCustom::skBinHex : TSimpleCustom::skFixed;
    }
    AddSimple(std::move(c));
}

void JSONSerializerFromTextSimpleTypeAdd(std::string_view name, const TEnumType &type, bool isSet, size_t dataSize)
{
    // LoadBits and storeBits move the value through a 64-bit integer, which suits these four
    // widths.
    if (dataSize != 1 && dataSize != 2 && dataSize != 4 && dataSize != 8)
        throw EQorException::CreateUTF8("JSONSerializerFromTextSimpleTypeAdd(%) fieldsize=%>%", name,
                                        uint64_t(dataSize), uint64_t(8));
    auto c = std::make_unique<TSimpleCustom>();
    c->Name = RawUTF8(name.empty() ? type.Name : name);
    c->Kind = isSet ? TSimpleCustom::skSet : TSimpleCustom::skEnumeration;
    c->Enum = type;
    c->DataSize = c->FieldSize = dataSize;
    AddSimple(std::move(c));
}

const TRecordInfo *RecordSearch(std::string_view typeName)
{
    auto &r = Registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    const std::string key = UpperCaseAscii(typeName);
    // A text definition hides the C++ description until it is removed by an empty text. The result
    // belongs to the registry.
    if (const auto it = r.texts.find(key); it != r.texts.end())
        return it->second.get();
    return FindDescribed(typeName);
}

RawUTF8 ArrayItemTypeName(std::string_view name)
{
    // The same suffix rule as in ParseType: RawUTF8DynArray gives RawUTF8, and a name with neither
    // ending gives an empty result.
    if (name.size() > 8 && name.ends_with("DynArray"))
        return RawUTF8(name.substr(0, name.size() - 8));
    if (name.size() > 1 && name.back() == 's')
        return RawUTF8(name.substr(0, name.size() - 1));
    return {};
}

// ---------------------------------------------------------------------------------------------
// Binary form

namespace {

template <class X>
const X &At(const void *base, size_t offset)
{
    return *reinterpret_cast<const X *>(static_cast<const char *>(base) + offset);
}
template <class X>
X &AtMut(void *base, size_t offset)
{
    return *reinterpret_cast<X *>(static_cast<char *>(base) + offset);
}

void PutVar(RawByteString &out, uint32_t v)
{
    // 32 bits at 7 per byte need at most 5 bytes.
    uint8_t b[5];
    const uint8_t *e = ToVarUInt32(v, b);
    out.append(reinterpret_cast<const char *>(b), size_t(e - b));
}

bool IsManaged(TPT t)
{
    switch (t) {
    case TPT::ptRawByteString: case TPT::ptRawJSON: case TPT::ptRawUTF8: case TPT::ptString:
    case TPT::ptQorUnicode: case TPT::ptWideString: case TPT::ptVariant: case TPT::ptArray:
    case TPT::ptRecord:
        return true;
    default:
        return false;
    }
}

uint8_t TypeKindOf(TPT t)
{
    switch (t) {
    case TPT::ptRawByteString: case TPT::ptRawJSON: case TPT::ptRawUTF8: case TPT::ptString:
        return uint8_t(TTypeKind::tkLString);
    case TPT::ptQorUnicode: case TPT::ptWideString: return uint8_t(TTypeKind::tkWString);
    case TPT::ptVariant: return uint8_t(TTypeKind::tkVariant);
    case TPT::ptArray: return uint8_t(TTypeKind::tkDynArray);
    case TPT::ptRecord: return uint8_t(TTypeKind::tkRecord);
    default: return 0;
    }
}

void SaveValue(const void *p, TPT t, const TRecordField *f, RawByteString &out);

// Writes the layout of DynArraySaveTo: element size, kind, count, then hash and data. The items go
// to a buffer of their own since the hash stands before them.
void SaveArray(const void *vec, const TRecordField &f, RawByteString &out)
{
    const size_t n = f.Array->Count(vec);
    RawByteString data;
    for (size_t i = 0; i < n; ++i)
        SaveValue(f.Array->At(const_cast<void *>(vec), i), f.ItemType, &f, data);
    // Strings and variants are stored with the fixed sizes 4 and 16 and not the C++ sizeof, so
    // their header does not vary with the standard library.
    const uint32_t elemSize = f.ItemType == TPT::ptRecord ? uint32_t(f.Record->Size)
                              : IsManaged(f.ItemType)   ? (f.ItemType == TPT::ptVariant ? 16 : 4)
                                                        : uint32_t(SimpleTypeSize(f.ItemType));
    PutVar(out, elemSize);
    out += char(TypeKindOf(f.ItemType) == uint8_t(TTypeKind::tkRecord) && !f.Record ? 0 : TypeKindOf(f.ItemType));
    PutVar(out, uint32_t(n));
    // An empty array ends here without a hash, and LoadArray relies on that.
    if (n == 0)
        return;
    const uint32_t h = Hash32(data.data(), data.size());
    out.append(reinterpret_cast<const char *>(&h), 4);
    out += data;
}

// Writes no type tags for fields, so a reader needs the same field table; the cases here have
// their mirror in LoadValue and the two must change together.
void SaveValue(const void *p, TPT t, const TRecordField *f, RawByteString &out)
{
    switch (t) {
    case TPT::ptRawByteString: case TPT::ptRawJSON: case TPT::ptRawUTF8: case TPT::ptString: {
        const auto &s = *static_cast<const std::string *>(p);
        PutVar(out, uint32_t(s.size()));
        out += s;
        return;
    }
    case TPT::ptQorUnicode: case TPT::ptWideString: {
        const auto &s = *static_cast<const std::u16string *>(p);
        // The length counts bytes, and units go out low byte first: AB gives 4, then 41 00 42 00.
        PutVar(out, uint32_t(s.size() * 2));
        for (const char16_t c : s) {
            out += char(c & 0xFF);
            out += char(c >> 8);
        }
        return;
    }
    case TPT::ptVariant:
        VariantSave(*static_cast<const TVariant *>(p), out);
        return;
    case TPT::ptRecord:
        RecordSave(p, *f->Record, out);
        return;
    case TPT::ptArray:
        SaveArray(p, *f, out);
        return;
    case TPT::ptCustom:
        // Without a description nothing is written, and LoadValue reads nothing in turn.
        if (f && f->Custom)
            out.append(static_cast<const char *>(p), f->Custom->DataSize);
        return;
    default:
        out.append(static_cast<const char *>(p), SimpleTypeSize(t));
    }
}

class TReader {
public:
    explicit TReader(std::string_view d) : p_(reinterpret_cast<const uint8_t *>(d.data())), end_(p_ + d.size()) {}
    bool Var(uint32_t &v)
    {
        const uint8_t *n = FromVarUInt32(p_, end_, v);
        if (!n)
            return false;
        p_ = n;
        return true;
    }
    bool Bytes(void *dest, size_t n)
    {
        // Comparing lengths, not p_ + n with end_, holds for an n as large as a corrupt count can
        // make it. A refused read leaves p_ where it was.
        if (size_t(end_ - p_) < n)
            return false;
        if (n)
            std::memcpy(dest, p_, n);
        p_ += n;
        return true;
    }
    bool View(std::string_view &v, size_t n)
    {
        if (size_t(end_ - p_) < n)
            return false;
        // Points into the input, so callers copy what they keep.
        v = {reinterpret_cast<const char *>(p_), n};
        p_ += n;
        return true;
    }
    size_t Left() const { return size_t(end_ - p_); }
    const uint8_t *Pos() const { return p_; }

private:
    // Declared before end_, whose initialiser reads it.
    const uint8_t *p_;
    const uint8_t *end_;
};

bool LoadValue(void *p, TPT t, const TRecordField *f, TReader &r, int depth);

bool LoadRecord(void *rec, const TRecordInfo &info, TReader &r, int depth)
{
    // LoadValue raises depth for nested records and LoadArray for items, so this one test bounds
    // the recursion on both paths.
    if (depth > kJSONMaxDepth)
        return false;
    for (const TRecordField &f : info.Fields)
        if (!LoadValue(static_cast<char *>(rec) + f.Offset, f.Type, &f, r, depth))
            return false;
    return true;
}

bool VariantLoad(TVariant &v, TReader &r, int depth)
{
    uint16_t vt;
    if (!r.Bytes(&vt, 2))
        return false;
    // The argument serves to choose the type: its size sets how many bytes are read, and
    // TVariant(x) derives the variant's type from it.
    auto raw = [&](auto x) {
        if (!r.Bytes(&x, sizeof x))
            return false;
        v = TVariant(x);
        return true;
    };
    switch (vt) {
    case varEmpty: v = TVariant(); return true;
    case varNull: v = TVariant::Null(); return true;
    case varSmallint: return raw(int16_t());
    case varInteger: return raw(int32_t());
    case varSingle: return raw(float());
    case varDouble: return raw(double());
    case varCurrency: { int64_t x; if (!r.Bytes(&x, 8)) return false; v = TVariant(TCurrency{x}); return true; }
    case varDate: { double x; if (!r.Bytes(&x, 8)) return false; v = TVariant(TVarDate{x}); return true; }
    // The stored boolean is 16 bits wide, and a nonzero value means true.
    case varBoolean: { uint16_t x; if (!r.Bytes(&x, 2)) return false; v = TVariant(x != 0); return true; }
    case varShortInt: return raw(int8_t());
    case varByte: return raw(uint8_t());
    case varWord: return raw(uint16_t());
    case varLongWord: return raw(uint32_t());
    case varInt64: return raw(int64_t());
    case varWord64: return raw(uint64_t());
    default: break;
    }
    // The other codes carry a byte length and that many bytes: varString as they stand, varOleStr
    // as 16-bit units, and the rest as JSON text.
    uint32_t len;
    std::string_view bytes;
    if (!r.Var(len) || !r.View(bytes, len))
        return false;
    if (vt == varString) {
        v = TVariant(RawByteString(bytes));
        return true;
    }
    if (vt == varOleStr) {
        if (len % 2)
            return false;
        // Copied with memcpy since the bytes may sit at an odd address in the input.
        std::u16string w(len / 2, u'\0');
        std::memcpy(w.data(), bytes.data(), len);
        v = TVariant(std::move(w));
        return true;
    }
    (void)depth;
    return JSONToVariant(bytes, v);
}

bool LoadArray(void *vec, const TRecordField &f, TReader &r, int depth)
{
    // elemSize and kind are read to step past them; the layout comes from f.
    uint32_t elemSize, count;
    uint8_t kind;
    if (!r.Var(elemSize) || !r.Bytes(&kind, 1) || !r.Var(count))
        return false;
    if (count == 0) {
        f.Array->Resize(vec, 0);
        return true;
    }
    uint32_t h;
    if (!r.Bytes(&h, 4))
        return false;
    // every item takes at least one byte: refuse counts the data cannot hold
    if (count > r.Left())
        return false;
    // Marks where the hashed data begins. The hash can be tested only after the items show where
    // it ends, so the vector is already filled when a mismatch returns false.
    const uint8_t *start = r.Pos();
    f.Array->Resize(vec, count);
    for (uint32_t i = 0; i < count; ++i)
        if (!LoadValue(f.Array->At(vec, i), f.ItemType, &f, r, depth + 1))
            return false;
    return Hash32(start, size_t(r.Pos() - start)) == h;
}

bool LoadValue(void *p, TPT t, const TRecordField *f, TReader &r, int depth)
{
    switch (t) {
    case TPT::ptRawByteString: case TPT::ptRawJSON: case TPT::ptRawUTF8: case TPT::ptString: {
        uint32_t n;
        std::string_view v;
        if (!r.Var(n) || !r.View(v, n))
            return false;
        static_cast<std::string *>(p)->assign(v);
        return true;
    }
    case TPT::ptQorUnicode: case TPT::ptWideString: {
        uint32_t n;
        std::string_view v;
        // Half a 16-bit unit is refused before the bytes are taken.
        if (!r.Var(n) || n % 2 || !r.View(v, n))
            return false;
        auto &w = *static_cast<std::u16string *>(p);
        w.assign(n / 2, u'\0');
        std::memcpy(w.data(), v.data(), n);
        return true;
    }
    case TPT::ptVariant:
        return VariantLoad(*static_cast<TVariant *>(p), r, depth);
    case TPT::ptRecord:
        return LoadRecord(p, *f->Record, r, depth + 1);
    case TPT::ptArray:
        return LoadArray(p, *f, r, depth);
    case TPT::ptCustom:
        return !f || !f->Custom || r.Bytes(p, f->Custom->DataSize);
    // Converted rather than copied, because a bool holding a value other than 0 or 1 is undefined
    // in C++.
    case TPT::ptBoolean: {
        uint8_t b;
        if (!r.Bytes(&b, 1))
            return false;
        *static_cast<bool *>(p) = b != 0;
        return true;
    }
    default:
        return r.Bytes(p, SimpleTypeSize(t));
    }
}

} // namespace

// No header, and padding between fields is not written. record must have the layout info
// describes.
void RecordSave(const void *record, const TRecordInfo &info, RawByteString &out)
{
    for (const TRecordField &f : info.Fields)
        SaveValue(static_cast<const char *>(record) + f.Offset, f.Type, &f, out);
}

bool RecordLoad(void *record, const TRecordInfo &info, std::string_view data, size_t *consumed)
{
    // Data may continue after the record, and consumed tells where. It is set on failure too, when
    // the fields read so far have already been stored.
    TReader r(data);
    const bool ok = LoadRecord(record, info, r, 0);
    if (consumed)
        *consumed = data.size() - r.Left();
    return ok;
}

// ---------------------------------------------------------------------------------------------
// JSON form

namespace {

// Decides what jroIgnoreDefault leaves out. Arrays, records and customs are written even when
// empty. Numbers are tested by their bytes, so a floating-point minus zero counts as a value.
bool IsDefault(const void *p, TPT t)
{
    switch (t) {
    case TPT::ptRawByteString: case TPT::ptRawJSON: case TPT::ptRawUTF8: case TPT::ptString:
        return static_cast<const std::string *>(p)->empty();
    case TPT::ptQorUnicode: case TPT::ptWideString: return static_cast<const std::u16string *>(p)->empty();
    case TPT::ptVariant: return static_cast<const TVariant *>(p)->IsEmptyOrNull();
    case TPT::ptArray: case TPT::ptRecord: return false;
    case TPT::ptCustom: return false;
    case TPT::ptBoolean: return !*static_cast<const bool *>(p);
    default: return IsZeroBuffer(p, SimpleTypeSize(t));
    }
}

void WriteValue(const void *p, TPT t, const TRecordField *f, TTextWriter &w, uint8_t options);

uint64_t LoadBits(const void *p, size_t size)
{
    // Starts from zero so the bytes above size stay clear; on a little-endian machine 2 stored
    // bytes 05 01 give 0x0105.
    uint64_t v = 0;
    std::memcpy(&v, p, std::min<size_t>(size, 8));
    return v;
}

void WriteCustom(const void *p, const TSimpleCustom &c, TTextWriter &w)
{
    switch (c.Kind) {
    case TSimpleCustom::skEnumeration:
        w.AddTypedJSON(c.Enum, int(LoadBits(p, c.DataSize)));
        break;
    case TSimpleCustom::skSet:
        w.AddTypedJSONSet(c.Enum, LoadBits(p, c.DataSize));
        break;
    case TSimpleCustom::skGUID:
        w.Add('"');
        w.Add(*static_cast<const TGUID *>(p));
        w.Add('"');
        break;
    case TSimpleCustom::skFixed:
        w.Add('"');
        w.AddBinToHex(p, c.DataSize);
        w.Add('"');
        break;
    case TSimpleCustom::skBinHex:
        // Zero in up to 8 bytes is written as an empty string, which ReadCustom turns back into
        // zero.
        if (c.FieldSize <= 8 && IsZeroBuffer(p, c.FieldSize))
            w.AddNoJSONEscape("\"\"", 2);
        else
            w.AddBinToHexDisplayLower(p, c.FieldSize, true);
        break;
    }
}

bool ReadCustom(void *p, const TSimpleCustom &c, const TVariant &v)
{
    int64_t n = 0;
    // Null is excluded so that it is not taken for the number 0.
    const bool isInt = VariantToInt64(v, n) && !v.IsEmptyOrNull();
    RawUTF8 text;
    const bool isString = VariantToUtf8IsString(v, text);
    auto storeBits = [&](uint64_t bits) { std::memcpy(p, &bits, std::min<size_t>(c.DataSize, 8)); };
    switch (c.Kind) {
    case TSimpleCustom::skEnumeration: {
        int value = isInt ? int(n) : GetEnumNameValue(c.Enum, text, true);
        // Tested before storeBits, so a bad value leaves the field as it was.
        if (value < 0 || value > c.Enum.Max())
            return false;
        storeBits(uint64_t(value));
        return true;
    }
    case TSimpleCustom::skSet: {
        // A set is read from its bit mask as a number or from an array of names, where a star
        // means all values and unknown names are passed over.
        if (isInt) {
            storeBits(uint64_t(n));
            return true;
        }
        const TDocVariantData *d = DocVariantData(v);
        if (!d || !d->IsArray())
            return false;
        uint64_t bits = 0;
        // With 5 names the star gives (1 << 5) - 1 = 31; 64 needs its own case because shifting a
        // 64-bit value by 64 is undefined.
        const int count = int(c.Enum.Names.size());
        for (int i = 0; i < d->Count(); ++i) {
            const RawUTF8 name = VariantToUtf8(d->Values(i));
            if (name == "*")
                bits = count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
            else if (const int e = GetEnumNameValue(c.Enum, name, true); e >= 0 && e < 64)
                bits |= uint64_t(1) << e;
        }
        storeBits(bits);
        return true;
    }
    case TSimpleCustom::skGUID:
        return isString && CharsToGuid(text, *static_cast<TGUID *>(p));
    case TSimpleCustom::skFixed:
        return isString && text.size() == 2 * c.DataSize && HexToBin(text, p, c.DataSize);
    case TSimpleCustom::skBinHex:
        // Clears the whole item, since the branches below fill FieldSize bytes and the rest must
        // not keep old data.
        std::memset(p, 0, c.DataSize);
        if (isInt && c.FieldSize <= 8) {
            std::memcpy(p, &n, c.FieldSize);
            return true;
        }
        if (isString && text.empty() && c.FieldSize <= 8)
            return true;
        return isString && text.size() == 2 * c.FieldSize && HexDisplayToBin(text, p, c.FieldSize);
    }
    return false;
}

void WriteRecord(const void *rec, const TRecordInfo &info, TTextWriter &w, uint8_t options)
{
    const bool human = options & jroHumanReadable;
    w.Add('{');
    // Raised before the first field and lowered before the closing brace, so the closing brace
    // stands one level out from the fields.
    w.SetIndentLevel(w.IndentLevel() + 1);
    for (const TRecordField &f : info.Fields) {
        const void *p = static_cast<const char *>(rec) + f.Offset;
        if ((options & jroIgnoreDefault) && IsDefault(p, f.Type))
            continue;
        if (human)
            w.AddCRAndIndent();
        w.AddFieldName(f.Name);
        if (human)
            w.Add(' ');
        WriteValue(p, f.Type, &f, w, options);
        // With jroIgnoreDefault the last written field is not known in advance, so a comma follows
        // each one and CancelLastComma drops the extra.
        w.Add(',');
    }
    w.CancelLastComma();
    w.SetIndentLevel(w.IndentLevel() - 1);
    if (human)
        w.AddCRAndIndent();
    w.Add('}');
}

void WriteValue(const void *p, TPT t, const TRecordField *f, TTextWriter &w, uint8_t options)
{
    switch (t) {
    case TPT::ptBoolean: w.Add(*static_cast<const bool *>(p)); break;
    case TPT::ptByte: w.AddU(*static_cast<const uint8_t *>(p)); break;
    case TPT::ptWord: w.AddU(*static_cast<const uint16_t *>(p)); break;
    case TPT::ptCardinal: w.AddU(*static_cast<const uint32_t *>(p)); break;
    case TPT::ptInteger: w.Add(*static_cast<const int32_t *>(p)); break;
    case TPT::ptInt64: case TPT::ptID: case TPT::ptTimeLog: w.Add(*static_cast<const int64_t *>(p)); break;
    case TPT::ptQWord: w.AddQWord(*static_cast<const uint64_t *>(p)); break;
    case TPT::ptCurrency: w.AddCurr64(static_cast<const TCurrency *>(p)->value); break;
    case TPT::ptDouble: w.AddDouble(*static_cast<const double *>(p)); break;
    case TPT::ptSingle: w.AddSingle(*static_cast<const float *>(p)); break;
    // Goes through double, so digits beyond its precision are lost.
    case TPT::ptExtended: w.AddDouble(double(*static_cast<const long double *>(p))); break;
    case TPT::ptRawByteString: {
        const auto &s = *static_cast<const std::string *>(p);
        w.WrBase64(s.data(), s.size(), true);
        break;
    }
    // Inserted without quotes or escapes: the member must already hold valid JSON.
    case TPT::ptRawJSON: w.AddRawJSON(*static_cast<const std::string *>(p)); break;
    case TPT::ptRawUTF8:
        w.Add('"');
        w.AddJSONEscape(*static_cast<const std::string *>(p));
        w.Add('"');
        break;
    case TPT::ptString:
        w.Add('"');
        w.AddAnsiString(*static_cast<const std::string *>(p), TTextWriterKind::twJSONEscape);
        w.Add('"');
        break;
    case TPT::ptQorUnicode: case TPT::ptWideString:
        w.Add('"');
        w.AddJSONEscapeW(*static_cast<const std::u16string *>(p));
        w.Add('"');
        break;
    case TPT::ptDateTime: case TPT::ptDateTimeMS: {
        const double d = *static_cast<const double *>(p);
        w.Add('"');
        w.AddDateTime(d, 'T', 0, t == TPT::ptDateTimeMS);
        w.Add('"');
        break;
    }
    case TPT::ptGUID:
        w.Add('"');
        w.Add(*static_cast<const TGUID *>(p));
        w.Add('"');
        break;
    case TPT::ptVariant: w.AddVariant(*static_cast<const TVariant *>(p)); break;
    case TPT::ptRecord: WriteRecord(p, *f->Record, w, options); break;
    case TPT::ptArray: {
        const size_t n = f->Array->Count(p);
        w.Add('[');
        for (size_t i = 0; i < n; ++i) {
            if (options & jroHumanReadable)
                w.AddCRAndIndent();
            // f describes the array, and passing it on gives a record item its Record table.
            WriteValue(f->Array->At(const_cast<void *>(p), i), f->ItemType, f, w, options);
            w.Add(',');
        }
        w.CancelLastComma();
        w.Add(']');
        break;
    }
    case TPT::ptCustom:
        if (f && f->Custom)
            WriteCustom(p, *f->Custom, w);
        else
            w.AddNoJSONEscape("null", 4);
        break;
    }
}

bool ReadValue(void *p, TPT t, const TRecordField *f, const TVariant &v, uint8_t options, int depth);

bool ReadRecord(void *rec, const TRecordInfo &info, const TVariant &v, uint8_t options, int depth)
{
    // Null counts as success and leaves the record as it is.
    if (v.IsEmptyOrNull())
        return true;
    const TDocBox *box = v.As<TDocBox>();
    if (!box || !(*box)->IsObject() || depth > kJSONMaxDepth)
        return false;
    const TDocVariantData &d = **box;
    // Runs over the names in the JSON, so fields that it does not mention keep their present
    // values. Names match without regard to case.
    for (int i = 0; i < d.Count(); ++i) {
        const TRecordField *field = nullptr;
        for (const TRecordField &f : info.Fields)
            if (SameTextAscii(f.Name, d.Names(i))) {
                field = &f;
                break;
            }
        if (!field) {
            // An unknown name stops the load, with the fields before it already stored, unless the
            // option allows it.
            if (!(options & jroIgnoreUnknownFields))
                return false;
            continue;
        }
        if (!ReadValue(static_cast<char *>(rec) + field->Offset, field->Type, field, d.Values(i), options, depth))
            return false;
    }
    return true;
}

bool ReadValue(void *p, TPT t, const TRecordField *f, const TVariant &v, uint8_t options, int depth)
{
    int64_t i64 = 0;
    const bool isInt = VariantToInt64(v, i64);
    RawUTF8 text;
    const bool isString = VariantToUtf8IsString(v, text);
    auto number = [&]() -> double {
        if (isInt)
            return double(i64);
        int err;
        return TextToFloat(text, err);
    };
    switch (t) {
    // A boolean or a nonzero integer can give true; other values give false, and the load goes on.
    case TPT::ptBoolean:
        if (const bool *b = v.As<bool>())
            *static_cast<bool *>(p) = *b;
        else
            *static_cast<bool *>(p) = isInt && i64 != 0;
        return true;
    // Integers are cut to the width of the field: 300 in a byte becomes 44 and still returns true.
    // A value that is not an integer returns false after the field was written.
    case TPT::ptByte: *static_cast<uint8_t *>(p) = uint8_t(i64); return isInt;
    case TPT::ptWord: *static_cast<uint16_t *>(p) = uint16_t(i64); return isInt;
    case TPT::ptCardinal: *static_cast<uint32_t *>(p) = uint32_t(i64); return isInt;
    case TPT::ptInteger: *static_cast<int32_t *>(p) = int32_t(i64); return isInt;
    case TPT::ptInt64: case TPT::ptID: case TPT::ptTimeLog: *static_cast<int64_t *>(p) = i64; return isInt;
    case TPT::ptQWord:
        // Taken directly because values above the int64 range have no place in i64.
        if (const uint64_t *u = v.As<uint64_t>())
            *static_cast<uint64_t *>(p) = *u;
        else
            *static_cast<uint64_t *>(p) = isInt ? uint64_t(i64) : TextToUInt64(text);
        return true;
    case TPT::ptCurrency:
        // Converted from text and not through number(), which avoids binary rounding of decimal
        // fractions.
        static_cast<TCurrency *>(p)->value = TextToCurrency(text);
        return true;
    case TPT::ptDouble: *static_cast<double *>(p) = number(); return true;
    case TPT::ptSingle: *static_cast<float *>(p) = float(number()); return true;
    case TPT::ptExtended: *static_cast<long double *>(p) = number(); return true;
    case TPT::ptDateTime: case TPT::ptDateTimeMS:
        *static_cast<double *>(p) = isString ? Iso8601ToDateTime(text) : number();
        return true;
    case TPT::ptRawByteString: {
        auto &s = *static_cast<std::string *>(p);
        // Null gives an empty string; another value has to decode, or the load fails with the
        // field already cleared.
        s.clear();
        return v.IsEmptyOrNull() || Base64MagicToBin(text, s);
    }
    // The value is written out again as JSON, so its spacing may differ from the input.
    case TPT::ptRawJSON: *static_cast<std::string *>(p) = v.IsEmptyOrNull() ? RawUTF8() : VariantSaveJSON(v); return true;
    case TPT::ptRawUTF8: *static_cast<std::string *>(p) = v.IsEmptyOrNull() ? RawUTF8() : text; return true;
    case TPT::ptString: *static_cast<std::string *>(p) = Utf8ToString(text); return true;
    case TPT::ptQorUnicode: case TPT::ptWideString: *static_cast<std::u16string *>(p) = Utf8ToWideString(text); return true;
    case TPT::ptGUID: return CharsToGuid(text, *static_cast<TGUID *>(p));
    case TPT::ptVariant: *static_cast<TVariant *>(p) = v; return true;
    case TPT::ptRecord: return ReadRecord(p, *f->Record, v, options, depth + 1);
    case TPT::ptArray: {
        if (v.IsEmptyOrNull()) {
            // Unlike a record, an array is emptied by null.
            f->Array->Resize(p, 0);
            return true;
        }
        const TDocBox *box = v.As<TDocBox>();
        if (!box || !(*box)->IsArray())
            return false;
        const TDocVariantData &d = **box;
        f->Array->Resize(p, size_t(d.Count()));
        // Items are read in place after the resize, so a failure leaves the array at its new
        // length.
        for (int i = 0; i < d.Count(); ++i)
            if (!ReadValue(f->Array->At(p, size_t(i)), f->ItemType, f, d.Values(i), options, depth + 1))
                return false;
        return true;
    }
    case TPT::ptCustom: return !f || !f->Custom || ReadCustom(p, *f->Custom, v);
    }
    return false;
}

} // namespace

void RecordSaveJSON(const void *record, const TRecordInfo &info, TTextWriter &writer, uint8_t options)
{
    if (!record) {
        writer.AddNoJSONEscape("null", 4);
        return;
    }
    WriteRecord(record, info, writer, options);
}

RawUTF8 RecordSaveJSON(const void *record, const TRecordInfo &info, uint8_t options)
{
    // Declared before the writer that points to it, so it outlives the writer.
    TRawByteStringStream stream;
    TTextWriter w(&stream, 4096);
    RecordSaveJSON(record, info, w, options);
    return w.Text();
}

void AddRecordJSON(TTextWriter &writer, const void *record, std::string_view typeName)
{
    const TRecordInfo *info = RecordSearch(typeName);
    // A null keeps the surrounding JSON valid when the type is unknown or there is no record.
    if (!info || !record) {
        writer.AddNoJSONEscape("null", 4);
        return;
    }
    WriteRecord(record, *info, writer, 0);
}

void AddRecordArrayJSON(TTextWriter &writer, const void *items, size_t count, size_t itemSize,
                        std::string_view itemTypeName)
{
    const TRecordInfo *info = RecordSearch(itemTypeName);
    // The items are walked in steps of itemSize, so it has to equal the described size.
    if (!info || info->Size != itemSize) {
        writer.AddNoJSONEscape("null", 4);
        return;
    }
    writer.Add('[');
    for (size_t i = 0; i < count; ++i) {
        WriteRecord(static_cast<const char *>(items) + i * itemSize, *info, writer, 0);
        writer.Add(',');
    }
    writer.CancelLastComma();
    writer.Add(']');
}

bool RecordLoadJSON(void *record, const TRecordInfo &info, std::string_view json, uint8_t options)
{
    TVariant v;
    // Bad syntax is found before record is touched; a mismatch found later by ReadRecord can leave
    // it partly filled.
    if (!JSONToVariant(json, v))
        return false;
    return ReadRecord(record, info, v, options, 0);
}

void RegisterStartupSerializers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        JSONSerializerFromTextSimpleTypeAdd("TGUID", 0, 0);
        RegisterRecordType(TRecordDescriber<TFindFiles>("TFindFiles")
                               .Field("Name", &TFindFiles::Name)
                               .Field("Attr", &TFindFiles::Attr)
                               .Field("Size", &TFindFiles::Size)
                               .Field("Timestamp", &TFindFiles::Timestamp)
                               .As(TPT::ptDateTime)
                               .Take());
        // Has to follow RegisterRecordType: the text is refused without a description of
        // TFindFiles, and its computed size is checked against that one.
        RegisterJSONSerializerText("TFindFiles", "Name:string Attr:Integer Size:Int64 Timestamp:TDateTime");
    });
}

} // namespace qor

namespace qor {
namespace {
// Library start-up: the simple and record types of the serializer registry.
[[maybe_unused]] const bool kStartupRegistered = (RegisterStartupSerializers(), true);
} // namespace
} // namespace qor

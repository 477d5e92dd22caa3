/*
 * Holds JSON objects and arrays as documents inside a variant, reads and writes their members by
 * name or index, and converts them to and from JSON text. A document keeps its values in one list
 * and, for an object, its names in a parallel one, with count_ telling how many slots are in use.
 * The first addition or the parser sets its kind, and Clear takes it away again. Parsing builds
 * nested documents through the same Add and AddItem that other callers use, while equality, the
 * cast to text and ordering all rest on the JSON that ToJSON writes.
 */
#include "pdf/QorCommonsDocVariant.h"

#include "pdf/QorCommonsJson.h"
#include "pdf/QorCommonsSort.h"
#include "pdf/QorCommonsTextWriter.h"

#include <cstring>

namespace qor {

// ---------------------------------------------------------------------------------------------
// TDocBox

TDocBox::TDocBox() : d_(std::make_unique<TDocVariantData>()) {}
// The box takes ownership of d, which must not be null because copying and comparing dereference
// it unchecked.
TDocBox::TDocBox(std::unique_ptr<TDocVariantData> d) : d_(std::move(d)) {}
// Copies the whole document, so two boxes do not share one and a member set through the copy
// leaves the source as it was.
TDocBox::TDocBox(const TDocBox &o) : d_(std::make_unique<TDocVariantData>(*o.d_)) {}
// A moved-from box holds no document, so it may only be destroyed or assigned to.
TDocBox::TDocBox(TDocBox &&) noexcept = default;
TDocBox &TDocBox::operator=(const TDocBox &o)
{
    // The test merely saves a copy: the new document is built before the old one is released.
    if (this != &o)
        d_ = std::make_unique<TDocVariantData>(*o.d_);
    return *this;
}
TDocBox &TDocBox::operator=(TDocBox &&) noexcept = default;
TDocBox::~TDocBox() = default;
// Compares JSON texts, so member order counts: {"a":1,"b":2} and {"b":2,"a":1} are unequal.
bool TDocBox::operator==(const TDocBox &o) const { return d_->ToJSON() == o.d_->ToJSON(); }

// ---------------------------------------------------------------------------------------------

namespace {

TRawUTF8Interning &DocInterning()
{
    // One pool serves all documents. As no destructor runs for it, a document in a static object
    // can still intern while the program shuts down.
    static TRawUTF8Interning *pool = new TRawUTF8Interning(4); // lives until the process ends
    return *pool;
}

} // namespace

bool TDocVariantData::SameName(std::string_view a, std::string_view b) const
{
    return (Options & dvoNameCaseSensitive) ? a == b : SameTextAscii(a, b);
}

void TDocVariantData::Grow()
{
    // values_.size() is the number of slots and count_ the number in use, so slots from count_ on
    // are spare and must not be read as members.
    if (size_t(count_) < values_.size())
        return;
    values_.resize(NextGrow(values_.size()));
    if (IsObject())
        names_.resize(values_.size());
}

// Does not look for the name first: adding "a" twice gives two members, of which NameIndex finds
// the first. IntSet is the call that replaces.
int TDocVariantData::Add(std::string_view name, TVariant value)
{
    if (IsArray())
        throw EDocVariant(FormatUTF8("Add: Unexpected [%] object property in an array", name));
    // Set before Grow, which sizes names_ only when the document is already an object.
    Options |= dvoIsObject;
    Grow();
    if (names_.size() < values_.size())
        names_.resize(values_.size());
    names_[size_t(count_)] = (Options & dvoInternNames) ? RawUTF8(DocInterning().Unique(name)) : RawUTF8(name);
    if (Options & dvoInternValues)
        DocInterning().UniqueVariant(value);
    values_[size_t(count_)] = std::move(value);
    return count_++;
}

int TDocVariantData::AddItem(TVariant value)
{
    if (IsObject())
        throw EDocVariant("Add: Unexpected array item in an object");
    Options |= dvoIsArray;
    Grow();
    if (Options & dvoInternValues)
        DocInterning().UniqueVariant(value);
    values_[size_t(count_)] = std::move(value);
    return count_++;
}

RawUTF8 TDocVariantData::Names(int index) const
{
    // An array has no names, so here any index into one counts as out of range.
    if (index < 0 || index >= count_ || !IsObject()) {
        if (Options & dvoReturnNullForUnknownProperty)
            return {};
        throw EDocVariant(FormatUTF8("Out of range Names[%] (count=%)", index, count_));
    }
    return names_[size_t(index)];
}

const TVariant &TDocVariantData::Values(int index) const
{
    if (index < 0 || index >= count_) {
        // Static because a reference is returned, and the null value must outlive the call.
        static const TVariant null = TVariant::Null();
        if (Options & dvoReturnNullForUnknownProperty)
            return null;
        throw EDocVariant(FormatUTF8("Out of range Values[%] (count=%)", index, count_));
    }
    return values_[size_t(index)];
}

// The reference holds only until the list changes, since a later Add may resize values_ and move
// its elements.
TVariant &TDocVariantData::Values(int index)
{
    if (index < 0 || index >= count_)
        throw EDocVariant(FormatUTF8("Out of range Values[%] (count=%)", index, count_));
    return values_[size_t(index)];
}

// Searches from the front in linear time, so the first of several equal names wins. Arrays and
// undefined documents give -1, which DeleteIndex rejects and IntSet takes as a new member.
int TDocVariantData::NameIndex(std::string_view name) const
{
    if (!IsObject())
        return -1;
    for (int i = 0; i < count_; ++i)
        if (SameName(names_[size_t(i)], name))
            return i;
    return -1;
}

TVariant TDocVariantData::IntGet(std::string_view name) const
{
    // The shortest pseudo-property is an underscore and four letters, hence the 5. Only the
    // beginning is matched, so "_Count" and "_Counter" both return the count, and a real member
    // with such a name is reached through NameIndex and Values instead.
    if (name.size() >= 5 && name[0] == '_') {
        const std::string_view rest = name.substr(1);
        const auto starts = [&](std::string_view kw) {
            return rest.size() >= kw.size() && SameTextAscii(rest.substr(0, kw.size()), kw);
        };
        if (starts("COUNT"))
            return TVariant(int32_t(count_));
        if (starts("KIND"))
            return TVariant(int32_t(Kind()));
        if (starts("JSON"))
            return TVariant(RawByteString(ToJSON()));
    }
    const int i = NameIndex(name);
    if (i >= 0)
        return values_[size_t(i)];
    if (Options & dvoReturnNullForUnknownProperty)
        return TVariant::Null();
    throw EDocVariant(FormatUTF8("[%] property not found", name));
}

void TDocVariantData::IntSet(std::string_view name, TVariant value)
{
    // the platform's property setter: wide text becomes UTF-8 text, references are resolved
    if (const auto *w = value.As<std::u16string>())
        value = TVariant(RawUnicodeToUtf8(*w, ccfReplacementCharacterForUnmatchedSurrogate));
    TVariant plain;
    // The document stores the value itself, not a reference to a variable that could change or
    // disappear later.
    if (VariantUnRef(value, plain))
        value = std::move(plain);
    // Only an array treats "_" as append; in an object it is an ordinary member name. Any other
    // name given to an array ends in Add, which raises.
    if (IsArray() && name == "_") {
        AddItem(std::move(value));
        return;
    }
    // Needed for the replacing branch below; Add does its own interning for new members.
    if (Options & dvoInternValues)
        DocInterning().UniqueVariant(value);
    const int i = NameIndex(name);
    if (i >= 0)
        values_[size_t(i)] = std::move(value);
    else
        Add(name, std::move(value));
}

// Removes one slot and appends an empty one, so the lists keep their length and only count_ drops.
// With 4 slots and 3 members, deleting index 0 leaves 4 slots and 2 members. Deleting the last
// member keeps the kind, unlike Clear.
bool TDocVariantData::DeleteIndex(int index)
{
    if (index < 0 || index >= count_)
        return false;
    values_.erase(values_.begin() + index);
    values_.emplace_back();
    if (IsObject()) {
        // names_ must shift together with values_, as the same index addresses both.
        names_.erase(names_.begin() + index);
        names_.emplace_back();
    }
    --count_;
    return true;
}

bool TDocVariantData::Delete(std::string_view name) { return DeleteIndex(NameIndex(name)); }

void TDocVariantData::Clear()
{
    names_.clear();
    values_.clear();
    count_ = 0;
    // Only the kind bits go; case, interning and number options remain for the next content.
    Options &= uint16_t(~(dvoIsArray | dvoIsObject));
}

TVariant TDocVariantData::ItemAt(int index) const
{
    if (!IsArray() || index < 0 || index >= count_)
        return TVariant();
    return values_[size_t(index)];
}

// A method is chosen by its name and argument count together, so a known name with the wrong
// number of arguments falls through to the same exception as an unknown one.
TVariant TDocVariantData::Invoke(std::string_view method, std::span<const TVariant> args)
{
    const auto is = [&](std::string_view m) { return SameTextAscii(method, m); };
    const auto text = [&](size_t i) { return VariantToUtf8(args[i]); };
    if (is("Add")) {
        if (args.size() == 1)
            return TVariant(int32_t(AddItem(args[0])));
        if (args.size() == 2)
            return TVariant(int32_t(Add(text(0), args[1])));
    } else if (is("Delete") && args.size() == 1) {
        return TVariant(Delete(text(0)));
    } else if (is("Exists") && args.size() == 1) {
        return TVariant(NameIndex(text(0)) >= 0);
    } else if (is("NameIndex") && args.size() == 1) {
        return TVariant(int32_t(NameIndex(text(0))));
    } else if (is("Clear") && args.empty()) {
        Clear();
        return TVariant();
    } else if ((is("Value") || is("_")) && args.size() == 1) {
        int32_t i;
        // An integer argument indexes an array, and this non-const Values raises beyond the count
        // whatever the options say. An empty or null argument is looked up by name, and so is a
        // number given to an object: Value(1) there reads member "1".
        if (IsArray() && VariantToInt32(args[0], i) && !args[0].IsEmptyOrNull())
            return Values(i);
        return IntGet(text(0));
    } else if (is("Name") && args.size() == 1) {
        int32_t i;
        if (VariantToInt32(args[0], i))
            return TVariant(RawByteString(Names(i)));
    }
    throw EDocVariant(FormatUTF8("Unexpected %() call with % argument(s)", method, int(args.size())));
}

// Writes a comma after each element and takes the last one back. Just the first count_ slots are
// written, and a document with no kind yet becomes null.
void TDocVariantData::ToJSON(TTextWriter &w) const
{
    if (IsObject()) {
        w.Add('{');
        for (int i = 0; i < count_; ++i) {
            const RawUTF8 &n = names_[size_t(i)];
            // Names lose their quotes only in extended mode and only when they are identifiers;
            // others are still quoted and escaped.
            if ((w.Options & twoForceJSONExtended) && IsJSONIdentifier(n)) {
                w.AddNoJSONEscape(n);
                w.Add(':');
            } else {
                w.Add('"');
                w.AddJSONEscape(n);
                w.Add('"', ':');
            }
            w.AddVariant(values_[size_t(i)]);
            w.Add(',');
        }
        w.CancelLastComma();
        w.Add('}');
    } else if (IsArray()) {
        w.Add('[');
        for (int i = 0; i < count_; ++i) {
            w.AddVariant(values_[size_t(i)]);
            w.Add(',');
        }
        w.CancelLastComma();
        w.Add(']');
    } else {
        w.AddNoJSONEscape("null", 4);
    }
}

RawUTF8 TDocVariantData::ToJSON() const
{
    TRawByteStringStream stream;
    // The stream and buffer are declared before the writer that uses them, so they are destroyed
    // after it.
    char stack[8192];
    TTextWriter w(&stream, stack, sizeof stack);
    ToJSON(w);
    return w.Text();
}

// ---------------------------------------------------------------------------------------------
// JSON parsing

namespace {

// Recursive descent parser over a private copy of the text. p_ and end_ point into buf_, so buf_
// must not change while parsing and the parser object must not be copied.
class TDocParser {
public:
    TDocParser(std::string_view json, uint16_t options) : buf_(json), options_(options)
    {
        p_ = buf_.data();
        end_ = p_ + buf_.size();
    }

    bool ParseAll(TVariant &out)
    {
        char endChar = 0;
        if (!Value(out, 0, endChar))
            return false;
        // Refuses text such as "1," where a delimiter follows the outermost value; the check
        // further down refuses other trailing text, as in "[1] x".
        if (endChar) // a separator after the top-level value
            return false;
        while (p_ && p_ < end_ && static_cast<unsigned char>(*p_) <= 32)
            ++p_;
        return !p_ || p_ >= end_;
    }

private:
    void SkipBlanks()
    {
        while (p_ < end_ && static_cast<unsigned char>(*p_) <= 32)
            ++p_;
    }
    // Reads a separator after a nested value.
    void TakeEnd(char &endChar)
    {
        SkipBlanks();
        endChar = 0;
        if (p_ < end_ && (*p_ == ',' || *p_ == ']' || *p_ == '}' || *p_ == ':')) {
            endChar = *p_;
            ++p_;
        }
    }

    // On success p_ stands behind the value and its delimiter, and endChar holds that delimiter,
    // or 0 if there was none. For [1,2] the first item reports ',' and the loop goes on, the
    // second reports ']' and the loop ends.
    bool Value(TVariant &out, int depth, char &endChar)
    {
        SkipBlanks();
        if (p_ >= end_)
            return false;
        if (*p_ == '[' || *p_ == '{') {
            // Bounds the recursion, and with it the stack used by deeply nested text.
            if (depth >= kJSONMaxDepth)
                return false;
            const bool isArray = *p_ == '[';
            ++p_;
            // Nested documents inherit the options but not a kind. The kind is set at once, so an
            // empty [] or {} still knows what it is.
            TDocVariantData doc(options_ & ~uint16_t(dvoIsArray | dvoIsObject));
            doc.Options |= isArray ? dvoIsArray : dvoIsObject;
            SkipBlanks();
            if (p_ < end_ && *p_ == (isArray ? ']' : '}')) {
                ++p_;
            } else {
                for (;;) {
                    RawUTF8 name;
                    if (!isArray) {
                        SkipBlanks();
                        std::string_view rest(p_, size_t(end_ - p_));
                        if (!ReadPropName(rest, name))
                            return false;
                        p_ = const_cast<char *>(rest.data());
                    }
                    TVariant item;
                    char sep = 0;
                    if (!Value(item, depth + 1, sep))
                        return false;
                    if (isArray)
                        doc.AddItem(std::move(item));
                    else
                        doc.Add(name, std::move(item));
                    if (sep == ',')
                        continue;
                    // The closing character must fit the opening one, so [1} is refused.
                    if (sep == (isArray ? ']' : '}'))
                        break;
                    return false;
                }
            }
            out = TVariant(TDocBox(std::make_unique<TDocVariantData>(std::move(doc))));
            // A scalar gets its delimiter from GetJSONField; a container has to read its own to
            // report endChar in the same way.
            TakeEnd(endChar);
            return true;
        }
        // GetJSONField yields no Value both for null and for a bad token, so the literal is
        // recognised separately to tell them apart.
        const bool isNull = LiteralOk("null");
        TJSONField f = GetJSONField(p_, end_);
        if (!f.Value && !isNull)
            return false;
        endChar = f.EndChar;
        p_ = f.Next ? f.Next : end_;
        if (!f.Value) {
            out = TVariant::Null();
            return true;
        }
        const std::string_view v(f.Value, size_t(f.Length));
        // Quoted text stays text, even when it looks like a number or says true.
        if (f.WasString) {
            out = TVariant(RawByteString(v));
            return true;
        }
        if (v == "true" || v == "false") {
            out = TVariant(v == "true");
            return true;
        }
        if (!IsJSONNumber(v))
            return false;
        out = Number(v);
        return true;
    }

    // p_ starts a "null" literal followed by a delimiter or the end.
    bool LiteralOk(std::string_view lit) const
    {
        const char *q = p_;
        while (q < end_ && static_cast<unsigned char>(*q) <= 32)
            ++q;
        if (size_t(end_ - q) < lit.size() || std::memcmp(q, lit.data(), lit.size()) != 0)
            return false;
        q += lit.size();
        // Without the delimiter test a word that merely begins with null would pass.
        return q == end_ || static_cast<unsigned char>(*q) <= 32 || *q == ',' || *q == ']' ||
               *q == '}' || *q == ':' || *q == 0;
    }

    // Picks the narrowest type in the order int32, int64, currency, double, text: 5 becomes int32,
    // 3000000000 int64, 1.25 currency, and 1.23456 with its five decimals a double, or text if
    // doubles are not allowed.
    TVariant Number(std::string_view v) const
    {
        const bool frac = v.find_first_of(".eE") != std::string_view::npos;
        // An int64 has at most 19 digits. Longer numbers, and those the checked conversion
        // refuses, go on to double or text.
        if (!frac && v.size() <= 19) {
            int pos = 0;
            const int64_t n = TextToInt64Checked(v, pos);
            if (pos == 0) {
                if (n >= INT32_MIN && n <= INT32_MAX)
                    return TVariant(int32_t(n));
                return TVariant(n);
            }
        }
        const size_t dot = v.find('.');
        // At most four decimals and 15 characters before the dot, sign included; an exponent rules
        // currency out.
        if (dot != std::string_view::npos && v.find_first_of("eE") == std::string_view::npos &&
            v.size() - dot - 1 <= 4 && dot <= 15)
            return TVariant(TCurrency{TextToCurrency(v)});
        if (options_ & dvoAllowDoubleValue) {
            int err = 0;
            return TVariant(TextToFloat(v, err));
        }
        return TVariant(RawByteString(v));
    }

    std::string buf_;
    char *p_;
    char *end_;
    uint16_t options_;
};

} // namespace

bool JSONToVariant(std::string_view json, TVariant &value, uint16_t options)
{
    TDocParser parser(json, options);
    TVariant v;
    if (!parser.ParseAll(v)) {
        // Failure leaves an empty variant, not the old content, whereas a JSON null succeeds and
        // gives a null variant.
        value = TVariant();
        return false;
    }
    value = std::move(v);
    return true;
}

TVariant JSONToVariant(std::string_view json)
{
    TVariant v;
    if (!JSONToVariant(json, v, dvoAllowDoubleValue))
        throw EDocVariant("Invalid JSON content");
    return v;
}

bool TDocVariantData::InitJSON(std::string_view json)
{
    TVariant v;
    const uint16_t keep = Options & ~uint16_t(dvoIsArray | dvoIsObject);
    // A valid scalar such as 5 fails here too, because only an object or array can fill a
    // document.
    if (!JSONToVariant(json, v, keep) || !v.As<TDocBox>()) {
        Clear();
        return false;
    }
    *this = **v.As<TDocBox>();
    return true;
}

TVariant NewDocVariant(uint16_t options)
{
    return TVariant(TDocBox(std::make_unique<TDocVariantData>(options)));
}

// Follows the chain of references by hand to reach a document the caller may change. The pointer
// is borrowed from the variant that holds the box and ends with it.
TDocVariantData *DocVariantData(TVariant &value)
{
    TVariant *p = &value;
    while (auto *r = p->As<TVarByRef>()) {
        if (!r->target)
            return nullptr;
        p = r->target;
    }
    auto *box = p->As<TDocBox>();
    return box ? &**box : nullptr;
}

const TDocVariantData *DocVariantData(const TVariant &value)
{
    const auto *box = VariantDeref(value).As<TDocBox>();
    return box ? &**box : nullptr;
}

TVariant DocVariantCastTo(const TVariant &doc, uint16_t varType)
{
    const TDocVariantData *d = DocVariantData(doc);
    if (!d)
        throw EVariantTypeCastError();
    if (varType != varString && varType != varOleStr)
        throw EVariantTypeCastError();
    return RawUTF8ToVariant(d->ToJSON(), varType);
}

TVariant DocVariantCastFrom(const TVariant &source)
{
    RawUTF8 text;
    if (!VariantToUtf8IsString(source, text))
        throw EVariantTypeCastError();
    TVariant v;
    // The result is not tested: text that does not parse yields the empty variant that
    // JSONToVariant leaves.
    JSONToVariant(text, v, dvoAllowDoubleValue | dvoReturnNullForUnknownProperty | dvoJSONParseDoNotTryCustomVariants);
    return v;
}

// The order is textual, not numeric: [10] comes before [9] because '1' is below '9'.
int DocVariantCompare(const TVariant &a, const TVariant &b)
{
    const RawUTF8 x = VariantSaveJSON(a), y = VariantSaveJSON(b);
    return x < y ? -1 : x == y ? 0 : 1;
}

} // namespace qor

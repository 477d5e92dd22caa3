// Fuzz target: the JSON readers on arbitrary text must stop inside the input; a document that
// parses writes JSON that parses again, and reformatting never fails.
#include "pdf/QorCommons.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    qor::TVariant v;
    if (qor::JSONToVariant(text, v)) {
        // What we write always reads back; after one round (\u0000 reads as '?') it is stable.
        const std::string json = qor::VariantSaveJSON(v);
        qor::TVariant again, third;
        if (!qor::JSONToVariant(json, again))
            std::abort();
        const std::string json2 = qor::VariantSaveJSON(again);
        if (!qor::JSONToVariant(json2, third) || qor::VariantSaveJSON(third) != json2)
            std::abort();
        qor::RawByteString bin;
        qor::VariantSave(v, bin);
    }
    for (int layout = 0; layout < 4; ++layout)
        qor::JSONReformat(text, qor::TJSONWriterFormat(layout));
    // Field by field in place over an exact-size heap copy (ASan sees any overrun).
    std::unique_ptr<char[]> buf(new char[size ? size : 1]);
    std::memcpy(buf.get(), data, size);
    char *p = buf.get();
    char *end = p + size;
    for (int i = 0; p && p < end && i < 10000; ++i) {
        const qor::TJSONField f = qor::GetJSONField(p, end);
        p = f.Next ? f.Next : (f.Value ? nullptr : p + 1);
    }
    std::string_view s = text;
    while (!s.empty() && qor::SkipJSONItem(s)) {
    }
    qor::JSONArrayCount(text);
    qor::JSONObjectCount(text);
    return 0;
}

#include "generator/Ufunc7.h"

#include <cstring>
#include <vector>

namespace {

// 1251 letters by class, both cases. "Т"/"т" count as consonants (they were missing from the
// class table, so words like "работа" never broke).
constexpr const char *LatinConsonants = "BCDFGHKLMNPQRSTVWXYZbcdfghklmnpqrstvwxyz";
constexpr const char *LatinVowels = "AEIJOUaeijou";

bool InBytes(unsigned char c, std::initializer_list<unsigned char> set)
{
    for (unsigned char s : set)
        if (s == c)
            return true;
    return false;
}

// Cyrillic in 1251: А..Я = 0xC0..0xDF, а..я = 0xE0..0xFF.
unsigned char Upper(unsigned char c) { return c >= 0xE0 ? c - 0x20 : c; }

} // namespace

bool IsHyphConsonant(unsigned char c)
{
    if (c < 128)
        return c != 0 && std::strchr(LatinConsonants, c) != nullptr;
    unsigned char u = Upper(c);
    // Б В Г Д Ж З К Л М Н П Р С Т Ф Х Ц Ч Ш Щ
    return c >= 0xC0 && InBytes(u, {0xC1, 0xC2, 0xC3, 0xC4, 0xC6, 0xC7, 0xCA, 0xCB, 0xCC, 0xCD, 0xCF, 0xD0, 0xD1,
                                    0xD2, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9});
}

bool IsHyphVowel(unsigned char c)
{
    if (c < 128)
        return c != 0 && std::strchr(LatinVowels, c) != nullptr;
    unsigned char u = Upper(c);
    // А Е И Й О У Э Ю Я
    return c >= 0xC0 && InBytes(u, {0xC0, 0xC5, 0xC8, 0xC9, 0xCE, 0xD3, 0xDD, 0xDE, 0xDF});
}

bool IsHyphSpecial(unsigned char c)
{
    unsigned char u = Upper(c);
    // Ъ Ы Ь
    return c >= 0xC0 && InBytes(u, {0xDA, 0xDB, 0xDC});
}

THyphClass CharHyphClass(unsigned char c)
{
    if (IsHyphConsonant(c))
        return hcConsonant;
    if (IsHyphVowel(c))
        return hcVowel;
    if (IsHyphSpecial(c))
        return hcSpecial;
    return hcOther;
}

namespace {

// The look-ahead from a position: a vowel before the next other character, except a lone
// vowel right before one. stop[j] is the first vowel or other character at j or after (n: none),
// so that each test is one step and a word is scanned once.
bool VowelAhead(const std::vector<THyphClass> &cls, const std::vector<size_t> &stop, size_t from, size_t n)
{
    const size_t j = stop[from];
    if (j >= n || cls[j] == hcOther)
        return false;
    // A lone vowel at the start: the scan goes on to the other character after it.
    return !(j == from && j + 1 < n && cls[j + 1] == hcOther);
}

} // namespace

AnsiString Hyphenate(const AnsiString &text)
{
    const size_t n = text.size();
    AnsiString out;
    if (n == 0)
        return out;
    out.reserve(2 * n);
    std::vector<THyphClass> cls(n);
    for (size_t i = 0; i < n; ++i)
        cls[i] = CharHyphClass(static_cast<unsigned char>(text[i]));
    std::vector<size_t> stop(n + 1, n);
    for (size_t j = n; j-- > 0;)
        stop[j] = cls[j] == hcOther || cls[j] == hcVowel ? j : stop[j + 1];
    int letters = 0, cooldown = 0;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(text[i]);
        if (i + 2 >= n)
            continue;
        if (cls[i] == hcOther) {
            letters = 0;
            continue;
        }
        ++letters;
        if (cooldown > 0) {
            --cooldown;
            continue;
        }
        if (letters <= 1 || !VowelAhead(cls, stop, i + 1, n))
            continue;
        THyphClass p = i > 0 ? cls[i - 1] : hcOther, c = cls[i], a = cls[i + 1], b = cls[i + 2];
        bool r1 = c == hcConsonant && p == hcVowel && a == hcConsonant && b != hcSpecial;
        bool r2 = c == hcVowel && p == hcConsonant && a == hcConsonant && b == hcVowel;
        bool r3 = c == hcVowel && p == hcConsonant && a == hcVowel && b == hcConsonant;
        bool r4 = c == hcSpecial;
        if (r1 || r2 || r3 || r4) {
            out.push_back(HyphMark);
            cooldown = 1;
        }
    }
    return out;
}

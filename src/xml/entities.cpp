// Character and entity references in element text: the HTML 4.01 entities
// plus "apos", and numeric references read the way wcstol reads them.
#include <cstdint>
#include <cstring>

#include "xml_document.h"

namespace {

// Replaces character and entity references in UTF-16 text with the characters they stand for.
// DecodeEntities copies the text and cuts out each candidate name, ReferenceValue sends it to
// LookupEntity or ReadNumber, and the number that comes back is written as one or two UTF-16
// units. Zero means "no reference" all along this path, and such an "&" stays in the text as it
// is. LookupEntity depends on the order of the table, which is checked at compile time.
struct Entity {
    const char *name;
    int codePoint;
};

// Sorted by name without regard to ASCII case; of two names that differ only
// in case, the one spelled with capitals comes first ("Dagger", "dagger").
// clang-format off
constexpr Entity entities[] = {
    {"Aacute", 193}, {"aacute", 225}, {"Acirc", 194}, {"acirc", 226}, {"acute", 180},
    {"AElig", 198}, {"aelig", 230}, {"Agrave", 192}, {"agrave", 224}, {"alefsym", 8501},
    {"Alpha", 913}, {"alpha", 945}, {"amp", 38}, {"and", 8743}, {"ang", 8736}, {"apos", 39},
    {"Aring", 197}, {"aring", 229}, {"asymp", 8776}, {"Atilde", 195}, {"atilde", 227},
    {"Auml", 196}, {"auml", 228}, {"bdquo", 8222}, {"Beta", 914}, {"beta", 946}, {"brvbar", 166},
    {"bull", 8226}, {"cap", 8745}, {"Ccedil", 199}, {"ccedil", 231}, {"cedil", 184}, {"cent", 162},
    {"Chi", 935}, {"chi", 967}, {"circ", 710}, {"clubs", 9827}, {"cong", 8773}, {"copy", 169},
    {"crarr", 8629}, {"cup", 8746}, {"curren", 164}, {"Dagger", 8225}, {"dagger", 8224},
    {"dArr", 8659}, {"darr", 8595}, {"deg", 176}, {"Delta", 916}, {"delta", 948}, {"diams", 9830},
    {"divide", 247}, {"Eacute", 201}, {"eacute", 233}, {"Ecirc", 202}, {"ecirc", 234},
    {"Egrave", 200}, {"egrave", 232}, {"empty", 8709}, {"emsp", 8195}, {"ensp", 8194},
    {"Epsilon", 917}, {"epsilon", 949}, {"equiv", 8801}, {"Eta", 919}, {"eta", 951}, {"ETH", 208},
    {"eth", 240}, {"Euml", 203}, {"euml", 235}, {"euro", 8364}, {"exist", 8707}, {"fnof", 402},
    {"forall", 8704}, {"frac12", 189}, {"frac14", 188}, {"frac34", 190}, {"frasl", 8260},
    {"Gamma", 915}, {"gamma", 947}, {"ge", 8805}, {"gt", 62}, {"hArr", 8660}, {"harr", 8596},
    {"hearts", 9829}, {"hellip", 8230}, {"Iacute", 205}, {"iacute", 237}, {"Icirc", 206},
    {"icirc", 238}, {"iexcl", 161}, {"Igrave", 204}, {"igrave", 236}, {"image", 8465},
    {"infin", 8734}, {"int", 8747}, {"Iota", 921}, {"iota", 953}, {"iquest", 191}, {"isin", 8712},
    {"Iuml", 207}, {"iuml", 239}, {"Kappa", 922}, {"kappa", 954}, {"Lambda", 923}, {"lambda", 955},
    {"lang", 9001}, {"laquo", 171}, {"lArr", 8656}, {"larr", 8592}, {"lceil", 8968},
    {"ldquo", 8220}, {"le", 8804}, {"lfloor", 8970}, {"lowast", 8727}, {"loz", 9674}, {"lrm", 8206},
    {"lsaquo", 8249}, {"lsquo", 8216}, {"lt", 60}, {"macr", 175}, {"mdash", 8212}, {"micro", 181},
    {"middot", 183}, {"minus", 8722}, {"Mu", 924}, {"mu", 956}, {"nabla", 8711}, {"nbsp", 160},
    {"ndash", 8211}, {"ne", 8800}, {"ni", 8715}, {"not", 172}, {"notin", 8713}, {"nsub", 8836},
    {"Ntilde", 209}, {"ntilde", 241}, {"Nu", 925}, {"nu", 957}, {"Oacute", 211}, {"oacute", 243},
    {"Ocirc", 212}, {"ocirc", 244}, {"OElig", 338}, {"oelig", 339}, {"Ograve", 210},
    {"ograve", 242}, {"oline", 8254}, {"Omega", 937}, {"omega", 969}, {"Omicron", 927},
    {"omicron", 959}, {"oplus", 8853}, {"or", 8744}, {"ordf", 170}, {"ordm", 186}, {"Oslash", 216},
    {"oslash", 248}, {"Otilde", 213}, {"otilde", 245}, {"otimes", 8855}, {"Ouml", 214},
    {"ouml", 246}, {"para", 182}, {"part", 8706}, {"permil", 8240}, {"perp", 8869}, {"Phi", 934},
    {"phi", 966}, {"Pi", 928}, {"pi", 960}, {"piv", 982}, {"plusmn", 177}, {"pound", 163},
    {"Prime", 8243}, {"prime", 8242}, {"prod", 8719}, {"prop", 8733}, {"Psi", 936}, {"psi", 968},
    {"quot", 34}, {"radic", 8730}, {"rang", 9002}, {"raquo", 187}, {"rArr", 8658}, {"rarr", 8594},
    {"rceil", 8969}, {"rdquo", 8221}, {"real", 8476}, {"reg", 174}, {"rfloor", 8971}, {"Rho", 929},
    {"rho", 961}, {"rlm", 8207}, {"rsaquo", 8250}, {"rsquo", 8217}, {"sbquo", 8218},
    {"Scaron", 352}, {"scaron", 353}, {"sdot", 8901}, {"sect", 167}, {"shy", 173}, {"Sigma", 931},
    {"sigma", 963}, {"sigmaf", 962}, {"sim", 8764}, {"spades", 9824}, {"sub", 8834}, {"sube", 8838},
    {"sum", 8721}, {"sup", 8835}, {"sup1", 185}, {"sup2", 178}, {"sup3", 179}, {"supe", 8839},
    {"szlig", 223}, {"Tau", 932}, {"tau", 964}, {"there4", 8756}, {"Theta", 920}, {"theta", 952},
    {"thetasym", 977}, {"thinsp", 8201}, {"THORN", 222}, {"thorn", 254}, {"tilde", 732},
    {"times", 215}, {"trade", 8482}, {"Uacute", 218}, {"uacute", 250}, {"uArr", 8657},
    {"uarr", 8593}, {"Ucirc", 219}, {"ucirc", 251}, {"Ugrave", 217}, {"ugrave", 249}, {"uml", 168},
    {"upsih", 978}, {"Upsilon", 933}, {"upsilon", 965}, {"Uuml", 220}, {"uuml", 252},
    {"weierp", 8472}, {"Xi", 926}, {"xi", 958}, {"Yacute", 221}, {"yacute", 253}, {"yen", 165},
    {"Yuml", 376}, {"yuml", 255}, {"Zeta", 918}, {"zeta", 950}, {"zwj", 8205}, {"zwnj", 8204},
};
// clang-format on

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Orders names without regard to ASCII case: <0, 0 or >0.
constexpr int CompareIgnoringCase(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        const char la = LowerAscii(*a), lb = LowerAscii(*b);
        // The difference is tested before the end, so a name sorts ahead of its longer forms: at
        // the fourth character of "sup" and "sup1", NUL is less than "1".
        if (la != lb)
            return la < lb ? -1 : 1;
        if (la == 0)
            return 0;
    }
}

// Does the work of std::strcmp for the compile-time check, since std::strcmp cannot be used in a
// constant expression.
constexpr int CompareExactly(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (*a == 0)
            return 0;
    }
}

constexpr bool TableIsSorted()
{
    for (size_t i = 1; i < sizeof entities / sizeof entities[0]; ++i) {
        const int order = CompareIgnoringCase(entities[i - 1].name, entities[i].name);
        // Names equal but for case must be in strictly rising exact order: "Dagger" before
        // "dagger" passes because "D" is less than "d", while the reverse order or a repeated name
        // stops the build.
        if (order > 0 || (order == 0 && CompareExactly(entities[i - 1].name, entities[i].name) >= 0))
            return false;
    }
    return true;
}
static_assert(TableIsSorted(), "the entity table must stay sorted for the binary search");
static_assert(sizeof entities / sizeof entities[0] == 253, "252 HTML 4.01 entities plus apos");

// The code point of a named entity, 0 when there is none. An exact spelling
// wins; otherwise the first case-insensitive match, which is the capitals one.
int LookupEntity(const char *name)
{
    size_t low = 0, high = sizeof entities / sizeof entities[0];
    // Entries below low sort before the name and entries from high on do not, so the loop closes
    // in on the first entry that is not less than it.
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (CompareIgnoringCase(entities[middle].name, name) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    // This equals the table size when the name sorts after the last entry, which is why both steps
    // below test the bound before reading.
    const size_t first = low;
    // Spellings that differ only in case are neighbours, so this walks just that run. For "dagger"
    // it starts at "Dagger", finds no exact match there and returns 8224 from the next entry.
    for (size_t i = first; i < sizeof entities / sizeof entities[0] && CompareIgnoringCase(entities[i].name, name) == 0;
         ++i)
        if (std::strcmp(entities[i].name, name) == 0)
            return entities[i].codePoint;
    // No spelling matched exactly: "DAGGER" ends here and gets 8225, the value of "Dagger".
    if (first < sizeof entities / sizeof entities[0] && CompareIgnoringCase(entities[first].name, name) == 0)
        return entities[first].codePoint;
    return 0;
}

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // Larger than either base in use, so one comparison with the base rejects non-digits as well
    // as digits too large for it.
    return 99;
}

// Reads a number as wcstol does: leading white space, a sign, for base 16 an
// optional "0x", then digits up to the first that is not one. 0 without digits.
// A reference name has at most 8 digits, so the value cannot overflow.
std::int32_t ReadNumber(const char *digits, int base)
{
    const char *p = digits;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // The prefix is skipped only when a hexadecimal digit follows it. "0x41" gives 65, whereas in
    // "0xg" the "0" is read as the number and the "x" ends it.
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16)
        p += 2;
    std::int32_t value = 0;
    // Whatever follows the digits is ignored, so "65abc" in base 10 gives 65.
    for (; DigitValue(*p) < base; ++p)
        value = value * base + DigitValue(*p);
    return negative ? -value : value;
}

// Value of the reference whose name (between "&" and ";") is given; 0 = none.
std::int32_t ReferenceValue(const char *name)
{
    // Without a "#" the name is looked up in the table. With one, an "x" or "X" selects base 16,
    // so "#x41" and "#65" both give 65.
    if (name[0] != '#')
        return LookupEntity(name);
    if (name[1] == 'x' || name[1] == 'X')
        return ReadNumber(name + 2, 16);
    return ReadNumber(name + 1, 10);
}

// Room for every name in the table, the longest being "thetasym" with 8 characters. It also bounds
// the digits ReadNumber can meet, so raising it could let its 32-bit value overflow.
constexpr int MAX_REFERENCE_NAME = 9;

} // namespace

// Makes one pass from left to right and never rescans its output, so "&amp;lt;" becomes "&lt;" and
// not "<". A negative count means the text runs to its NUL.
std::u16string DecodeEntities(const char16_t *characters, int count)
{
    if (count < 0) {
        count = 0;
        while (characters[count] != 0)
            ++count;
    }
    std::u16string out;
    // A reference takes at least three units and yields one or two, so the result does not outgrow
    // the input unless a reference reaches past count.
    out.reserve(static_cast<size_t>(count));
    for (int p = 0; p < count;) {
        if (characters[p] != u'&') {
            out += characters[p++];
            continue;
        }
        // The name ends at ";" within 9 characters; it may read past count, never past the NUL.
        char name[MAX_REFERENCE_NAME + 1];
        int length = 0;
        bool closed = false;
        // Stopping at the first unit above 0x7F keeps the narrowing to char below free of loss.
        for (const char16_t *c = characters + p + 1; *c != 0 && *c <= 0x7F; ++c) {
            if (*c == u';') {
                closed = true;
                break;
            }
            // Tested after the ";", so a name of exactly nine characters can still be closed; a
            // tenth character leaves it unclosed.
            if (length == MAX_REFERENCE_NAME)
                break;
            name[length++] = static_cast<char>(*c);
        }
        name[length] = 0;
        const std::int32_t value = closed ? ReferenceValue(name) : 0;
        // Only the "&" is consumed here, so a reference starting inside the rejected name is still
        // found: "&&amp;" becomes "&&". "&#0;" also takes this path and stays as written.
        if (value == 0) {
            out += u'&';
            ++p;
            continue;
        }
        if ((static_cast<std::uint32_t>(value) >> 16) == 0) {
            out += static_cast<char16_t>(value);
        } else {
            // Values beyond 16 bits become a surrogate pair. For "&#x1F600;" the offset is 0xF600,
            // whose upper bits 0x3D give 0xD83D, and the low ten bits 0x200 give 0xDE00.
            const std::uint32_t offset = static_cast<std::uint32_t>(value) - 0x10000u;
            out += static_cast<char16_t>(0xD800u | ((offset >> 10) & 0x3FFu));
            // The low ten bits can come from value itself, as subtracting 0x10000 does not change
            // them.
            out += static_cast<char16_t>(0xDC00u | (static_cast<std::uint32_t>(value) & 0x3FFu));
        }
        // Skips the name with its "&" and ";", five units for "&amp;". This can carry p past
        // count, so the loop has to test with "<".
        p += length + 2;
    }
    return out;
}

// Code page conversion with iconv, for builds outside Windows. Each Windows
// code page maps to the iconv character set that decodes well-formed input
// to the same characters; code pages without such a set are not converted.
#include "convert_text.h"

#include <cerrno>
#include <iconv.h>

namespace {

struct CodePageCharset {
    int codePage;
    const char *charset;
};

// The system's ANSI code page is taken to be windows-1252 here, the usual
// one of Western installations. UTF-16BE (1201) is left out on purpose: the
// Windows conversion does not take it either.
constexpr CodePageCharset CODE_PAGE_CHARSETS[] = {
    {0, "CP1252"},          {37, "IBM037"},         {420, "IBM420"},         {437, "IBM437"},
    {708, "ASMO-708"},      {737, "CP737"},         {775, "CP775"},          {850, "IBM850"},
    {852, "IBM852"},        {857, "IBM857"},        {861, "IBM861"},         {862, "IBM862"},
    {866, "IBM866"},        {869, "IBM869"},        {870, "IBM870"},         {874, "CP874"},
    {875, "IBM875"},        {932, "CP932"},         {936, "CP936"},          {949, "CP949"},
    {950, "CP950"},         {1026, "IBM1026"},      {1140, "IBM1140"},       {1142, "IBM1142"},
    {1143, "IBM1143"},      {1144, "IBM1144"},      {1145, "IBM1145"},       {1146, "IBM1146"},
    {1147, "IBM1147"},      {1148, "IBM1148"},      {1149, "IBM1149"},       {1250, "CP1250"},
    {1251, "CP1251"},       {1252, "CP1252"},       {1253, "CP1253"},        {1254, "CP1254"},
    {1255, "CP1255"},       {1256, "CP1256"},       {1257, "CP1257"},        {1258, "CP1258"},
    {1361, "JOHAB"},        {10000, "MACINTOSH"},   {10007, "MAC-CYRILLIC"}, {10029, "MAC-CENTRALEUROPE"},
    {10079, "MAC-IS"},      {20127, "ASCII"},       {20273, "IBM273"},       {20277, "IBM277"},
    {20278, "IBM278"},      {20280, "IBM280"},      {20284, "IBM284"},       {20285, "IBM285"},
    {20290, "IBM290"},      {20423, "IBM423"},      {20424, "IBM424"},       {20866, "KOI8-R"},
    {20880, "IBM880"},      {20905, "IBM905"},      {21025, "IBM1025"},      {21866, "KOI8-U"},
    {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"},  {28593, "ISO-8859-3"},   {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},  {28596, "ISO-8859-6"},  {28597, "ISO-8859-7"},   {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},  {28605, "ISO-8859-15"}, {38598, "ISO-8859-8"},   {50220, "ISO-2022-JP"},
    {50221, "ISO-2022-JP"}, {50222, "ISO-2022-JP"}, {50225, "ISO-2022-KR"},  {50930, "IBM930"},
    {50933, "IBM933"},      {50935, "IBM935"},      {50937, "IBM937"},       {50939, "IBM939"},
    {51932, "EUC-JP-MS"},   {51936, "CP936"},       {51949, "EUC-KR"},       {65000, "UTF-7"},
    {65001, "UTF-8"},
};

const char *CharsetOf(int codePage)
{
    for (const CodePageCharset &entry : CODE_PAGE_CHARSETS) {
        if (entry.codePage == codePage)
            return entry.charset;
    }
    return nullptr;
}

class IconvHandle {
public:
    IconvHandle(const char *to, const char *from) : handle(iconv_open(to, from)) {}
    ~IconvHandle()
    {
        if (IsOpen())
            iconv_close(handle);
    }
    IconvHandle(const IconvHandle &) = delete;
    IconvHandle &operator=(const IconvHandle &) = delete;
    bool IsOpen() const { return handle != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return handle; }

private:
    iconv_t handle;
};

// Counts the converted units and, when there is an output, stores them while
// they fit.
class Utf16Sink {
public:
    Utf16Sink(char16_t *destination, std::size_t destinationCapacity)
        : output(destination), capacity(destinationCapacity)
    {}
    void Append(char16_t unit)
    {
        if (output != nullptr && count < capacity)
            output[count] = unit;
        ++count;
    }
    void AppendLittleEndian(const unsigned char *bytes, std::size_t byteCount)
    {
        for (std::size_t i = 0; i + 1 < byteCount; i += 2)
            Append(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    }
    // The number of units, or 0 when they did not all fit into the output.
    std::size_t Result() const { return output != nullptr && count > capacity ? 0 : count; }

private:
    char16_t *output;
    std::size_t capacity;
    std::size_t count = 0;
};

} // namespace

std::size_t ConvertCodePageToUtf16(int codePage, const unsigned char *bytes, std::size_t count, char16_t *output,
                                   std::size_t outputCapacity)
{
    const char *charset = CharsetOf(codePage);
    if (charset == nullptr)
        return 0;
    IconvHandle converter("UTF-16LE", charset);
    if (!converter.IsOpen())
        return 0;
    Utf16Sink sink(output, outputCapacity);
    // iconv's input parameter is not const on every platform; it only reads.
    char *in = const_cast<char *>(reinterpret_cast<const char *>(bytes));
    std::size_t inLeft = count;
    while (inLeft > 0) {
        char chunk[1024];
        char *out = chunk;
        std::size_t outLeft = sizeof chunk;
        std::size_t result = iconv(converter.Get(), &in, &inLeft, &out, &outLeft);
        sink.AppendLittleEndian(reinterpret_cast<const unsigned char *>(chunk), static_cast<std::size_t>(out - chunk));
        if (result != static_cast<std::size_t>(-1) || errno == E2BIG)
            continue;
        if (errno != EILSEQ && errno != EINVAL)
            return 0;
        // An invalid or truncated sequence: one replacement character for its
        // first byte, then go on with the next byte, as Windows does.
        sink.Append(u'\uFFFD');
        ++in;
        --inLeft;
    }
    // Some converters hold back a character until they know no combining
    // mark follows (windows-1258 does); the final call hands it over.
    char tail[64];
    char *out = tail;
    std::size_t outLeft = sizeof tail;
    iconv(converter.Get(), nullptr, nullptr, &out, &outLeft);
    sink.AppendLittleEndian(reinterpret_cast<const unsigned char *>(tail), static_cast<std::size_t>(out - tail));
    return sink.Result();
}

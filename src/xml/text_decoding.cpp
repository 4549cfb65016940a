// DecodeFile: reading a text file into UTF-16 and writing its load report.
//
// The report is built from parts that each end with a blank: the encoding
// ("UTF-8 BOM + ", a declared or detected name and a blank, or "ANSI "), then
// "length N ", and as they apply "(N nulls removed) ", "endian swap ",
// "(used UTF-8 detection) " and "to N wide chars ".
#include "text_decoding.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ascii_text.h"
#include "convert_text.h"
#include "doc_flags.h"
#include "file_open.h"
#include "reader_limits.h"

namespace {

// Marks the mode flags as those of a read in progress. No decision depends on
// it and it is cleared before the flags go back, so a caller never sees it;
// it is kept because the flags word documents the reader's state while a
// debugger looks at it mid-read.
constexpr int READ_MODE = 0x10;
// Only this much of the start of a file is examined for its encoding.
constexpr std::size_t PROBE_BYTES = 1024;
// The flags that say which byte-order mark the file starts with.
constexpr int MARK_FLAGS = DOC_UTF8_BOM | DOC_UTF16LE | DOC_UTF16BE;

struct ByteOrderMark {
    unsigned char bytes[3];
    std::size_t length;
    const char16_t *name;
    int flag;
    std::size_t unitSize;
};

// Tried in this order.
constexpr ByteOrderMark BYTE_ORDER_MARKS[] = {
    {{0xEF, 0xBB, 0xBF}, 3, u"UTF-8", DOC_UTF8_BOM, 1},
    {{0xFF, 0xFE, 0}, 2, u"UTF-16LE", DOC_UTF16LE, 2},
    {{0xFE, 0xFF, 0}, 2, u"UTF-16BE", DOC_UTF16BE, 2},
};

// The state of one load.
struct TextFileReader {
    FileHandle file;
    int modeFlags = 0;           // caller's flags, read mode and the mark found
    std::size_t byteLength = 0;  // file length less the byte-order mark
    std::size_t bytesToRead = 0; // bytes still to read after the mark
    std::size_t unitSize = 1;    // 2 after a UTF-16 mark
    std::size_t unitsRead = 0;   // units read, less the zero units removed
    std::u16string readReport;   // what the open step, then the read step, reports
    std::u16string encodingName; // the encoding as found; may stay empty
};

std::u16string ConvertToUtf16(std::u16string_view encoding, const unsigned char *bytes, std::size_t count)
{
    std::u16string text;
    std::size_t measured = ConvertText(u"UTF-16", encoding, bytes, count, nullptr, 0);
    if (measured == 0)
        return text;
    text.reserve(measured + measured / 100);
    text.resize(measured);
    text.resize(ConvertText(u"UTF-16", encoding, bytes, count, text.data(), measured));
    return text;
}

const ByteOrderMark *FindByteOrderMark(const unsigned char *bytes, std::size_t count)
{
    for (const ByteOrderMark &mark : BYTE_ORDER_MARKS) {
        if (count >= mark.length && std::equal(mark.bytes, mark.bytes + mark.length, bytes))
            return &mark;
    }
    return nullptr;
}

// Removes every zero unit in one pass from the front; returns how many went.
std::size_t RemoveZeroUnits(std::vector<unsigned char> &bytes, std::size_t unitSize)
{
    std::size_t kept = 0;
    for (std::size_t from = 0; from < bytes.size(); from += unitSize) {
        bool zero = true;
        for (std::size_t i = 0; i < unitSize; ++i)
            zero = zero && bytes[from + i] == 0;
        if (zero)
            continue;
        for (std::size_t i = 0; i < unitSize; ++i)
            bytes[kept + i] = bytes[from + i];
        kept += unitSize;
    }
    std::size_t removed = (bytes.size() - kept) / unitSize;
    bytes.resize(kept);
    return removed;
}

// Reads the rest of the file in one call into whole units, with the zero
// units removed and big-endian units swapped to little-endian order. A
// trailing odd byte of a UTF-16 file is not part of any unit and is dropped.
bool ReadBytes(TextFileReader &reader, std::vector<unsigned char> &bytes)
{
    bytes.resize(reader.bytesToRead);
    std::size_t got = std::fread(bytes.data(), 1, bytes.size(), reader.file.get());
    if (got < bytes.size() && std::ferror(reader.file.get()))
        return false;
    reader.unitsRead = got / reader.unitSize;
    bytes.resize(reader.unitsRead * reader.unitSize);
    reader.readReport = u"length " + AsciiToUtf16(std::to_string(reader.unitsRead)) + u" ";
    std::size_t removed = RemoveZeroUnits(bytes, reader.unitSize);
    if (removed > 0) {
        reader.readReport += u"(" + AsciiToUtf16(std::to_string(removed)) + u" nulls removed) ";
        reader.unitsRead -= removed;
    }
    if (reader.unitSize > 1 && (reader.modeFlags & DOC_UTF16BE) != 0) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            std::swap(bytes[i], bytes[i + 1]);
        reader.readReport += u"endian swap ";
    }
    return true;
}

// Reads the text after the mark; sets the text, unitsRead and a new readReport.
bool ReadText(TextFileReader &reader, std::u16string &text)
{
    reader.readReport.clear();
    if (reader.bytesToRead == 0) {
        reader.readReport = u"0 length ";
        return true;
    }
    std::vector<unsigned char> bytes;
    if (!ReadBytes(reader, bytes)) {
        reader.readReport = LastErrorText();
        return false;
    }
    if ((reader.modeFlags & (DOC_UTF16LE | DOC_UTF16BE)) != 0) {
        // UTF-16 needs no conversion, and the report says so by leaving out
        // the wide-character count.
        text.reserve(reader.unitsRead + reader.unitsRead / 100);
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        return true;
    }
    if (reader.encodingName.empty()) {
        if (IsValidUtf8(bytes.data(), reader.unitsRead))
            reader.encodingName = u"UTF-8";
        reader.readReport += u"(used UTF-8 detection) ";
    }
    text = ConvertToUtf16(reader.encodingName, bytes.data(), reader.unitsRead);
    reader.readReport += u"to " + AsciiToUtf16(std::to_string(text.size())) + u" wide chars ";
    return true;
}

// Opens the file and finds its encoding from the first bytes; on failure
// errorText is the system's text. A file longer than maxBytes is not read.
bool OpenAndProbe(TextFileReader &reader, const std::u16string &path, long long maxBytes, std::u16string &errorText)
{
    reader.file = OpenForReading(path);
    if (!reader.file) {
        errorText = LastErrorText();
        return false;
    }
    std::FILE *file = reader.file.get();
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        length = std::ftell(file);
    if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        errorText = LastErrorText();
        return false;
    }
    // Counts in the report and in the document are ints.
    if (length > std::min(maxBytes, CurrentReaderLimits().maxFileBytes)) {
        errorText = u"File too large";
        return false;
    }
    reader.byteLength = static_cast<std::size_t>(length);
    if (reader.byteLength == 0)
        return true;

    unsigned char probe[PROBE_BYTES];
    std::size_t probed = std::fread(probe, 1, std::min(reader.byteLength, PROBE_BYTES), file);
    if (std::ferror(file)) {
        errorText = LastErrorText();
        return false;
    }
    if (probed == 0) { // emptied since its length was taken
        reader.byteLength = 0;
        return true;
    }
    // The flags describe this file's mark only, so that the UTF-16 path is
    // taken exactly when a two-byte mark was found.
    reader.modeFlags &= ~MARK_FLAGS;
    reader.unitSize = 1;
    const ByteOrderMark *mark = FindByteOrderMark(probe, probed);
    std::size_t markLength = 0;
    if (mark != nullptr) {
        reader.modeFlags |= mark->flag;
        markLength = mark->length;
        reader.byteLength -= markLength;
        reader.unitSize = mark->unitSize;
        reader.encodingName = mark->name;
    }
    if (probed > markLength && std::fseek(file, static_cast<long>(markLength), SEEK_SET) != 0) {
        errorText = LastErrorText();
        return false;
    }
    if (mark == nullptr) {
        // A multibyte character cut at the end of the probe only spoils the
        // last converted character, never the declaration before it.
        reader.encodingName = DeclaredEncoding(ConvertToUtf16(u"UTF-8", probe, probed));
        if (reader.encodingName.empty() && probe[0] == '<')
            reader.encodingName = u"UTF-8";
    }
    if (!reader.encodingName.empty())
        reader.readReport = reader.encodingName + (mark != nullptr ? u" BOM +" : u"") + u" ";
    return true;
}

} // namespace

bool DecodeFile(const std::u16string &path, std::u16string &text, std::u16string *status, int *flags,
                long long maxBytes)
{
    TextFileReader reader;
    reader.modeFlags = (flags != nullptr ? *flags : 0) | READ_MODE;
    text.clear();
    std::u16string errorText;
    if (!OpenAndProbe(reader, path, maxBytes, errorText)) {
        if (status != nullptr)
            *status = errorText;
        return false;
    }
    std::u16string openReport = reader.readReport;
    reader.bytesToRead = reader.byteLength;
    bool result = ReadText(reader, text);
    reader.file.reset();
    reader.modeFlags &= ~READ_MODE;
    if (openReport.empty())
        openReport = reader.encodingName.empty() ? u"ANSI " : reader.encodingName + u" ";
    if (flags != nullptr)
        *flags = reader.modeFlags;
    if (status != nullptr)
        *status = openReport + reader.readReport;
    return result;
}

/*
 * Parses one line of text as a flat JSON object in a single pass from left to right. ParseJsonLine
 * gives the line to a Reader, whose Object method alternates keys and values and refuses the whole
 * line at the first thing that does not fit. Values keep their text and a kind, and JsonText later
 * picks strings out of the resulting map.
 */
#include "json_line.h"

#include "utf8_text.h"

namespace {

// Good for one parse: at_ only moves forward, and a method that fails may leave it in the middle
// of a token, so callers give up instead of trying something else. The text is held by reference
// and must outlive the Reader.
class Reader {
public:
    explicit Reader(const std::string &text) : text_(text) {}

    std::optional<JsonObject> Object()
    {
        JsonObject object;
        Skip();
        if (!Take('{'))
            return std::nullopt;
        Skip();
        if (!Take('}')) {
            // After a comma the loop demands another key, so {"a":1,} is refused, while {} never
            // enters it.
            do {
                Skip();
                std::string key;
                JsonValue value;
                if (!String(key))
                    return std::nullopt;
                Skip();
                if (!Take(':'))
                    return std::nullopt;
                Skip();
                if (!Value(value))
                    return std::nullopt;
                // When a key comes twice, the later value replaces the earlier one.
                object[key] = value;
                Skip();
            } while (Take(','));
            if (!Take('}'))
                return std::nullopt;
        }
        Skip();
        if (at_ != text_.size())
            return std::nullopt;
        return object;
    }

private:
    bool Take(char c)
    {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // at_ never passes the end of the text, which compare needs in order not to throw; a remainder
    // shorter than the word simply differs. What follows the word is not looked at here: in
    // {"a":truex} the x is refused by Object, which wants a comma or a brace.
    bool TakeWord(const char *word)
    {
        const std::string w(word);
        if (text_.compare(at_, w.size(), w) != 0)
            return false;
        at_ += w.size();
        return true;
    }
    // A line feed is not skipped, so the caller must have cut it off; a carriage return left
    // before it does no harm.
    void Skip()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r'))
            ++at_;
    }
    // Shifts in four hex digits of either case, the highest first: 00e9 gives 0xE9.
    bool Hex4(unsigned &unit)
    {
        if (at_ + 4 > text_.size())
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }
    // Appends to `out`, so callers pass an empty string. Running out of text before the closing
    // quote is a failure.
    bool String(std::string &out)
    {
        if (!Take('"'))
            return false;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return true;
            // Without the cast, bytes of UTF-8 sequences would be negative where char is signed,
            // and would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size())
                return false;
            const char escaped = text_[at_++];
            switch (escaped) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned unit = 0;
                if (!Hex4(unit))
                    return false;
                std::u16string units(1, static_cast<char16_t>(unit));
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    unsigned low = 0;
                    if (!TakeWord("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    units += static_cast<char16_t>(low);
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    return false;
                }
                out += Utf16ToUtf8(units);
                break;
            }
            default: return false;
            }
        }
        return false;
    }
    bool Value(JsonValue &value)
    {
        if (at_ < text_.size() && text_[at_] == '"') {
            value.kind = JsonValue::String;
            return String(value.text);
        }
        for (const char *word : {"true", "false"}) {
            if (TakeWord(word)) {
                value.kind = JsonValue::Bool;
                value.text = word;
                return true;
            }
        }
        if (TakeWord("null")) {
            value.kind = JsonValue::Null;
            return true;
        }
        const size_t start = at_;
        Take('-');
        while (at_ < text_.size() && ((text_[at_] >= '0' && text_[at_] <= '9') || text_[at_] == '.' ||
                                      text_[at_] == 'e' || text_[at_] == 'E' || text_[at_] == '+' ||
                                      text_[at_] == '-'))
            ++at_;
        // Nothing taken, or only a minus sign, is no number. An opening brace or bracket also ends
        // here, which is how nested objects and arrays are refused.
        if (at_ == start || (at_ == start + 1 && text_[start] == '-'))
            return false;
        value.kind = JsonValue::Number;
        value.text = text_.substr(start, at_ - start);
        return true;
    }

    const std::string &text_;
    size_t at_ = 0;
};

} // namespace

std::optional<JsonObject> ParseJsonLine(const std::string &line) { return Reader(line).Object(); }

std::string JsonText(const JsonObject &object, const std::string &key, const std::string &fallback)
{
    const auto found = object.find(key);
    return found != object.end() && found->second.kind == JsonValue::String ? found->second.text : fallback;
}

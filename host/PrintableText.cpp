#include "PrintableText.h"

#include <cstdint>

namespace kelhost {
namespace {

// The length of the valid UTF-8 sequence that begins at `at`, or 0.
size_t SequenceLength(std::string_view text, size_t at) {
    auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<uint8_t>(text[at + i]) : 0; };
    uint8_t lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length;
    uint8_t low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;      // no overlong forms
        else if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        else if (lead == 0xF4) high = 0x8F; // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

void AppendEscape(std::string &out, uint8_t byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (byte == '\n') out += "\\n";
    else if (byte == '\r') out += "\\r";
    else if (byte == '\t') out += "\\t";
    else out += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 15]};
}

} // namespace

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        uint8_t lead = static_cast<uint8_t>(text[at]);
        size_t length = SequenceLength(text, at);
        // U+0080 to U+009F, the C1 controls, are 0xC2 0x80 to 0xC2 0x9F.
        bool control = lead < 0x20 || lead == 0x7F ||
                       (length == 2 && lead == 0xC2 && static_cast<uint8_t>(text[at + 1]) < 0xA0);
        if (lead == '\\') {
            out += "\\\\"; // so that every escape reads back as one name
            ++at;
        } else if (length == 0 || control) {
            for (size_t i = 0; i < (length == 0 ? 1 : length); ++i) AppendEscape(out, static_cast<uint8_t>(text[at + i]));
            at += length == 0 ? 1 : length;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

} // namespace kelhost

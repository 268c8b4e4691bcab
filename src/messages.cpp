#include "messages.h"

#include "error_stream.h"

// The length of the well-formed UTF-8 sequence that starts at text[at] and
// the code point it encodes, or 0 when the byte there starts none (a stray
// continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short).
static std::size_t utf8Sequence(const std::string &text, std::size_t at, char32_t &codePoint)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // The second byte's range, which rules out overlong forms, surrogates and
    // code points past U+10FFFF; later bytes are 0x80 to 0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return 0;
        codePoint = codePoint << 6 | (next & 0x3F);
    }
    return length;
}

// Characters a terminal obeys or that hide or reorder the text around them:
// the C0 and C1 controls, DEL, and Unicode's bidirectional and invisible
// format characters.
static bool isHiddenOrControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

std::string escapeForTerminal(const std::string &text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t codePoint = 0;
        const std::size_t length = utf8Sequence(text, at, codePoint);
        if (length > 0 && !isHiddenOrControl(codePoint)) {
            shown.append(text, at, length);
            at += length;
            continue;
        }
        // A byte that starts no character, or each byte of one that is escaped.
        for (const std::size_t end = at + (length > 0 ? length : 1); at < end; ++at) {
            const auto byte = static_cast<unsigned char>(text[at]);
            shown += "\\x";
            shown.push_back(digits[byte >> 4]);
            shown.push_back(digits[byte & 0xF]);
        }
    }
    return shown;
}

std::string messageLine(const std::string &line)
{
    return escapeForTerminal(line) + "\n";
}

int fail(const std::string &line)
{
    writeStandardError(messageLine(line));
    holdTheMessage();
    return 1;
}

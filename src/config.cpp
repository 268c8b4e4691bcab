#include "config.h"

#include <sys/stat.h>

#include <limits>

static bool isSeparator(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::FILE *openConfig(const std::string &path)
{
    std::FILE *in = std::fopen(path.c_str(), "r");
    struct stat status = {};
    if (in && (fstat(fileno(in), &status) != 0 || S_ISDIR(status.st_mode))) {
        (void)std::fclose(in);
        return nullptr;
    }
    return in;
}

FieldStatus readField(std::FILE *in, std::string &field)
{
    field.clear();
    int c = std::getc(in);
    while (c != EOF && isSeparator(c))
        c = std::getc(in);
    while (c != EOF && !isSeparator(c)) {
        if (field.size() == maxFieldLength)
            return FieldStatus::tooLong;
        field.push_back(static_cast<char>(c));
        c = std::getc(in);
    }
    return field.empty() ? FieldStatus::missing : FieldStatus::ok;
}

bool parseFrameCount(const std::string &text, int32_t &frameCount)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size() || text[i] < '0' || text[i] > '9')
        return false;

    // Accumulate the magnitude in 64 bits; stopping at 2^31 keeps it far from overflow.
    const int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + (negative ? 1 : 0);
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > limit)
            return false;
    }
    frameCount = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

std::string escapeControlBytes(const std::string &text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            shown.push_back(digits[byte >> 4]);
            shown.push_back(digits[byte & 0xF]);
        } else {
            shown.push_back(c);
        }
    }
    return shown;
}

/*
 * Cuts a byte stream into fields at white space and turns a field's text into a number. Both
 * readers finish in readRest, handing it the byte they have already taken from the stream. The
 * separator that ends a field is consumed, so the next call starts just after it.
 */
#include "config.h"

#include "command_line.h"

#include <sys/stat.h>

#include <limits>

static bool isSeparator(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::FILE *openConfig(const std::string &path)
{
    std::FILE *in = openForReading(path);
    struct stat status = {};
    if (in && (fstat(fileno(in), &status) != 0 || S_ISDIR(status.st_mode))) {
        (void)std::fclose(in);
        return nullptr;
    }
    return in;
}

// Reads on from c, which follows what field holds, to the end of the field.
static FieldStatus readRest(std::FILE *in, int c, std::string &field)
{
    while (c != EOF && !isSeparator(c)) {
        // Tested before the push: a field of exactly 4095 bytes is ok, while a 4096th byte is
        // taken from the stream but not stored.
        if (field.size() == maxFieldLength)
            return FieldStatus::tooLong;
        field.push_back(static_cast<char>(c));
        c = std::getc(in);
    }
    return field.empty() ? FieldStatus::missing : FieldStatus::ok;
}

static int skipSeparators(std::FILE *in, int c)
{
    while (c != EOF && isSeparator(c))
        c = std::getc(in);
    return c;
}

FieldStatus readField(std::FILE *in, std::string &field)
{
    field.clear();
    return readRest(in, skipSeparators(in, std::getc(in)), field);
}

FieldStatus readFirstField(std::FILE *in, std::string &field)
{
    static const char mark[] = "\xEF\xBB\xBF";
    const std::size_t markLength = sizeof mark - 1;
    field.clear();
    int c = std::getc(in);
    // The bytes of a partial mark are not white space: they start the field.
    while (field.size() < markLength && c == static_cast<unsigned char>(mark[field.size()])) {
        field.push_back(static_cast<char>(c));
        c = std::getc(in);
    }
    // A whole mark is dropped. After a partial one, such as EF BB and then a space, no separators
    // are skipped, so those two bytes are the field.
    if (field.size() == markLength)
        field.clear();
    if (field.empty())
        c = skipSeparators(in, c);
    return readRest(in, c, field);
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
        // "-2147483648" just passes, as its limit is one higher; "2147483648" is refused, leaving
        // frameCount untouched.
        if (magnitude > limit)
            return false;
    }
    frameCount = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

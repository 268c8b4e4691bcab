// libFuzzer harness over the configuration reader: any bytes read as a
// configuration file keep the reader's promises, and the frame count agrees
// with the C library's own reading of the number.
#include "config.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static bool isSeparator(char c)
{
    return std::strchr(" \t\n\r\v\f", c) != nullptr && c != '\0';
}

static void check(bool condition)
{
    if (!condition)
        std::abort();
}

static void checkField(FieldStatus status, const std::string &field)
{
    if (status == FieldStatus::tooLong)
        return;
    check(field.size() <= maxFieldLength);
    check((status == FieldStatus::ok) == !field.empty());
    for (char c : field)
        check(!isSeparator(c));
}

static void checkCount(const std::string &text)
{
    int32_t count = 0;
    const bool valid = parseFrameCount(text, count);

    // strtoll skips leading blanks, which a field never has, and stops at a NUL.
    const bool numeric = !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) ||
                                           ((text[0] == '+' || text[0] == '-') && text.size() > 1 &&
                                            std::isdigit(static_cast<unsigned char>(text[1]))));
    errno = 0;
    const long long expected = numeric ? std::strtoll(text.c_str(), nullptr, 10) : 0;
    const bool fits = numeric && errno != ERANGE && expected >= INT32_MIN && expected <= INT32_MAX;
    check(valid == fits);
    if (valid)
        check(count == expected);
}

// The first field after a leading byte-order mark is what the plain reader
// finds in the rest of the file; without one, what it finds in all of it.
static void checkFirstField(std::string bytes, FieldStatus status, const std::string &field)
{
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    std::FILE *in = fmemopen(bytes.data(), bytes.size(), "r");
    check(in != nullptr);
    std::string plain;
    check(readField(in, plain) == status);
    std::fclose(in);
    check(status == FieldStatus::tooLong || plain == field);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string bytes(reinterpret_cast<const char *>(data), size);
    std::FILE *in = fmemopen(bytes.data(), bytes.size(), "r");
    check(in != nullptr);
    std::string path, count;
    const FieldStatus pathStatus = readFirstField(in, path);
    checkField(pathStatus, path);
    checkFirstField(bytes, pathStatus, path);
    if (pathStatus == FieldStatus::tooLong) {
        std::fclose(in);
        return 0;
    }
    const FieldStatus countStatus = readField(in, count);
    std::fclose(in);
    checkField(countStatus, count);
    if (countStatus != FieldStatus::tooLong)
        checkCount(count);
    checkCount(std::string(reinterpret_cast<const char *>(data), size));
    return 0;
}

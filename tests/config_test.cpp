/*
 * Checks the configuration readers and the frame count parser against tables of inputs. Each field
 * case becomes an in-memory stream, from which readFirstField takes the path and readField then
 * takes the count, so the second call depends on where the first one stopped. The parser is tested
 * apart from the streams, on plain strings.
 */
#include "config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace {

// The text as a read-only stream, as the program reads a file.
struct Text {
    // Declared before stream because the stream reads this buffer: members are built in this order
    // and destroyed in reverse, so fclose runs while the bytes still exist. A Text must stay where
    // it was built, since moving a short string would leave the stream on the old buffer.
    std::string bytes;
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> stream;
    explicit Text(std::string content)
        : bytes(std::move(content)), stream(fmemopen(bytes.data(), bytes.size(), "r"), std::fclose)
    {
    }
};

// An expected text is compared unless its status is tooLong; for missing it is the empty string.
struct FieldsCase {
    const char *name;
    std::string content;
    FieldStatus pathStatus;
    std::string path;
    FieldStatus countStatus;
    std::string count;
};

// The longest field accepted and one a single byte over it, to pin the limit from both sides.
const std::string longest(maxFieldLength, 'a');
const std::string tooLong(maxFieldLength + 1, 'a');

// Contents with NUL bytes are given an explicit length, as a plain literal would end at the first
// NUL: "wa\0lk.png 8" is 11 bytes. The mark before the count is split into two literals because a
// hex escape takes in all hex digits that follow, and "\xBF8" would be read as one escape.
const FieldsCase fieldsCases[] = {
    {"one line", "walk.png 8", FieldStatus::ok, "walk.png", FieldStatus::ok, "8"},
    {"two lines", "walk.png\n8\n", FieldStatus::ok, "walk.png", FieldStatus::ok, "8"},
    {"crlf", "walk.png\r\n8\r\n", FieldStatus::ok, "walk.png", FieldStatus::ok, "8"},
    {"blanks and tabs", " \t walk.png \t\t  8", FieldStatus::ok, "walk.png", FieldStatus::ok, "8"},
    {"vertical tab and form feed", "\v\fwalk.png\f\v8", FieldStatus::ok, "walk.png",
     FieldStatus::ok, "8"},
    // A mark that starts the file is skipped; anywhere else it is part of its field.
    {"byte-order mark", "\xEF\xBB\xBFwalk.png 8", FieldStatus::ok, "walk.png", FieldStatus::ok,
     "8"},
    {"mark, then a line end", "\xEF\xBB\xBF\r\nwalk.png 8", FieldStatus::ok, "walk.png",
     FieldStatus::ok, "8"},
    {"mark alone", "\xEF\xBB\xBF", FieldStatus::missing, "", FieldStatus::missing, ""},
    {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBFwalk.png 8", FieldStatus::ok, "\xEF\xBB\xBFwalk.png",
     FieldStatus::ok, "8"},
    {"mark after white space", " \xEF\xBB\xBFwalk.png 8", FieldStatus::ok, "\xEF\xBB\xBFwalk.png",
     FieldStatus::ok, "8"},
    {"mark before the count",
     "walk.png \xEF\xBB\xBF"
     "8",
     FieldStatus::ok, "walk.png", FieldStatus::ok,
     "\xEF\xBB\xBF"
     "8"},
    {"part of a mark", "\xEF\xBBwalk.png 8", FieldStatus::ok, "\xEF\xBBwalk.png", FieldStatus::ok,
     "8"},
    {"part of a mark, then a blank", "\xEF\xBB walk.png", FieldStatus::ok, "\xEF\xBB",
     FieldStatus::ok, "walk.png"},
    {"UTF-16", std::string("\xFF\xFEw\0a\0", 6), FieldStatus::ok, std::string("\xFF\xFEw\0a\0", 6),
     FieldStatus::missing, ""},
    {"trailing text", "walk.png 8 frames, 12 more\n# note", FieldStatus::ok, "walk.png",
     FieldStatus::ok, "8"},
    {"count with letters", "walk.png 12abc", FieldStatus::ok, "walk.png", FieldStatus::ok, "12abc"},
    {"NUL in path", std::string("wa\0lk.png 8", 11), FieldStatus::ok, std::string("wa\0lk.png", 9),
     FieldStatus::ok, "8"},
    {"missing count", "walk.png\n", FieldStatus::ok, "walk.png", FieldStatus::missing, ""},
    {"empty file", "", FieldStatus::missing, "", FieldStatus::missing, ""},
    {"only white space", " \r\n\t\n", FieldStatus::missing, "", FieldStatus::missing, ""},
    {"4095-byte path", longest + " 3", FieldStatus::ok, longest, FieldStatus::ok, "3"},
    {"4095-byte path after a mark", "\xEF\xBB\xBF" + longest + " 3", FieldStatus::ok, longest,
     FieldStatus::ok, "3"},
    {"4096-byte path", tooLong + " 3", FieldStatus::tooLong, "", FieldStatus::missing, ""},
    {"4096-byte count", "walk.png " + tooLong, FieldStatus::ok, "walk.png", FieldStatus::tooLong,
     ""},
};

class ReadFields : public testing::TestWithParam<FieldsCase> {};

TEST_P(ReadFields, ReadsPathThenCount)
{
    const FieldsCase &c = GetParam();
    Text text(c.content);
    std::FILE *in = text.stream.get();
    ASSERT_NE(in, nullptr);
    std::string path, count;
    EXPECT_EQ(readFirstField(in, path), c.pathStatus);
    // The read gave up inside the path, so what follows in the stream is no count; that row's
    // count columns are not checked.
    if (c.pathStatus == FieldStatus::tooLong)
        return;
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(readField(in, count), c.countStatus);
    if (c.countStatus != FieldStatus::tooLong) {
        EXPECT_EQ(count, c.count);
    }
}

INSTANTIATE_TEST_SUITE_P(Config, ReadFields, testing::ValuesIn(fieldsCases), [](const auto &info) {
    // GoogleTest allows only letters, digits and underscores here, so "4095-byte path" becomes
    // "4095_byte_path". Names must still differ after the replacement.
    std::string name = info.param.name;
    for (char &ch : name)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// A field far longer than the limit, like /dev/zero read as a configuration:
// the read stops right after the byte past the limit.
TEST(Config, LongFieldStopsAfterTheLimit)
{
    // 1048576 bytes without any white space, so only the limit can end the read.
    Text text(std::string(1 << 20, 'a'));
    ASSERT_NE(text.stream, nullptr);
    std::string field;
    EXPECT_EQ(readField(text.stream.get(), field), FieldStatus::tooLong);
    // ftell gives the bytes consumed, not those buffered: the whole limit plus the one byte that
    // shows the field is too long.
    EXPECT_EQ(std::ftell(text.stream.get()), static_cast<long>(maxFieldLength + 1));
}

// value counts only when valid is true.
struct CountCase {
    std::string text;
    bool valid;
    int32_t value;
};

// One sign may lead, and at least one digit must follow it. Parsing stops at the first character
// that is no digit, so "1.5" gives 1 and "0x10" gives 0. Both ends of the int32_t range pass, and
// one step beyond either is refused.
const CountCase countCases[] = {
    {"8", true, 8},
    {"+2", true, 2},
    {"-3", true, -3},
    {"0", true, 0},
    {"007", true, 7},
    {"12abc", true, 12},
    {"1.5", true, 1},
    {"0x10", true, 0},
    {"2147483647", true, 2147483647},
    {"-2147483648", true, INT32_MIN},
    {"2147483648", false, 0},
    {"-2147483649", false, 0},
    {"99999999999999999999999", false, 0},
    {"", false, 0},
    {"abc", false, 0},
    {"+", false, 0},
    {"-", false, 0},
    {"+-1", false, 0},
    {"--1", false, 0},
    {"x12", false, 0},
};

TEST(Config, ParsesFrameCount)
{
    for (const CountCase &c : countCases) {
        // No row expects 12345, so a parse that reports success without storing a result fails the
        // comparison below.
        int32_t value = 12345;
        EXPECT_EQ(parseFrameCount(c.text, value), c.valid) << "'" << c.text << "'";
        if (c.valid) {
            EXPECT_EQ(value, c.value) << "'" << c.text << "'";
        }
    }
}

} // namespace

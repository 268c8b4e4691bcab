#include "config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace {

// The text as a read-only stream, as the program reads a file.
struct Text {
    std::string bytes;
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> stream;
    explicit Text(std::string content)
        : bytes(std::move(content)), stream(fmemopen(bytes.data(), bytes.size(), "r"), std::fclose)
    {
    }
};

struct FieldsCase {
    const char *name;
    std::string content;
    FieldStatus pathStatus;
    std::string path;
    FieldStatus countStatus;
    std::string count;
};

const std::string longest(maxFieldLength, 'a');
const std::string tooLong(maxFieldLength + 1, 'a');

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
    if (c.pathStatus == FieldStatus::tooLong)
        return;
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(readField(in, count), c.countStatus);
    if (c.countStatus != FieldStatus::tooLong) {
        EXPECT_EQ(count, c.count);
    }
}

INSTANTIATE_TEST_SUITE_P(Config, ReadFields, testing::ValuesIn(fieldsCases), [](const auto &info) {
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
    Text text(std::string(1 << 20, 'a'));
    ASSERT_NE(text.stream, nullptr);
    std::string field;
    EXPECT_EQ(readField(text.stream.get(), field), FieldStatus::tooLong);
    EXPECT_EQ(std::ftell(text.stream.get()), static_cast<long>(maxFieldLength + 1));
}

struct CountCase {
    std::string text;
    bool valid;
    int32_t value;
};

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
        int32_t value = 12345;
        EXPECT_EQ(parseFrameCount(c.text, value), c.valid) << "'" << c.text << "'";
        if (c.valid) {
            EXPECT_EQ(value, c.value) << "'" << c.text << "'";
        }
    }
}

// What a terminal would obey, or what would hide or reorder the text, is
// escaped byte by byte; text in any script is shown as it is.
TEST(Config, MessagesEscapeWhatTheTerminalWouldObeyOrHide)
{
    const struct {
        std::string text, shown;
    } cases[] = {
        {"walk.png", "walk.png"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1B]0;owned\x07\x1B[2J", "\\x1B]0;owned\\x07\\x1B[2J"},
        {"tab\tline\nend\r", "tab\\x09line\\x0Aend\\x0D"},
        {"\x1F \x7E\x7F", "\\x1F ~\\x7F"},
        // Letters of every script, and characters just beside the escaped ranges.
        {"l\xC3\xA9zard \xD1\x8F\xD1\x89\xD0\xB5\xD1\x80\xD0\xB8\xD1\x86\xD0\xB0 "
         "\xE8\x9C\xA5\xE8\x9C\xB4 \xD8\xB3\xD8\xAD\xD9\x84\xD9\x8A\xD8\xA9 \xF0\x9F\xA6\x8E",
         "l\xC3\xA9zard \xD1\x8F\xD1\x89\xD0\xB5\xD1\x80\xD0\xB8\xD1\x86\xD0\xB0 "
         "\xE8\x9C\xA5\xE8\x9C\xB4 \xD8\xB3\xD8\xAD\xD9\x84\xD9\x8A\xD8\xA9 \xF0\x9F\xA6\x8E"},
        {"\xC2\xA0\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA5\xEF\xBB\xBE",
         "\xC2\xA0\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA5\xEF\xBB\xBE"},
        // C1 controls: U+009B is CSI, U+0085 NEL.
        {"a\xC2\x9B"
         "31mb.png",
         "a\\xC2\\x9B31mb.png"},
        {"\xC2\x80\xC2\x85\xC2\x9F", "\\xC2\\x80\\xC2\\x85\\xC2\\x9F"},
        // Format characters: RIGHT-TO-LEFT OVERRIDE, the zero-width ones, the
        // isolates, the Arabic letter mark, a byte-order mark inside the text.
        {"evil\xE2\x80\xAEgnp.exe", "evil\\xE2\\x80\\xAEgnp.exe"},
        {"\xE2\x80\x8B\xE2\x80\x8F\xE2\x80\xAA\xE2\x81\xA0\xE2\x81\xA4",
         "\\xE2\\x80\\x8B\\xE2\\x80\\x8F\\xE2\\x80\\xAA\\xE2\\x81\\xA0\\xE2\\x81\\xA4"},
        {"\xE2\x81\xA6\xE2\x81\xA9\xD8\x9C\xEF\xBB\xBF",
         "\\xE2\\x81\\xA6\\xE2\\x81\\xA9\\xD8\\x9C\\xEF\\xBB\\xBF"},
        // Not UTF-8: a lone 0x9B (CSI on 8-bit terminals), stray continuation
        // bytes, overlong forms, a surrogate, past U+10FFFF, a sequence cut
        // short, UTF-16 as Notepad writes it.
        {"x\x9B"
         "31my.png",
         "x\\x9B31my.png"},
        {"\x80\xBF\xFF\xFE", "\\x80\\xBF\\xFF\\xFE"},
        {"\xC0\xAF\xE0\x80\xAF\xF0\x80\x80\xAF", "\\xC0\\xAF\\xE0\\x80\\xAF\\xF0\\x80\\x80\\xAF"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"ab\xE2\x80", "ab\\xE2\\x80"},
        {"\xE2\x80"
         "c",
         "\\xE2\\x80"
         "c"},
        {std::string("\xFF\xFEs\0l\0", 6), "\\xFF\\xFEs\\x00l\\x00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(escapeForTerminal(c.text), c.shown) << c.shown;
}

} // namespace

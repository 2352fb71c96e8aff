// UTF-16 text helpers, the decimal parse behind the role test, and the
// Windows command-line rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/wide_text.h"
#include "onefile/onefile.h"
#include "platform/command_line.h"
#include "platform/unicode.h"

namespace {

// The call with a null buffer returns the length without the terminator; the second call passes
// one unit more, so the terminator goes into the string's own end slot.
std::string utf8_of(const std::u16string& text) {
  std::string out(convert_utf16_to_utf8(text.c_str(), nullptr, 0), '\0');
  convert_utf16_to_utf8(text.c_str(), out.data(), out.size() + 1);
  return out;
}

std::u16string utf16_of(const std::string& text) {
  std::u16string out(convert_utf8_to_utf16(text.c_str(), nullptr, 0), u'\0');
  convert_utf8_to_utf16(text.c_str(), out.data(), out.size() + 1);
  return out;
}

TEST(Unicode, ConvertsBothWaysAndKeepsInvalidBytes) {
  EXPECT_EQ(utf8_of(u"K\u00e4se \u6f22\U0001F600"), "K\xc3\xa4se \xe6\xbc\xa2\xf0\x9f\x98\x80");
  EXPECT_EQ(utf16_of("K\xc3\xa4se \xf0\x9f\x98\x80"), u"K\u00e4se \U0001F600");
  // Bytes that are no UTF-8 (a Latin-1 name, an encoded surrogate) survive the trip.
  for (std::string name : {"caf\xe9", "\xed\xa0\x80x", "\xff\xfe", "a\xc3"}) {
    EXPECT_EQ(utf8_of(utf16_of(name)), name);
  }
}

// The application header reverses what the launcher does to the system's
// bytes, for any bytes.
TEST(Unicode, ApplicationHeaderGivesBackTheSystemsBytes) {
  for (std::string bytes :
       {std::string("plain/path"), std::string("/t\\x/K\xc3\xa4se"), std::string("caf\xe9"),
        std::string("\xed\xa0\x80x\xff\x80"), std::string("\xf0\x9f\x98\x80\xc3")}) {
    // For any bytes, to_native gives back exactly what went into the UTF-8 to UTF-16 conversion.
    EXPECT_EQ(onefile::to_native(utf16_of(bytes).c_str()), bytes);
  }
  char small[4];
  // Capacity 4 gets "abc" and its terminator, and the result is the whole length: 3 bytes plus 2
  // for "ä" gives 5.
  EXPECT_EQ(onefile_to_native(u"abc\u00e4", small, sizeof small), 5u);
  EXPECT_STREQ(small, "abc");
}

TEST(Unicode, CutsShortWithinCapacityAndReportsTheWholeLength) {
  char small[4];
  // Writes as much as fits with the terminator and returns the full length of 6.
  EXPECT_EQ(convert_utf16_to_utf8(u"abcdef", small, sizeof small), 6u);
  EXPECT_STREQ(small, "abc");
}

struct DecimalCase {
  std::u16string text;
  bool whole;  // digits with nothing after them, in range
  long long value;
};

TEST(ParseDecimal, FollowsTheRuntimeRules) {
  const std::vector<DecimalCase> cases = {
      {u"1234", true, 1234},     {u"  42", true, 42},        {u"+7", true, 7},
      {u"-12", true, -12},       {u"0042", true, 42},        {u"2147483647", true, 2147483647},
      {u"2147483648", false, 0}, {u"-2147483649", false, 0}, {u"99999999999999999999", false, 0},
      {u"abc", false, 0},        {u"12a", false, 0},         {u"", false, 0},
      {u"- 1", false, 0},        {u"12 ", false, 0},
  };
  for (const DecimalCase& c : cases) {
    ParsedDecimal parsed = parse_decimal(c.text.c_str());
    // Whole means in range, at least one unit used, and the parse stopped at the terminator; so
    // leading spaces and a sign pass, while "12 " and "- 1" fail.
    bool whole = !parsed.out_of_range && parsed.end != c.text.c_str() && *parsed.end == 0;
    EXPECT_EQ(whole, c.whole) << utf8_of(c.text);
    if (c.whole) {
      EXPECT_EQ(parsed.value, c.value) << utf8_of(c.text);
    }
  }
}

std::u16string quoted(const std::u16string& argument) {
  std::u16string out;
  // The callback receives each output unit in order.
  quote_command_line_argument(argument.c_str(), [&](char16_t unit) { out += unit; });
  return out;
}

std::vector<std::u16string> split(const std::u16string& line) {
  std::vector<char16_t> units(line.size() + 2);
  // A line of n units holds at most (n + 1) / 2 arguments, each one unit with a separator after
  // it, so n / 2 + 2 entries are enough.
  std::vector<char16_t*> starts(line.size() / 2 + 2);
  size_t count = split_command_line(line.c_str(), units.data(), starts.data());
  return std::vector<std::u16string>(starts.begin(), starts.begin() + static_cast<long>(count));
}

TEST(CommandLine, QuotesTheWorkedCases) {
  // Text with no space is left bare. Otherwise it is quoted, backslashes before a quote or before
  // the closing quote are doubled, a quote becomes \", and an empty argument becomes "".
  EXPECT_EQ(quoted(u"C:\\dir\\app.exe"), u"C:\\dir\\app.exe");
  EXPECT_EQ(quoted(u"C:\\My Apps\\app.exe"), u"\"C:\\My Apps\\app.exe\"");
  EXPECT_EQ(quoted(u"a\\\"b"), u"\"a\\\\\\\"b\"");
  EXPECT_EQ(quoted(u"a b\\"), u"\"a b\\\\\"");
  EXPECT_EQ(quoted(u"\""), u"\"\\\"\"");
  EXPECT_EQ(quoted(u""), u"\"\"");
}

TEST(CommandLine, ArgumentsSurviveJoiningAndSplitting) {
  const std::vector<std::u16string> arguments = {
      u"C:\\Program Files\\app.exe",
      u"plain",
      u"a b",
      u"tab\there",
      u"line\nfeed",
      u"v\vt",
      u"\"",
      u"\"\"",
      u"a\\\"b",
      u"trailing\\",
      u"two\\\\",
      u"\\\\server\\share\\",
      u"",
      u"\\",
      u"mid\\\\dle \"q\" \\\\\"",
      u"K\u00e4se \U0001F600",
      u"  ",
  };
  std::vector<char16_t*> vector;
  for (const std::u16string& argument : arguments)
    vector.push_back(const_cast<char16_t*>(argument.c_str()));
  std::u16string line;
  for (size_t i = 0; i < vector.size(); ++i) {
    if (i > 0) line += u' ';
    quote_command_line_argument(vector[i], [&](char16_t unit) { line += unit; });
  }
  // Quoting each argument and joining them with single spaces splits back into the same list,
  // including empty and whitespace-only arguments.
  EXPECT_EQ(split(line.c_str()), arguments);
}

TEST(CommandLine, SplitsByTheWindowsRules) {
  EXPECT_EQ(split(u"\"C:\\a b\\x.exe\" one"),
            (std::vector<std::u16string>{u"C:\\a b\\x.exe", u"one"}));
  // Three backslashes and a quote give one backslash and a literal quote, and a quoted part in the
  // middle of an argument joins the text around it.
  EXPECT_EQ(split(u"x.exe a\\\\\\\"b \"c d\"e"),
            (std::vector<std::u16string>{u"x.exe", u"a\\\"b", u"c de"}));
  // Inside quotes, "" gives a literal quote, and tabs separate arguments like spaces.
  EXPECT_EQ(split(u"x.exe \"a\"\"b\" \t c"),
            (std::vector<std::u16string>{u"x.exe", u"a\"b", u"c"}));
  // Trailing spaces add no empty argument.
  EXPECT_EQ(split(u"x.exe   "), std::vector<std::u16string>{u"x.exe"});
}

}  // namespace

// The five reporting forms: text, stream and how the process ends.
#include "base/fatal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "support/system_calls_guard.h"

namespace {

const char* system_text = nullptr;

// Follows the describe_error contract the code relies on: it returns the length written, or 0 when
// no text is known (system_text null); snprintf truncates to capacity.
uint32_t fake_describe_error(uint32_t, char* buffer, uint32_t capacity) {
  if (system_text == nullptr) return 0;
  snprintf(buffer, capacity, "%s", system_text);
  return static_cast<uint32_t>(strlen(buffer));
}

// The death-test child points standard output at standard error with dup2, because only standard
// error is matched; the expected text then proves the message went to standard output, ended with
// a newline, and the exit code was 2.
TEST(FatalDeathTest, FormAWritesTheMessageToStandardOutput) {
  // Standard error is what the death test sees: only the redirected output shows.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        fatal_error("Error, failed to register signal handler.");
      },
      ::testing::ExitedWithCode(2), "^Error, failed to register signal handler.\n$");
  // Standard output is not redirected here, so the empty match shows only that nothing reaches
  // standard error.
  EXPECT_EXIT(fatal_header_missing(), ::testing::ExitedWithCode(2), "^$");
}

TEST(FatalDeathTest, FormBIsOneLineWithCodeAndTrimmedSystemText) {
  struct Case {
    const char* text;
    uint32_t code;
    const char* expected;
  };
  // Trailing CR and LF are trimmed but a trailing blank stays; all line ends trim to nothing;
  // 0xC0000005 prints signed as -1073741819; a zero-length answer becomes "unknown error".
  const Case cases[] = {
      {"The system cannot find the file specified.\r\n", 2,
       "^Error, load DLL. \\(\\[Error 2\\] The system cannot find the file specified.\\)\n$"},
      {"\r\n\n\r", 5, "^Error, load DLL. \\(\\[Error 5\\] \\)\n$"},
      {"Trailing blank \r\n", 0xC0000005,
       "^Error, load DLL. \\(\\[Error -1073741819\\] Trailing blank \\)\n$"},
      {nullptr, 1234, "^Error, load DLL. \\(\\[Error 1234\\] unknown error\\)\n$"},
  };
  for (const Case& c : cases) {
    // Set before EXPECT_EXIT so the child process running the statement sees this case's text.
    system_text = c.text;
    EXPECT_EXIT(
        {
          os::system_calls.describe_error = fake_describe_error;
          fatal_error_with_code("Error, load DLL.", c.code);
        },
        ::testing::ExitedWithCode(2), c.expected);
  }
  system_text = "Access is denied.\r\n";
  EXPECT_EXIT(
      {
        os::system_calls.describe_error = fake_describe_error;
        fatal_launch_failed(5);
      },
      ::testing::ExitedWithCode(2),
      "^Error, couldn't launch child \\(\\[Error 5\\] Access is denied.\\)\n$");
}

// The path as the system names it: UTF-8, and a byte that is not UTF-8 as
// that very byte.
TEST(FatalDeathTest, FormCNamesThePathInTheSystemsBytes) {
  // The lone surrogate u"\xdce9" comes out as the single byte 0xE9, and the path's backslash is
  // printed as is (doubled only for the regex).
  EXPECT_EXIT(fatal_open_failed(u"/t\\x/onefile_1/K\u00e4se-\xdce9.txt"),
              ::testing::ExitedWithCode(2),
              "^Error, failed to open '/t\\\\x/onefile_1/K\xc3\xa4se-\xe9.txt' for writing.\n$");
}

TEST(FatalDeathTest, FormDShowsTheTemplateAndAborts) {
  // Form D ends with abort, not exit code 2; the template is shown verbatim, with its braces and
  // backslash escaped in the regex.
  EXPECT_EXIT(fatal_expand_failed(u"{TEMP}\\onefile_{PID}"), ::testing::KilledBySignal(SIGABRT),
              "^Error, couldn't runtime expand spec '\\{TEMP\\}\\\\onefile_\\{PID\\}'.\n$");
}

TEST(FatalDeathTest, SilentAbortWritesNothingAndFlushesNothing) {
  // The text sits in the stdio buffer of the redirected standard output; silent_abort ends the
  // process without flushing it, so the match stays empty.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        fputs("buffered, never flushed", stdout);
        silent_abort();
      },
      ::testing::KilledBySignal(SIGABRT), "^$");
}

}  // namespace

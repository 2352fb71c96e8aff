// Path templates, the random part and the environment they hand over through.
#include "paths/path_template.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <utility>

#include "base/wide_text.h"
#include "paths/environment.h"
#include "paths/random_part.h"
#include "paths/template_kind.h"
#include "support/system_calls_guard.h"

namespace {

// Temp folder that fake_temp_path reports; a test that changes it sets u"/T/" back before it ends,
// because later tests expect that value.
const char16_t* fake_temp = u"/T/";
// Kept at namespace level because the lambda in set_program captures nothing (so it can be stored
// as a plain function pointer) and has to read the name from here.
std::u16string own_file;
// Home folder that fake_folder reports; the trim test empties it and sets it back.
const char16_t* fake_profile = u"/home/me";

// Follows the temp-folder size contract: when the text and its terminator don't fit, it writes
// nothing and returns the size needed with the terminator; otherwise it returns the length without
// the terminator. For u"/T/" with capacity 4096 it copies 4 units and returns 3; with capacity 3
// it returns 4.
uint32_t fake_temp_path(uint32_t capacity, char16_t* buffer) {
  size_t length = wide_length(fake_temp);
  if (length == 0) return 0;  // as get_temp_folder when it finds no folder
  if (length + 1 > capacity) return static_cast<uint32_t>(length + 1);
  std::char_traits<char16_t>::copy(buffer, fake_temp, length + 1);
  return static_cast<uint32_t>(length);
}

// Gives fake_profile for the home folder and a cache path with a trailing "/" for every other
// folder, and always succeeds.
bool fake_folder(os::KnownFolder folder, char16_t* path) {
  const char16_t* value = folder == os::KnownFolder::home ? fake_profile : u"/home/me/.cache/";
  std::char_traits<char16_t>::copy(path, value, wide_length(value) + 1);
  return 1;
}

// Reports failure, so that expanding {HOME} returns false.
bool failing_folder(os::KnownFolder, char16_t*) { return 0; }

// The same 512 that the first test puts in the marker, so {PID} reads 512 whether it comes from
// the marker or from this fake.
uint32_t fake_pid() { return 512; }

class PathTemplate : public ::testing::Test {
 protected:
  // Every test starts with the fakes in place, none of the four hand-over variables set, and the
  // default program name.
  void SetUp() override {
    os::system_calls.get_temp_folder = fake_temp_path;
    os::system_calls.get_known_folder = fake_folder;
    os::system_calls.current_process_id = fake_pid;
    // A value left here by an earlier expansion would be reused rather than renewed, so all four
    // are cleared.
    for (const char* name :
         {parent_marker_variable, time_us_variable, random_variable, start_time_variable}) {
      env_unset(name);
    }
    set_program(u"/x/App.EXE");
  }

  // The launcher's own file, as the system names it.
  void set_program(const char16_t* name) {
    own_file = name;
    // Mimics the system call's cut: when the name doesn't fit, it copies capacity units, puts the
    // terminator in the last of them and returns capacity. "/x/App.EXE" (10 units) with capacity 5
    // leaves "/x/A" and returns 5.
    os::system_calls.GetModuleFileNameW = [](os::Module, char16_t* buffer, uint32_t capacity) {
      size_t length = own_file.size();
      std::char_traits<char16_t>::copy(buffer, own_file.c_str(),
                                       std::min<size_t>(length + 1, capacity));
      if (length >= capacity) buffer[capacity - 1] = 0;
      return static_cast<uint32_t>(std::min<size_t>(length, capacity));
    };
  }

  // The buffer starts as '?' units and the result is read up to the first terminator, so on
  // failure the text shows exactly what the expansion wrote before it stopped.
  std::u16string expand(const std::u16string& path_template, size_t capacity = 4096,
                        bool* ok = nullptr) {
    std::u16string out(capacity, u'?');
    bool result = expand_path_template(out.data(), path_template.c_str(), capacity);
    if (ok != nullptr) *ok = result;
    return std::u16string(out.c_str());
  }

  SystemCallsGuard guard_;
};

// The length check is 15 + 6 + 1 + 11 = 33: six digits for TIME_US, an underscore, then eleven
// units of RANDOM.
TEST_F(PathTemplate, ExpandsTheExtractionTemplateAndAgreesOnASecondExpansion) {
  env_set(parent_marker_variable, u"512");
  const std::u16string path_template = u"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";
  std::u16string first = expand(path_template);
  // A "\\" in a template separates levels: the system's separator.
  ASSERT_EQ(first.size(), std::u16string(u"/T/onefile_512_").size() + 6 + 1 + 11);
  EXPECT_EQ(first.substr(0, 15), u"/T/onefile_512_");
  std::u16string time_us(env_get(time_us_variable));
  std::u16string random(env_get(random_variable));
  // The values placed in the path are the same ones left in the environment for the next expansion
  // to reuse.
  EXPECT_EQ(first.substr(15), time_us + u"_" + random);
  for (char16_t unit : time_us) EXPECT_TRUE(is_decimal_digit(unit));
  for (char16_t unit : random) EXPECT_TRUE(is_base64url_char(unit));
  // A second expansion reads the stored values back rather than making new ones, so both paths
  // match.
  EXPECT_EQ(expand(path_template), first);
}

TEST_F(PathTemplate, KeysAndTheirEdges) {
  struct Case {
    std::u16string path_template;
    std::u16string expected;
    bool ok;
  };
  // Key names match in any case. An unknown or empty key makes the result false but keeps the text
  // written before it, and "{ab{PID}" drops "{ab" because the second brace starts a new key.
  const Case cases[] = {
      {u"{temp}|{Temp}", u"/T|/T", true},
      {u"{TEMP}\\a", u"/T/a", true},      // trimmed before the literal text
      {u"{TEMP}/a\\b", u"/T/a/b", true},  // either separator
      {u"x\\{COMPANY}", u"x/Test Company", true},
      {u"{NOPE}", u"", false},
      {u"{}", u"", false},
      {u"abc{NOPE}", u"abc", false},
      {u"abc{TEMP", u"abc", true},  // an unfinished key is dropped
      {u"{ab{PID}", u"512", true},  // a second brace restarts the key
      {u"{PROGRAM}", u"/x/App.EXE", true},
      {u"{PROGRAM_BASE}", u"/x/App", true},
      {u"{PROGRAM_DIR}", u"/x", true},
      {u"{HOME}\\{CACHE_DIR}", u"/home/me//home/me/.cache", true},
      {u"{VERSION}{FILE_VERSION}{PRODUCT_VERSION}", u"1.0.50.01.0.50.01.0.50.0", true},
      {u"{PRODUCT}", u"Test Product", true},
      {u"", u"", true},
  };
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_EQ(expand(c.path_template, 4096, &ok), c.expected);
    EXPECT_EQ(ok, c.ok);
  }
}

// A template names a per-run folder only when it holds a complete PID, TIME_US, RANDOM or TIME
// key, in any case.
TEST(TemplateKind, KeysThatChangeEveryRunMakeAPerRunFolder) {
  const std::pair<const char16_t*, bool> cases[] = {
      {u"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}", true},
      {u"{HOME}\\x_{pid}", true},
      {u"{TEMP}\\{Random}", true},
      {u"{TEMP}\\{time}", true},
      {u"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}", false},
      {u"{TEMP}\\PID_RANDOM", false},  // the names alone are literal text
      {u"{TEMP}\\{TIME_USX}", false},
      {u"{TEMP}\\{PID", false},  // an unfinished key is none
  };
  for (const auto& [path_template, per_run] : cases) {
    // The streamed size tells which case failed.
    EXPECT_EQ(names_per_run_directory(path_template), per_run)
        << std::u16string(path_template).size();
  }
  // The key is given as a begin/end range: the 9 units of "CACHE_DIR" match, a range that also
  // takes the 'x' does not, and an empty range does not.
  std::u16string known = u"CACHE_DIRx";
  EXPECT_TRUE(is_known_template_key(known.data(), known.data() + 9));
  EXPECT_FALSE(is_known_template_key(known.data(), known.data() + 10));
  EXPECT_FALSE(is_known_template_key(known.data(), known.data()));
}

TEST_F(PathTemplate, ProgramNameVariants) {
  struct Case {
    const char16_t* program;
    std::u16string base;
    std::u16string dir;
  };
  // The base drops a trailing ".exe" in any case ("/a.b/tool.ExE" becomes "/a.b/tool", ".exe"
  // becomes empty). The folder ends at the last "/", a name with no "/" stays whole, and "\\" is
  // not taken as a separator.
  const Case cases[] = {{u"app", u"app", u"app"},
                        {u".exe", u"", u".exe"},
                        {u"exe", u"exe", u"exe"},
                        {u"/a.b/tool.ExE", u"/a.b/tool", u"/a.b"},
                        {u"/a\\b/c", u"/a\\b/c", u"/a\\b"}};
  for (const Case& c : cases) {
    set_program(c.program);
    EXPECT_EQ(expand(u"{PROGRAM_BASE}"), c.base);
    EXPECT_EQ(expand(u"{PROGRAM_DIR}"), c.dir);
  }
}

TEST_F(PathTemplate, TrimAlsoTakesLiteralSeparatorsBeforeAnEmptyValue) {
  fake_profile = u"";
  // With an empty home value, the two literal separators before it are trimmed as well, leaving
  // "ab".
  EXPECT_EQ(expand(u"a\\\\{HOME}b"), u"ab");
  fake_profile = u"/home/me";
}

// A temp folder that cannot be found, or does not fit, is never the root.
TEST_F(PathTemplate, TempFolderThatIsNotFoundFailsTheExpansion) {
  bool ok = true;
  // An empty temp text makes fake_temp_path return 0.
  fake_temp = u"";
  expand(u"{TEMP}\\onefile_x", 4096, &ok);
  EXPECT_FALSE(ok);
  fake_temp = u"/T/";
  // With capacity 5, "ab" is written but the temp folder does not fit after it, so the expansion
  // fails softly and keeps "ab".
  EXPECT_EQ(expand(u"ab{TEMP}\\onefile_x", 5, &ok), u"ab");
  EXPECT_FALSE(ok);
}

TEST_F(PathTemplate, LiteralTextFillsTheCapacityExactly) {
  bool ok = false;
  // Capacity 5 holds four units and the terminator; a fifth unit makes the result false and keeps
  // the first four.
  EXPECT_EQ(expand(u"abcd", 5, &ok), u"abcd");
  EXPECT_TRUE(ok);
  EXPECT_EQ(expand(u"abcde", 5, &ok), u"abcd");
  EXPECT_FALSE(ok);
}

TEST_F(PathTemplate, ShellFolderFailureIsAFalseResult) {
  os::system_calls.get_known_folder = failing_folder;
  bool ok = true;
  expand(u"{HOME}", 4096, &ok);
  EXPECT_FALSE(ok);
}

TEST_F(PathTemplate, HandedOverValuesAreReusedAndEmptyOnesRenewed) {
  // Handed-over values are used exactly as set, including leading zeros.
  env_set(parent_marker_variable, u"0042");
  env_set(time_us_variable, u"000042");
  env_set(random_variable, u"abcdefghij_");
  env_set(start_time_variable, u"133000000000000000");
  EXPECT_EQ(expand(u"{PID}|{TIME_US}|{RANDOM}|{TIME}"),
            u"0042|000042|abcdefghij_|133000000000000000");
  // An empty value counts as missing (env_get gives nullptr), so a new 11-unit part is made and
  // stored back.
  setenv(random_variable, "", 1);
  std::u16string renewed = expand(u"{RANDOM}");
  EXPECT_EQ(renewed.size(), 11u);
  EXPECT_EQ(renewed, std::u16string(env_get(random_variable)));
}

// With no marker, {PID} comes from the process id call.
TEST_F(PathTemplate, OwnProcessIdWithoutMarker) { EXPECT_EQ(expand(u"{PID}"), u"512"); }

using PathTemplateDeathTest = PathTemplate;

TEST_F(PathTemplateDeathTest, HandOverValuesInTheWrongFormEndTheProcess) {
  struct Case {
    const char* variable;
    const char16_t* value;
    const char16_t* path_template;
  };
  // Each value has the wrong form for its key: a letter or a leading space in the id, five digits
  // for TIME_US, a "/" or a twelfth unit in RANDOM, a colon in TIME.
  const Case cases[] = {
      {parent_marker_variable, u"12a", u"{PID}"},
      {parent_marker_variable, u" 12", u"{PID}"},
      {time_us_variable, u"12345", u"{TIME_US}"},
      {time_us_variable, u"..\\..\\", u"{TIME_US}"},
      {random_variable, u"abc/defghij", u"{RANDOM}"},
      {random_variable, u"abcdefghijkl", u"{RANDOM}"},
      {start_time_variable, u"12:00", u"{TIME}"},
  };
  for (const Case& c : cases) {
    env_set(c.variable, c.value);
    // The variable is set in this process before the death test starts, so it has to be unset
    // afterwards, or the next case for the same variable would begin from it.
    EXPECT_EXIT(expand(c.path_template), ::testing::KilledBySignal(SIGABRT), "");
    env_unset(c.variable);
  }
}

TEST_F(PathTemplateDeathTest, ValueThatDoesNotFitEndsTheProcess) {
  // A value that does not fit aborts the process, while a temp folder that does not fit only gives
  // false.
  EXPECT_EXIT(expand(u"{PROGRAM}", 5), ::testing::KilledBySignal(SIGABRT), "");
}

TEST(RandomPart, StartValueOneGivesTheKnownText) {
  // Room for random_part_length units plus the terminator.
  char16_t part[random_part_length + 1];
  make_random_part_from_seed(1, part);
  EXPECT_EQ(std::u16string(part), u"IQHFT9HQGrI");
  make_random_part_from_seed(0, part);  // never starts from zero
  EXPECT_EQ(std::u16string(part), u"IQHFT9HQGrI");
}

TEST(Environment, EmptyMissingAndLongValues) {
  // An empty value reads back as nullptr, like a missing one. 32767 units is the longest value
  // that reads back; 32768 reads as nullptr.
  env_unset("ONEFILE_TEST_VALUE");
  EXPECT_EQ(env_get("ONEFILE_TEST_VALUE"), nullptr);
  setenv("ONEFILE_TEST_VALUE", "", 1);
  EXPECT_EQ(env_get("ONEFILE_TEST_VALUE"), nullptr);
  std::u16string longest(32767, u'v');
  env_set("ONEFILE_TEST_VALUE", longest.c_str());
  EXPECT_EQ(std::u16string(env_get("ONEFILE_TEST_VALUE")), longest);
  std::u16string too_long(32768, u'v');
  env_set("ONEFILE_TEST_VALUE", too_long.c_str());
  EXPECT_EQ(env_get("ONEFILE_TEST_VALUE"), nullptr);
  env_unset("ONEFILE_TEST_VALUE");
}

TEST(EnvironmentDeathTest, NameOfFortyCharactersEndsTheProcess) {
  // 39 characters is the longest name accepted; a 40-character name aborts the process.
  std::string name39(39, 'N');
  env_set(name39.c_str(), u"x");
  EXPECT_EQ(std::u16string(env_get(name39.c_str())), u"x");
  std::string name40(40, 'N');
  EXPECT_EXIT(env_get(name40.c_str()), ::testing::KilledBySignal(SIGABRT), "");
}

}  // namespace

// The POSIX layer's operations that hand text to the core: full and folder
// paths, the own path, the environment and the program's arguments, each the
// system's own bytes in UTF-16 with "/" between levels ("\" is a character
// like any other), and sizes when the buffer is too small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/os.h"
#include "posix/posix_internal.h"
#include "support/temp_dir.h"

namespace {

std::u16string full_path(const std::u16string& path, std::u16string* file_part = nullptr) {
  char16_t buffer[512];
  char16_t* part = nullptr;
  uint32_t length = os::system_calls.GetFullPathNameW(path.c_str(), 512, buffer, &part);
  if (length == 0 || length >= 512) return u"<failed>";
  if (file_part != nullptr) *file_part = part != nullptr ? part : u"<none>";
  return std::u16string(buffer, length);
}

TEST(PosixText, FullPathsFoldDotsAndSeparatorsByText) {
  struct Case {
    std::u16string path, full, file_part;
  };
  // "//" and "." fold away, a trailing "/" stays and leaves no file part, "\\" is an ordinary
  // character, and the lone surrogate 0xDCE9 passes through unchanged.
  const Case cases[] = {
      {u"/a//b/./c/", u"/a/b/c/", u"<none>"},
      {u"/", u"/", u"<none>"},
      {u"/a\\b/c", u"/a\\b/c", u"c"},
      {u"/a/b/../c", u"/a/b/../c", u"c"},  // the file system's answer, not the text's
      {u"/x/\xdce9.txt", u"/x/\xdce9.txt", u"\xdce9.txt"},
  };
  for (const Case& c : cases) {
    std::u16string part;
    EXPECT_EQ(full_path(c.path, &part), c.full);
    EXPECT_EQ(part, c.file_part);
  }

  TempDir temp;
  char previous[PATH_MAX];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(temp.path().c_str()), 0);
  // A relative path is joined to the working folder, and the rest of it is folded the same way.
  EXPECT_EQ(full_path(u"rel\\x/./y"), temp.wide_path() + u"/rel\\x/y");
  ASSERT_EQ(chdir(previous), 0);

  char16_t small[4];
  // When the buffer is too small, the result is the size needed including the terminator: 8 units
  // for "/abc/def" plus 1 gives 9.
  EXPECT_EQ(os::system_calls.GetFullPathNameW(u"/abc/def", 4, small, nullptr), 9u);
  // An empty path gives 0 and leaves ENOENT as the last error.
  EXPECT_EQ(os::system_calls.GetFullPathNameW(u"", 4, small, nullptr), 0u);
  EXPECT_EQ(os::system_calls.last_error(), static_cast<uint32_t>(ENOENT));
}

// A 0 result or one of 512 or more reads as "<failed>".
std::u16string temp_path() {
  char16_t buffer[512];
  uint32_t length = os::system_calls.get_temp_folder(512, buffer);
  return length > 0 && length < 512 ? std::u16string(buffer, length) : u"<failed>";
}

std::u16string folder(os::KnownFolder which) {
  char16_t buffer[os::known_folder_capacity];
  if (!os::system_calls.get_known_folder(which, buffer)) return u"<failed>";
  return buffer;
}

// Puts the variables back as they were.
class SavedVariables {
 public:
  // Records each variable's value, or that it is absent, so the destructor can set it back or
  // unset it and nothing leaks into later tests.
  explicit SavedVariables(std::vector<std::string> names) : names_(std::move(names)) {
    for (const std::string& name : names_) {
      const char* value = getenv(name.c_str());
      values_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~SavedVariables() {
    for (size_t i = 0; i < names_.size(); ++i) {
      if (values_[i]) {
        setenv(names_[i].c_str(), values_[i]->c_str(), 1);
      } else {
        unsetenv(names_[i].c_str());
      }
    }
  }

 private:
  std::vector<std::string> names_;
  std::vector<std::optional<std::string>> values_;
};

TEST(PosixText, TempAndUserFoldersComeFromTheEnvironment) {
  SavedVariables saved({"TMPDIR", "HOME", "XDG_CACHE_HOME"});
  setenv("TMPDIR", "/some/tmp", 1);
  // A trailing "/" is added only when it is missing.
  EXPECT_EQ(temp_path(), u"/some/tmp/");
  setenv("TMPDIR", "/some/tmp/", 1);
  EXPECT_EQ(temp_path(), u"/some/tmp/");
  setenv("TMPDIR", "/odd\\name/\xe9", 1);
  // The byte 0xE9, which is not valid UTF-8, comes back as the unit 0xDCE9, and "\\" stays inside
  // the name.
  EXPECT_EQ(temp_path(), u"/odd\\name/\xdce9/");
  setenv("TMPDIR", "relative", 1);
  // A relative value is ignored in the same way as a missing one, and both give "/tmp/".
  EXPECT_EQ(temp_path(), u"/tmp/");
  unsetenv("TMPDIR");
  EXPECT_EQ(temp_path(), u"/tmp/");
  setenv("TMPDIR", ("/" + std::string(PATH_MAX, 'x')).c_str(), 1);
  char16_t buffer[16];
  // A value too long for any path gives 0 rather than a needed size.
  EXPECT_EQ(os::system_calls.get_temp_folder(16, buffer), 0u);  // no system call would take it

  setenv("HOME", "/home/u", 1);
  setenv("XDG_CACHE_HOME", "/caches", 1);
  EXPECT_EQ(folder(os::KnownFolder::home), u"/home/u");
  EXPECT_EQ(folder(os::KnownFolder::local_data), u"/caches");
  unsetenv("XDG_CACHE_HOME");
  // With no XDG_CACHE_HOME, the cache folder is HOME followed by "/.cache".
  EXPECT_EQ(folder(os::KnownFolder::local_data), u"/home/u/.cache");
  std::string long_home = "/" + std::string(os::MAX_PATH, 'h');  // longer than Windows allows
  setenv("HOME", long_home.c_str(), 1);
  // A home path longer than MAX_PATH is still returned while it fits known_folder_capacity; one
  // unit more fails.
  EXPECT_EQ(folder(os::KnownFolder::home), std::u16string(long_home.begin(), long_home.end()));
  setenv("HOME", ("/" + std::string(os::known_folder_capacity, 'h')).c_str(), 1);
  EXPECT_EQ(folder(os::KnownFolder::home), u"<failed>");  // does not fit
}

TEST(PosixText, OwnPathIsCutToTheBufferWithItsSizeAsResult) {
  char own[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", own, sizeof own - 1);
  ASSERT_GT(length, 4);
  own[length] = 0;
  std::u16string expected(own, own + length);

  char16_t buffer[PATH_MAX];
  EXPECT_EQ(os::system_calls.GetModuleFileNameW(nullptr, buffer, PATH_MAX),
            static_cast<uint32_t>(length));
  EXPECT_EQ(std::u16string(buffer), expected);
  // With capacity 4 the result is 4, the last error is ENAMETOOLONG, and the buffer holds the
  // first 3 units and a terminator.
  EXPECT_EQ(os::system_calls.GetModuleFileNameW(nullptr, buffer, 4), 4u);
  EXPECT_EQ(os::system_calls.last_error(), static_cast<uint32_t>(ENAMETOOLONG));
  EXPECT_EQ(std::u16string(buffer), expected.substr(0, 3));
}

TEST(PosixText, EnvironmentValuesArriveInUtf16WithTheirSizes) {
  setenv("ONEFILE_TEST_VALUE", "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80", 1);
  char16_t buffer[16];
  // 7 units: g, r, ü, ß, the space and a surrogate pair. With capacity 7 the result is 8, the size
  // needed with the terminator.
  EXPECT_EQ(os::system_calls.get_environment_variable(u"ONEFILE_TEST_VALUE", buffer, 16), 7u);
  EXPECT_EQ(std::u16string(buffer), u"gr\u00fc\u00df \U0001F600");
  EXPECT_EQ(os::system_calls.get_environment_variable(u"ONEFILE_TEST_VALUE", buffer, 7), 8u);
  EXPECT_EQ(os::system_calls.get_environment_variable(u"ONEFILE_TEST_MISSING", buffer, 16), 0u);
  EXPECT_EQ(os::system_calls.last_error(), static_cast<uint32_t>(ENOENT));

  ASSERT_TRUE(os::system_calls.set_environment_variable(u"ONEFILE_TEST_VALUE", u"\u00e4/b"));
  EXPECT_STREQ(getenv("ONEFILE_TEST_VALUE"), "\xc3\xa4/b");
  // A null value removes the variable.
  ASSERT_TRUE(os::system_calls.set_environment_variable(u"ONEFILE_TEST_VALUE", nullptr));
  EXPECT_EQ(getenv("ONEFILE_TEST_VALUE"), nullptr);
}

// The program's arguments come back as a vector of their own: replacing an
// entry leaves the program's vector as it was.
TEST(PosixText, ProgramArgumentsComeBackAsAVectorOfTheirOwn) {
  std::vector<std::u16string> arguments = {u"/p a/prog", u"a b", u"", u"x\"y", u"\xdcff"};
  std::vector<char16_t*> vector;
  for (std::u16string& argument : arguments) vector.push_back(argument.data());
  vector.push_back(nullptr);
  posix::keep_program_arguments(static_cast<int>(arguments.size()), vector.data());
  int count = 0;
  char16_t** copy = os::system_calls.get_program_arguments(&count);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(count, 5);
  // The copy ends with a null entry, like the vector it came from.
  EXPECT_EQ(copy[5], nullptr);
  for (int i = 0; i < count; ++i) EXPECT_EQ(std::u16string(copy[i]), arguments[i]) << i;
  static char16_t replaced[] = u"/full/path";
  copy[0] = replaced;
  EXPECT_EQ(std::u16string(vector[0]), u"/p a/prog");
  // The copy is released with free, and an empty argument list is kept before the local vector
  // goes out of scope.
  free(copy);
  posix::keep_program_arguments(0, nullptr);
}

}  // namespace

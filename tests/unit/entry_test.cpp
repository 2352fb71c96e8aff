// The start-up sequence's guard for the extraction directory: it is this
// run's own, never one that already stands at its path.
#include "launcher/entry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "paths/environment.h"
#include "support/system_calls_guard.h"
#include "support/temp_dir.h"

namespace {

// Someone else's directory appears at the path just before the launcher's
// own attempt to make it.
os::Handle directory_taken_first(const char16_t* path) {
  std::filesystem::create_directory(std::u16string(path));
  return os::default_system_calls.make_private_directory(path);
}

char16_t** one_argument(int* count) {
  static char16_t program[] = u"/test/app";
  static char16_t* vector[] = {program, nullptr};
  *count = 1;
  return vector;
}

TEST(EntryDeathTest, ExistingExtractionDirectoryIsNeitherUsedNorWrittenTo) {
  TempDir temp;
  setenv("TMPDIR", temp.path().c_str(), 1);
  env_unset(parent_marker_variable);
  static char16_t program[] = u"/test/app";
  static char16_t* vector[] = {program, nullptr};
  EXPECT_EXIT(
      {
        os::system_calls.make_private_directory = directory_taken_first;
        os::system_calls.get_program_arguments = one_argument;
        launcher_entry(1, vector);
      },
      ::testing::ExitedWithCode(2),
      "^Error, failed to open '.*/onefile_[0-9]+_[0-9]{6}_[A-Za-z0-9_-]{11}' for writing.\n$");
  unsetenv("TMPDIR");
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_TRUE(std::filesystem::is_empty(*std::filesystem::directory_iterator(temp.path())));
}

}  // namespace

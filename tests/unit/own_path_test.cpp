// The own path's two forms, the final-path prefix rules, the short form of the
// directory part and the absolute extraction directory.
#include "paths/own_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "paths/extraction_directory.h"
#include "support/system_calls_guard.h"
#include "support/temp_dir.h"

namespace {

// The text the fake final-path call reports; an empty string makes it return 0.
std::u16string final_path;
int module_name_calls = 0;

// Mirrors the Windows convention: if the buffer is too small it returns the size needed including
// the terminator (40 characters against capacity 32 gives 41); otherwise it copies, terminates and
// returns the length without the terminator.
uint32_t fake_final_path(os::Handle, char16_t* path, uint32_t capacity, uint32_t) {
  if (final_path.size() + 1 > capacity) return static_cast<uint32_t>(final_path.size() + 1);
  final_path.copy(path, final_path.size());
  path[final_path.size()] = 0;
  return static_cast<uint32_t>(final_path.size());
}

// The address of a static stands for an open handle: it is never null and no file is opened.
os::Handle fake_open(const char16_t*, uint32_t, uint32_t, void*, uint32_t, uint32_t, os::Handle) {
  static int dummy;
  return &dummy;
}

bool fake_close(os::Handle) { return 1; }

// The buffer is zero-filled to capacity, so the original path is terminated; the result is read up
// to the first zero.
std::u16string resolved(const std::u16string& final_text, size_t capacity = 4097) {
  final_path = final_text;
  std::u16string buffer(capacity, u'\0');
  std::u16string original = u"C:\\original\\a.exe";
  original.copy(buffer.data(), original.size());
  resolve_final_path(buffer.data(), capacity);
  return std::u16string(buffer.c_str());
}

TEST(ResolveFinalPath, DropsTheLongPathPrefixWherePlainPathsSuffice) {
  SystemCallsGuard guard;
  os::system_calls.CreateFileW = fake_open;
  os::system_calls.close_handle = fake_close;
  os::system_calls.GetFinalPathNameByHandleW = fake_final_path;
  EXPECT_EQ(resolved(u"\\\\?\\C:\\x\\a.exe"), u"C:\\x\\a.exe");
  EXPECT_EQ(resolved(u"\\\\?\\UNC\\srv\\sh\\a.exe"), u"\\\\srv\\sh\\a.exe");
  EXPECT_EQ(resolved(u"\\\\?\\Volume{1234}\\a.exe"), u"\\\\?\\Volume{1234}\\a.exe");
  // A zero return counts as no final path, so the buffer keeps the original path.
  EXPECT_EQ(resolved(u""), u"C:\\original\\a.exe");  // no final path known: unchanged
}

TEST(ResolveFinalPathDeathTest, FinalPathLongerThanTheBufferEndsTheProcess) {
  SystemCallsGuard guard;
  os::system_calls.CreateFileW = fake_open;
  os::system_calls.close_handle = fake_close;
  os::system_calls.GetFinalPathNameByHandleW = fake_final_path;
  // The final path needs 41 characters but the buffer holds 32: the process aborts rather than
  // keep a truncated path.
  EXPECT_EXIT(resolved(std::u16string(40, u'x'), 32), ::testing::KilledBySignal(SIGABRT), "");
}

// No fakes here: a symlink resolves to its target, and a missing file passes through both
// resolve_final_path and shorten_directory_part unchanged.
TEST(ResolveFinalPath, RealFilesResolveAndMissingOnesStay) {
  TempDir dir;
  std::filesystem::path file = dir.path() / "real.bin";
  {
    FILE* f = fopen(file.c_str(), "w");
    fclose(f);
  }
  std::filesystem::create_symlink(file, dir.path() / "link.bin");
  std::u16string link = dir.wide_path() + u"/link.bin";
  std::u16string buffer = link;
  buffer.resize(4097);
  resolve_final_path(buffer.data(), buffer.size());
  EXPECT_EQ(std::u16string(buffer.c_str()), dir.wide_path() + u"/real.bin");

  std::u16string missing = dir.wide_path() + u"/no/such.exe";
  buffer = missing;
  buffer.resize(4097);
  resolve_final_path(buffer.data(), buffer.size());
  shorten_directory_part(buffer.data(), buffer.size());
  EXPECT_EQ(std::u16string(buffer.c_str()), missing);
}

TEST(ShortenDirectoryPart, ShortensTheDirectoryAndKeepsTheLastComponent) {
  SystemCallsGuard guard;
  os::system_calls.GetShortPathNameW = [](const char16_t* path, char16_t* buffer,
                                          uint32_t capacity) -> uint32_t {
    std::u16string short_form =
        std::u16string(path) == u"/Program Files/App" ? u"/PROGRA~1/App" : path;
    // A null buffer or one too small gets the required size, as the real call does.
    if (buffer == nullptr || capacity < short_form.size() + 1)
      return static_cast<uint32_t>(short_form.size() + 1);
    short_form.copy(buffer, short_form.size());
    buffer[short_form.size()] = 0;
    return static_cast<uint32_t>(short_form.size());
  };
  char16_t path[4097] = u"/Program Files/App/Long Name.exe";
  shorten_directory_part(path, 4097);
  EXPECT_EQ(std::u16string(path), u"/PROGRA~1/App/Long Name.exe");
  // With a trailing slash the last component is empty, so the whole directory is shortened.
  char16_t trailing[4097] = u"/Program Files/App/";
  shorten_directory_part(trailing, 4097);
  EXPECT_EQ(std::u16string(trailing), u"/PROGRA~1/App/");
}

TEST(GetOwnPath, EachFormIsComputedOnce) {
  SystemCallsGuard guard;
  os::system_calls.GetModuleFileNameW = [](os::Module module, char16_t* buffer, uint32_t capacity) {
    ++module_name_calls;
    return os::default_system_calls.GetModuleFileNameW(module, buffer, capacity);
  };
  // Repeated requests for one form return the same pointer; two GetModuleFileNameW calls for four
  // requests show each form is computed once.
  const char16_t* plain = get_own_path(false);
  const char16_t* again = get_own_path(false);
  const char16_t* resolved_form = get_own_path(true);
  get_own_path(true);
  EXPECT_EQ(plain, again);
  EXPECT_EQ(module_name_calls, 2);
  char self[4096] = {};
  // The buffer is zeroed and one byte is kept back, because readlink does not terminate what it
  // writes.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::u16string expected(self, self + strlen(self));
  EXPECT_EQ(std::u16string(plain), expected);
  EXPECT_EQ(std::u16string(resolved_form), expected);
}

TEST(ExtractionDirectory, RelativeDirectoryJoinsTheCurrentOne) {
  TempDir dir;
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::u16string relative = u"onefile_1_2_3";
  relative.copy(extraction_directory, relative.size());
  extraction_directory[relative.size()] = 0;
  make_extraction_directory_absolute();
  // The working directory is restored before the assertion, so a failure leaves later tests where
  // they started.
  std::filesystem::current_path(previous);
  EXPECT_EQ(std::u16string(extraction_directory), dir.wide_path() + u"/onefile_1_2_3");
}

}  // namespace

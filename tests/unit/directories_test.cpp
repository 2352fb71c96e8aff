// Directory creation: the walk's call order, the cache and deep paths,
// against an in-memory file system behind the CreateDirectoryW seam.
#include "paths/directories.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "paths/environment.h"
#include "support/system_calls_guard.h"

namespace {

std::set<std::u16string> existing;
std::vector<std::u16string> calls;

std::u16string parent_of(const std::u16string& path) {
  size_t cut = path.rfind(u'\\');
  return cut == std::u16string::npos ? u"" : path.substr(0, cut);
}

os::BOOL fake_create_directory(os::LPCWSTR path, void*) {
  calls.emplace_back(path);
  if (existing.count(path) != 0) {
    os::SetLastError(os::ERROR_ALREADY_EXISTS);
    return 0;
  }
  if (existing.count(parent_of(path)) == 0) {
    os::SetLastError(os::ERROR_PATH_NOT_FOUND);
    return 0;
  }
  existing.insert(path);
  return 1;
}

os::HRESULT fake_home(void*, int, os::HANDLE, os::DWORD, os::LPWSTR path) {
  std::u16string home = u"C:\\Users\\me";
  home.copy(path, home.size());
  path[home.size()] = 0;
  return os::S_OK;
}

class Directories : public ::testing::Test {
 protected:
  void SetUp() override {
    os::system_calls.CreateDirectoryW = fake_create_directory;
    os::system_calls.SHGetFolderPathW = fake_home;
    existing = {u"C:", u"C:\\base"};
    calls.clear();
  }
  SystemCallsGuard guard_;
};

TEST_F(Directories, MakesMissingLevelsTopDownAfterTryingTheDeepestFirst) {
  EXPECT_TRUE(ensure_parent_directories(u"C:\\base\\one\\two\\three\\file.txt"));
  EXPECT_EQ(calls, (std::vector<std::u16string>{u"C:\\base\\one\\two\\three", u"C:\\base\\one\\two",
                                                u"C:\\base\\one", u"C:\\base\\one\\two",
                                                u"C:\\base\\one\\two\\three"}));
  calls.clear();
  // Known now: the next file in these folders costs no system call.
  EXPECT_TRUE(ensure_parent_directories(u"C:\\base\\one\\two\\three\\other.txt"));
  EXPECT_TRUE(ensure_parent_directories(u"C:\\base\\one\\file.txt"));
  EXPECT_TRUE(calls.empty());
}

TEST_F(Directories, BareDriveNeedsNoSystemCall) {
  EXPECT_TRUE(ensure_parent_directories(u"C:\\file.txt"));
  EXPECT_TRUE(ensure_parent_directories(u"nofolder.txt"));
  EXPECT_TRUE(ensure_parent_directories(u"\\rootfile"));
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(ensure_directory(u"C:\\"));  // three units: not a bare drive
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Directories, ExistingObjectCountsAndFailuresAreNotCached) {
  existing.insert(u"C:\\base\\CaseVariant");
  EXPECT_TRUE(ensure_directory(u"C:\\base\\CaseVariant"));
  EXPECT_EQ(calls.size(), 1u);
  calls.clear();
  // Deepest fails, next fails, the bare drive counts as existing, then both
  // levels fail again on the way down; every later file tries again.
  EXPECT_FALSE(ensure_parent_directories(u"Q:\\nowhere\\deeper\\file"));
  EXPECT_EQ(calls.size(), 4u);
  EXPECT_FALSE(ensure_parent_directories(u"Q:\\nowhere\\deeper\\file"));
  EXPECT_EQ(calls.size(), 8u);
}

TEST_F(Directories, DeepPathsNeedNoDeepStack) {
  std::u16string path = u"C:\\base";
  while (path.size() < 4080) path += u"\\d";
  std::u16string file = path + u"\\f";
  EXPECT_TRUE(ensure_parent_directories(file.c_str()));
  EXPECT_TRUE(existing.count(path) == 1);
  size_t levels = (path.size() - std::u16string(u"C:\\base").size()) / 2;
  EXPECT_EQ(calls.size(), 2 * levels - 1);
}

using DirectoriesDeathTest = Directories;

// In a process of its own, where the cache is still empty.
TEST_F(DirectoriesDeathTest, FirstCallSeedsTheCacheWithHome) {
  EXPECT_EXIT(
      {
        bool known = ensure_directory(u"C:\\Users\\me");
        exit(known && calls.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DirectoriesDeathTest, HomeThatDoesNotExpandEndsTheFirstCall) {
  // A fresh process: the cache is seeded on its first use only.
  EXPECT_EXIT(
      {
        os::system_calls.SHGetFolderPathW = [](void*, int, os::HANDLE, os::DWORD, os::LPWSTR) {
          return os::E_FAIL;
        };
        ensure_directory(u"C:\\anything");
      },
      ::testing::KilledBySignal(SIGABRT), "Error, couldn't runtime expand spec '\\{HOME\\}'.");
}

}  // namespace

// Directory creation: the walk's call order, the cache and deep paths,
// against an in-memory file system behind the seam that makes a directory
// beneath the extraction directory's handle.
#include "paths/directories.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/system_calls_guard.h"

namespace {

std::set<std::u16string> existing;  // relative to the root; "" is the root
std::set<std::u16string> refused;   // cannot be made
std::vector<std::u16string> calls;
int root_object;
os::Handle const root = &root_object;

std::u16string parent_of(const std::u16string& path) {
  size_t cut = path.rfind(u'/');
  return cut == std::u16string::npos ? u"" : path.substr(0, cut);
}

os::DirectoryOutcome fake_make_directory(os::Handle below, const char16_t* path) {
  EXPECT_EQ(below, root);
  calls.emplace_back(path);
  if (existing.count(path) != 0) return os::DirectoryOutcome::exists;
  if (refused.count(path) != 0 || existing.count(parent_of(path)) == 0) {
    return os::DirectoryOutcome::failed;
  }
  existing.insert(path);
  return os::DirectoryOutcome::made;
}

class Directories : public ::testing::Test {
 protected:
  void SetUp() override {
    os::system_calls.make_directory_below = fake_make_directory;
    existing = {u"", u"base"};
    refused.clear();
    calls.clear();
  }
  SystemCallsGuard guard_;
};

TEST_F(Directories, MakesMissingLevelsTopDownAfterTryingTheDeepestFirst) {
  EXPECT_TRUE(ensure_parent_directories(root, u"base/one/two/three/file.txt"));
  EXPECT_EQ(calls, (std::vector<std::u16string>{u"base/one/two/three", u"base/one/two", u"base/one",
                                                u"base/one/two", u"base/one/two/three"}));
  calls.clear();
  // Known now: the next file in these folders costs no system call.
  EXPECT_TRUE(ensure_parent_directories(root, u"base/one/two/three/other.txt"));
  EXPECT_TRUE(ensure_parent_directories(root, u"base/one/file.txt"));
  EXPECT_TRUE(calls.empty());
}

// Past the cache's capacity the files of one folder still cost no system
// call after the first.
TEST_F(Directories, FilesOfOneFolderCostOneCallPastTheCachesCapacity) {
  for (int i = 0; i < 1100; ++i) {
    std::u16string folder = u"base/many" + std::u16string(1, u'a' + i % 26) + u"/f";
    for (int digit = i; digit > 0; digit /= 10) folder += static_cast<char16_t>(u'0' + digit % 10);
    EXPECT_TRUE(ensure_parent_directories(root, (folder + u"/one").c_str()));
    calls.clear();
    EXPECT_TRUE(ensure_parent_directories(root, (folder + u"/two").c_str()));
    EXPECT_TRUE(ensure_parent_directories(root, (folder + u"/three").c_str()));
    EXPECT_TRUE(calls.empty()) << i;
  }
}

// Below a new extraction directory nothing made below the last one is known.
TEST_F(Directories, NewExtractionDirectoryStartsWithoutKnownFolders) {
  EXPECT_TRUE(ensure_parent_directories(root, u"base/again/file"));
  forget_known_directories();
  existing = {u"", u"base"};
  calls.clear();
  EXPECT_TRUE(ensure_parent_directories(root, u"base/again/other"));
  EXPECT_EQ(calls, std::vector<std::u16string>{u"base/again"});
  EXPECT_EQ(existing.count(u"base/again"), 1u);
}

TEST_F(Directories, FileDirectlyBelowTheRootNeedsNoSystemCall) {
  EXPECT_TRUE(ensure_parent_directories(root, u"nofolder.txt"));
  EXPECT_TRUE(ensure_parent_directories(root, u"a\\b.txt"));  // "\" is a character here
  EXPECT_TRUE(calls.empty());
  // Names that look like a drive are folders like any other.
  EXPECT_TRUE(ensure_parent_directories(root, u"C:/file.txt"));
  EXPECT_EQ(calls, std::vector<std::u16string>{u"C:"});
}

TEST_F(Directories, ExistingObjectCountsAndFailuresAreNotCached) {
  existing.insert(u"base/CaseVariant");
  EXPECT_TRUE(ensure_directory(root, u"base/CaseVariant"));
  EXPECT_EQ(calls.size(), 1u);
  calls.clear();
  // Deepest fails, the highest fails twice (asked once more at the top),
  // then the deepest again on the way down; every later file tries again.
  refused.insert(u"nowhere");
  EXPECT_FALSE(ensure_parent_directories(root, u"nowhere/deeper/file"));
  EXPECT_EQ(calls, (std::vector<std::u16string>{u"nowhere/deeper", u"nowhere", u"nowhere",
                                                u"nowhere/deeper"}));
  EXPECT_FALSE(ensure_parent_directories(root, u"nowhere/deeper/file"));
  EXPECT_EQ(calls.size(), 8u);
}

TEST_F(Directories, DeepPathsNeedNoDeepStack) {
  std::u16string path = u"base";
  while (path.size() < 4080) path += u"/d";
  std::u16string file = path + u"/f";
  EXPECT_TRUE(ensure_parent_directories(root, file.c_str()));
  EXPECT_TRUE(existing.count(path) == 1);
  size_t levels = (path.size() - std::u16string(u"base").size()) / 2;
  EXPECT_EQ(calls.size(), 2 * levels - 1);
}

// A user without a home folder (no HOME, no passwd entry) unpacks all the
// same: the folders below the extraction directory never need it.
TEST_F(Directories, HomeThatDoesNotExpandIsNeverNeeded) {
  os::system_calls.get_known_folder = [](os::KnownFolder, char16_t*) -> bool { return 0; };
  forget_known_directories();
  EXPECT_TRUE(ensure_parent_directories(root, u"base/new/file.txt"));
  EXPECT_EQ(existing.count(u"base/new"), 1u);
}

}  // namespace

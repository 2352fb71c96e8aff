// The entry loop: what each role reads and writes, the chunking of contents,
// the name limits and the names it refuses.
#include "payload/archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "launcher/cleanup.h"
#include "paths/copy_bounded.h"
#include "paths/extraction_directory.h"
#include "payload/entry_name.h"
#include "payload/payload_reader.h"
#include "support/payload_builder.h"
#include "support/system_calls_guard.h"
#include "support/temp_dir.h"

namespace {

std::vector<os::DWORD> write_sizes;

os::BOOL counting_write(os::HANDLE file, const void* data, os::DWORD size, os::DWORD* written,
                        void* overlapped) {
  write_sizes.push_back(size);
  return os::default_system_calls.WriteFile(file, data, size, written, overlapped);
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Archive : public ::testing::Test {
 protected:
  void SetUp() override {
    std::u16string directory = dir_.launcher_path() + u"\\out";
    copy_bounded(extraction_directory, directory.c_str(), path_capacity);
    application_module_path[0] = 0;
    initialize_cleanup_lock();
    write_sizes.clear();
    os::system_calls.WriteFile = counting_write;
  }

  void extract(const std::vector<ArchiveEntry>& entries, Role role) {
    block_ = make_payload_block(compress_frame(make_archive(entries)));
    open_payload_block(block_.data(), block_.size());
    extract_archive(role);
  }

  std::filesystem::path out() const { return dir_.path() / "out"; }

  TempDir dir_;
  SystemCallsGuard guard_;
  Bytes block_;
};

TEST_F(Archive, ParentWritesEveryEntryInPiecesOf32KiB) {
  std::filesystem::create_directories(out() / "sub");
  { std::ofstream(out() / "sub" / "old.txt") << "an older and longer file"; }
  std::vector<ArchiveEntry> entries = {
      {u"app.so", Bytes(32768, 'm')},
      {u"sub\\deeper\\data.bin", Bytes(32769, 'd')},
      {u"sub\\old.txt", bytes_of("new")},
      {u"empty", {}},
  };
  extract(entries, Role::parent);
  EXPECT_EQ(std::u16string(application_module_path), dir_.launcher_path() + u"\\out\\app.so");
  EXPECT_EQ(write_sizes, (std::vector<os::DWORD>{32768, 32768, 1, 3}));
  for (const ArchiveEntry& entry : entries) {
    std::string name(entry.name.begin(), entry.name.end());
    std::replace(name.begin(), name.end(), '\\', '/');
    EXPECT_EQ(read_file(out() / name), entry.contents) << name;
  }
}

TEST_F(Archive, ChildReadsOnlyTheFirstNameAndWritesNothing) {
  std::filesystem::create_directories(out());
  extract({{u"module.so", bytes_of("code")}, {u"data.txt", bytes_of("data")}}, Role::child);
  EXPECT_EQ(std::u16string(application_module_path), dir_.launcher_path() + u"\\out\\module.so");
  EXPECT_TRUE(std::filesystem::is_empty(out()));
  // The reader stands right after the first name: the size comes next.
  unsigned char size[8];
  read_payload(size, 8);
  EXPECT_EQ(size[0], 4);
  close_payload();
}

TEST_F(Archive, EmptyArchiveInTheParentRecordsNoModule) {
  extract({}, Role::parent);
  EXPECT_EQ(application_module_path[0], 0);
  EXPECT_FALSE(std::filesystem::exists(out()));
}

TEST_F(Archive, NameOf1023UnitsIsAccepted) {
  std::filesystem::create_directories(out());
  std::u16string name = u"a\\" + std::u16string(200, u'b') + u"\\" + std::u16string(200, u'c') +
                        u"\\" + std::u16string(200, u'd') + u"\\" + std::u16string(200, u'e') +
                        u"\\";
  name += std::u16string(1023 - name.size(), u'f');
  extract({{name, bytes_of("x")}}, Role::child);
  EXPECT_EQ(std::u16string(application_module_path).size(), dir_.launcher_path().size() + 5 + 1023);
}

using ArchiveDeathTest = Archive;

TEST_F(ArchiveDeathTest, NameOf1024UnitsEndsTheProcess) {
  EXPECT_EXIT(extract({{std::u16string(1024, u'n'), bytes_of("x")}}, Role::parent),
              ::testing::KilledBySignal(SIGABRT), "");
}

TEST_F(ArchiveDeathTest, ChildWithoutEntriesFailsInsteadOfStartingAProcess) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        extract({}, Role::child);
      },
      ::testing::ExitedWithCode(2), "^Error, couldn't decode attached data.\n$");
}

TEST_F(ArchiveDeathTest, UnsafeNamesFailBeforeAnythingIsMade) {
  for (const char16_t* name :
       {u"..\\escape", u"a\\..\\..\\b", u"\\absolute", u"C:\\x", u"a:b", u"a/b", u"a\\\\b", u"a\\",
        u".", u"a\\.\\b", u"tab\there", u"... ", u"a\\. .\\b"}) {
    EXPECT_EXIT(
        {
          dup2(2, 1);
          extract({{u"ok.so", bytes_of("1")}, {name, bytes_of("2")}}, Role::parent);
        },
        ::testing::ExitedWithCode(2), "^Error, couldn't decode attached data.\n$");
    // The first entry was written; nothing was made for the refused one.
    EXPECT_TRUE(std::filesystem::exists(out() / "ok.so"));
    EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(dir_.path()),
                            std::filesystem::recursive_directory_iterator()),
              2);
    std::filesystem::remove_all(out());
  }
}

TEST_F(ArchiveDeathTest, FileThatCannotBeOpenedNamesItsPath) {
  std::filesystem::create_directories(out());
  std::filesystem::create_directories(out() / "taken");
  EXPECT_EXIT(extract({{u"taken", bytes_of("x")}}, Role::parent), ::testing::ExitedWithCode(2),
              "^Error, failed to open '.*\\\\out\\\\taken' for writing.\n$");
}

TEST_F(ArchiveDeathTest, FailedWriteReportsTheSystemError) {
  os::system_calls.WriteFile = [](os::HANDLE, const void*, os::DWORD, os::DWORD*,
                                  void*) -> os::BOOL {
    os::SetLastError(os::ERROR_DISK_FULL);
    return 0;
  };
  std::filesystem::create_directories(out());
  EXPECT_EXIT(extract({{u"big", Bytes(10, 'x')}}, Role::parent), ::testing::ExitedWithCode(2),
              "^Error, couldn't unpack file to target path. \\(\\[Error 112\\] No space left on "
              "device\\)\n$");
}

TEST(EntryName, PlainRelativeNamesPass) {
  for (const char16_t* name : {u"a", u"dir\\file.txt", u"..a", u"a..", u".hidden",
                               u"K\u00e4se\\\u6f22.txt", u"a b\\c d"}) {
    EXPECT_TRUE(is_safe_entry_name(name));
  }
}

}  // namespace

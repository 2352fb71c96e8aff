// The entry loop: what each role reads and writes, contents written straight
// from the decoder, the name limits and the names it refuses; every case with
// the decoding on the main thread (one processor) and on a worker beside it.
#include "payload/archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "base/copy_bounded.h"
#include "base/step_guard.h"
#include "paths/directories.h"
#include "paths/extraction_directory.h"
#include "payload/entry_name.h"
#include "payload/payload_reader.h"
#include "support/payload_builder.h"
#include "support/system_calls_guard.h"
#include "support/temp_dir.h"

namespace {

// Size of each WriteFile call made during a test; the first test sums them and checks that none is
// zero.
std::vector<uint32_t> write_sizes;

bool counting_write(os::Handle file, const void* data, uint32_t size, uint32_t* written,
                    void* overlapped) {
  write_sizes.push_back(size);
  return os::default_system_calls.WriteFile(file, data, size, written, overlapped);
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The replacements installed in SetUp are lambdas without captures, so what they read and count
// lives in these globals.
uint32_t usable_processors = 1;
int workers_started = 0;

// Parameterised by the processor count the core sees: 1 keeps the decoding on the main thread, and
// 2 lets one worker start.
class Archive : public ::testing::TestWithParam<uint32_t> {
 protected:
  // guard_ has already saved the system-call table, so these replacements, and any a test adds,
  // are undone when the fixture ends.
  void SetUp() override {
    usable_processors = GetParam();
    os::system_calls.count_usable_processors = [] { return usable_processors; };
    workers_started = 0;
    os::system_calls.start_worker_thread = [](os::ThreadRoutine routine, void* argument) {
      ++workers_started;
      return os::default_system_calls.start_worker_thread(routine, argument);
    };
    // The extraction directory is <temp>/out and is not created here: the parent role makes it in
    // extract, and child tests make it themselves.
    std::u16string directory = dir_.wide_path() + u"/out";
    copy_bounded(extraction_directory, directory.c_str(), path_capacity);
    // Global state a previous test may have left: the recorded module path, the directories
    // already known and the cleanup lock.
    application_module_path[0] = 0;
    forget_known_directories();
    initialize_cleanup_lock();
    write_sizes.clear();
    os::system_calls.WriteFile = counting_write;
  }

  // The parent makes the extraction directory first, as the entry does.
  void extract(const std::vector<ArchiveEntry>& entries, Role role) {
    // Archive, then frame, then block; block_ holds the bytes so that they outlive the reader
    // opened on them.
    block_ = make_payload_block(compress_frame(make_archive(entries)));
    open_payload_block(block_.data(), block_.size());
    // The child gets a null root; in the parent, a failed directory makes ASSERT_NE return from
    // extract before anything is extracted.
    os::Handle root = nullptr;
    if (role == Role::parent) {
      root = os::make_private_directory(extraction_directory);
      ASSERT_NE(root, os::invalid_handle);
    }
    extract_archive(role, root);
  }

  std::filesystem::path out() const { return dir_.path() / "out"; }

  TempDir dir_;
  SystemCallsGuard guard_;
  Bytes block_;
};

// Pseudo-random bytes from a seed, taking bits 16 to 23 of each state, so each entry's contents
// differ and compress poorly.
Bytes pattern_bytes(size_t size, uint32_t seed) {
  Bytes data(size);
  for (unsigned char& byte : data) {
    seed = seed * 1103515245 + 12345;
    byte = static_cast<unsigned char>(seed >> 16);
  }
  return data;
}

TEST_P(Archive, ParentWritesEveryEntryWholeWhereverTheDecodedPiecesEnd) {
  // Sizes that run across the decoder's windows and the worker's slots.
  std::vector<ArchiveEntry> entries = {
      {u"app.so", Bytes(32768, 'm')},
      {u"sub\\deeper\\data.bin", pattern_bytes(600 * 1024 + 1, 1)},
      {u"sub\\old.txt", bytes_of("new")},
      {u"empty", {}},
      {u"sub\\large.bin", pattern_bytes(3 * 1024 * 1024 + 7, 2)},
      {u"last", pattern_bytes(131073, 3)},
  };
  extract(entries, Role::parent);
  // The first entry's name becomes the module path, joined to the extraction directory with a
  // slash.
  EXPECT_EQ(std::u16string(application_module_path), dir_.wide_path() + u"/out/app.so");
  size_t total = 0;
  for (uint32_t size : write_sizes) {
    EXPECT_GT(size, 0u);
    total += size;
  }
  // Sum of all contents: 32768 + 614401 + 3 + 0 + 3145735 + 131073 = 3923980. The empty entry adds
  // no write, since every recorded write must be non-empty.
  EXPECT_EQ(total, 32768 + 600 * 1024 + 1 + 3 + 3 * 1024 * 1024 + 7 + 131073);
  // A worker starts only when more than one processor is usable.
  EXPECT_EQ(workers_started, GetParam() > 1 ? 1 : 0);
  for (const ArchiveEntry& entry : entries) {
    // The names are ASCII, so narrowing each unit and turning backslashes into slashes gives the
    // path on disk.
    std::string name(entry.name.begin(), entry.name.end());
    std::replace(name.begin(), name.end(), '\\', '/');
    EXPECT_EQ(read_file(out() / name), entry.contents) << name;
  }
}

// Folders deeper than the levels the backend keeps open, left and entered
// again, next to shallow ones: each file lands in its own folder.
TEST_P(Archive, DeepFoldersLeftAndEnteredAgain) {
  // 200 levels of 'd' take 400 units, well inside the 1023-unit limit tested below.
  std::u16string deep;
  for (int i = 0; i < 200; ++i) deep += u"d\\";
  std::vector<ArchiveEntry> entries = {
      {u"app.so", bytes_of("m")},
      {deep + u"one", bytes_of("1")},
      {deep + u"e\\two", bytes_of("2")},
      {deep + u"three", bytes_of("3")},
      {deep.substr(0, 100) + u"x\\four", bytes_of("4")},
      {u"d\\five", bytes_of("5")},
      {deep + u"f\\six", bytes_of("6")},
  };
  extract(entries, Role::parent);
  for (const ArchiveEntry& entry : entries) {
    std::string name(entry.name.begin(), entry.name.end());
    std::replace(name.begin(), name.end(), '\\', '/');
    EXPECT_EQ(read_file(out() / name), entry.contents) << name;
  }
}

// Another user who may write to the temp folder renames the new directory
// and puts a link to a folder of theirs in its place, between its creation
// and the first file: every byte still goes into the directory that was made.
std::filesystem::path swapped_to;
std::filesystem::path attacker_folder;

// Makes the real directory and keeps its handle. It then renames the directory to swapped_to and
// puts a directory link to the other folder at the old path.
os::Handle made_then_swapped(const char16_t* path) {
  os::Handle root = os::default_system_calls.make_private_directory(path);
  std::filesystem::path made = std::u16string(path);
  std::filesystem::rename(made, swapped_to);
  std::filesystem::create_directory_symlink(attacker_folder, made);
  return root;
}

TEST_P(Archive, DirectorySwappedForALinkRedirectsNothing) {
  swapped_to = dir_.path() / "moved";
  attacker_folder = dir_.path() / "attacker";
  std::filesystem::create_directories(attacker_folder / "sub");
  os::system_calls.make_private_directory = made_then_swapped;
  extract({{u"app.so", bytes_of("module")}, {u"sub\\data.txt", bytes_of("data")}}, Role::parent);
  // Everything landed in the renamed directory, reached through the handle. Nothing went into the
  // linked folder, which still holds only its sub folder.
  EXPECT_EQ(read_file(swapped_to / "app.so"), bytes_of("module"));
  EXPECT_EQ(read_file(swapped_to / "sub" / "data.txt"), bytes_of("data"));
  EXPECT_TRUE(std::filesystem::is_empty(attacker_folder / "sub"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(attacker_folder),
                          std::filesystem::directory_iterator()),
            1);
}

// A link that the payload's own folders would pass through is not followed.
TEST_P(Archive, ExistingLinkBelowTheDirectoryIsNeverFollowed) {
  attacker_folder = dir_.path() / "attacker";
  std::filesystem::create_directories(attacker_folder);
  // Puts a link named sub, pointing at the outside folder, inside the fresh directory before any
  // file is written.
  os::system_calls.make_private_directory = [](const char16_t* path) {
    os::Handle root = os::default_system_calls.make_private_directory(path);
    std::filesystem::create_directory_symlink(attacker_folder,
                                              std::filesystem::path(std::u16string(path)) / "sub");
    return root;
  };
  // Opening sub/data.txt must fail rather than pass through the link, ending the process with code
  // 2 and a message naming the path.
  EXPECT_EXIT(
      extract({{u"app.so", bytes_of("m")}, {u"sub\\data.txt", bytes_of("d")}}, Role::parent),
      ::testing::ExitedWithCode(2), "^Error, failed to open '.*/out/sub/data.txt'");
  EXPECT_TRUE(std::filesystem::is_empty(attacker_folder));
}

TEST_P(Archive, ChildReadsOnlyTheFirstNameAndWritesNothing) {
  // The child does not make the extraction directory, so the test does.
  std::filesystem::create_directories(out());
  extract({{u"module.so", bytes_of("code")}, {u"data.txt", bytes_of("data")}}, Role::child);
  EXPECT_EQ(std::u16string(application_module_path), dir_.wide_path() + u"/out/module.so");
  EXPECT_TRUE(std::filesystem::is_empty(out()));
  // The reader stands right after the first name: the size comes next.
  unsigned char size[8];
  // The size is eight little-endian bytes, so its first byte is 4 for the four-byte "code".
  read_payload(size, 8);
  EXPECT_EQ(size[0], 4);
  close_payload();
}

TEST_P(Archive, EmptyArchiveInTheParentRecordsNoModule) {
  // The parent still makes out, so it exists but stays empty.
  extract({}, Role::parent);
  EXPECT_EQ(application_module_path[0], 0);
  EXPECT_TRUE(std::filesystem::is_empty(out()));
}

TEST_P(Archive, NameOf1023UnitsIsAccepted) {
  std::filesystem::create_directories(out());
  // The a level and four 200-unit folders, with their separators, make 806 units; 217 f's then
  // bring the name to exactly 1023.
  std::u16string name = u"a\\" + std::u16string(200, u'b') + u"\\" + std::u16string(200, u'c') +
                        u"\\" + std::u16string(200, u'd') + u"\\" + std::u16string(200, u'e') +
                        u"\\";
  name += std::u16string(1023 - name.size(), u'f');
  extract({{name, bytes_of("x")}}, Role::child);
  // The path is the directory, "/out/" (5 units) and the name, with each backslash becoming one
  // slash.
  EXPECT_EQ(std::u16string(application_module_path).size(), dir_.wide_path().size() + 5 + 1023);
}

using ArchiveDeathTest = Archive;

TEST_P(ArchiveDeathTest, NameOf1024UnitsEndsTheProcess) {
  // One unit past the limit aborts the process, a different end from the exit code 2 that damaged
  // names give.
  EXPECT_EXIT(extract({{std::u16string(1024, u'n'), bytes_of("x")}}, Role::parent),
              ::testing::KilledBySignal(SIGABRT), "");
}

// An archive without entries gives the child no module to run, so it must end with the decoding
// error.
TEST_P(ArchiveDeathTest, ChildWithoutEntriesFailsInsteadOfStartingAProcess) {
  // dup2 puts standard output onto standard error, which gtest matches the pattern against, so the
  // message is seen on whichever stream it is printed.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        extract({}, Role::child);
      },
      ::testing::ExitedWithCode(2), "^Error, couldn't decode attached data.\n$");
}

TEST_P(ArchiveDeathTest, UnsafeNamesFailBeforeAnythingIsMade) {
  // Parent traversal, an absolute path, a forward slash, an empty level, a trailing separator, dot
  // levels and control characters.
  for (const char16_t* name : {u"..\\escape", u"a\\..\\..\\b", u"\\absolute", u"a/b", u"a\\\\b",
                               u"a\\", u".", u"a\\.\\b", u"tab\there", u"del\x7f"}) {
    // Each death test runs in a child process, and the files it made stay on disk for the checks
    // after it.
    EXPECT_EXIT(
        {
          dup2(2, 1);
          extract({{u"ok.so", bytes_of("1")}, {name, bytes_of("2")}}, Role::parent);
        },
        ::testing::ExitedWithCode(2), "^Error, couldn't decode attached data.\n$");
    // The first entry was written; nothing was made for the refused one.
    EXPECT_TRUE(std::filesystem::exists(out() / "ok.so"));
    // Exactly out and out/ok.so exist below the temporary folder.
    EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(dir_.path()),
                            std::filesystem::recursive_directory_iterator()),
              2);
    std::filesystem::remove_all(out());
  }
}

TEST_P(ArchiveDeathTest, FileThatCannotBeOpenedNamesItsPath) {
  // Every file open fails with EACCES; the message must name the path that was tried.
  os::system_calls.create_file_below = [](os::Handle, const char16_t*) -> os::Handle {
    os::set_last_error(EACCES);
    return os::invalid_handle;
  };
  EXPECT_EXIT(extract({{u"refused", bytes_of("x")}}, Role::parent), ::testing::ExitedWithCode(2),
              "^Error, failed to open '.*/out/refused' for writing.\n$");
}

TEST_P(ArchiveDeathTest, NameTwiceIsDamagedData) {
  // A second entry of the same name never takes over the first.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        extract({{u"taken", bytes_of("x")}, {u"taken", bytes_of("y")}}, Role::parent);
      },
      ::testing::ExitedWithCode(2), "^Error, couldn't decode attached data.\n$");
}

TEST_P(ArchiveDeathTest, FailedWriteReportsTheSystemError) {
  // Every write fails with ENOSPC; the message must carry error 28 and its system text.
  os::system_calls.WriteFile = [](os::Handle, const void*, uint32_t, uint32_t*, void*) -> bool {
    os::set_last_error(ENOSPC);
    return 0;
  };
  EXPECT_EXIT(extract({{u"big", Bytes(10, 'x')}}, Role::parent), ::testing::ExitedWithCode(2),
              "^Error, couldn't unpack file to target path. \\(\\[Error 28\\] No space left on "
              "device\\)\n$");
}

std::string decoding_name(const ::testing::TestParamInfo<uint32_t>& parameter) {
  return parameter.param == 1 ? "OnTheMainThread" : "BesideTheWriting";
}

// A suite name ending in DeathTest makes gtest run that suite before the others; both suites get
// the same two processor counts.
INSTANTIATE_TEST_SUITE_P(Decoding, Archive, ::testing::Values(1u, 2u), decoding_name);
INSTANTIATE_TEST_SUITE_P(Decoding, ArchiveDeathTest, ::testing::Values(1u, 2u), decoding_name);

// Each name with what the Linux and the Windows rules make of it.
TEST(EntryName, RulesOfEachSystem) {
  struct Case {
    const char16_t* name;
    bool linux_accepts;
    bool windows_accepts;
  };
  // Every name Linux refuses, Windows refuses too. Windows also refuses colons, trailing dots and
  // spaces, reserved characters, and device names at any level or with an extension, but not
  // near-misses such as COM10 or CONIN.
  const Case cases[] = {
      {u"a", true, true},
      {u"dir\\file.txt", true, true},
      {u"..a", true, true},
      {u"a..", true, false},  // Windows would make it "a"
      {u".hidden", true, true},
      {u"K\u00e4se\\\u6f22.txt", true, true},
      {u"a b\\c d", true, true},
      {u"\xdce9-not-utf8", true, true},
      {u"a:b", true, false},
      {u"C:\\x", true, false},
      {u"...", true, false},
      {u"... ", true, false},
      {u"a\\. .\\b", true, false},
      {u"", false, false},
      {u".", false, false},
      {u"..", false, false},
      {u"a\\..\\b", false, false},
      {u"\\absolute", false, false},
      {u"a\\", false, false},
      {u"a\\\\b", false, false},
      {u"a/b", false, false},
      {u"tab\there", false, false},
      {u"del\x7f", false, false},
      // Windows: characters it cannot hold, names it trims, its devices.
      {u"q?.txt", true, false},
      {u"a<b>.txt", true, false},
      {u"p|.txt", true, false},
      {u"s*.txt", true, false},
      {u"\"q\".txt", true, false},
      {u"trail.", true, false},
      {u"trail ", true, false},
      {u"dir.\\x", true, false},
      {u"CON", true, false},
      {u"con", true, false},
      {u"nul.txt", true, false},
      {u"AUX.dll", true, false},
      {u"sub\\prn", true, false},
      {u"COM1", true, false},
      {u"lpt9.log", true, false},
      {u"COM\u00b9", true, false},
      {u"NUL .txt", true, false},
      {u"CONIN$", true, false},
      {u"conout$", true, false},
      {u"sub\\CLOCK$", true, false},
      {u"CONIN$.txt", true, false},
      {u"CONIN", true, true},
      {u"CONOUT$x", true, true},
      {u"CONSOLE", true, true},
      {u"COM10", true, true},
      {u"COM0", true, true},
      {u"xcon", true, true},
      {u"con_x.txt", true, true},
  };
  for (const Case& c : cases) {
    std::string shown(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    EXPECT_EQ(is_safe_entry_name(c.name, os::System::linux), c.linux_accepts) << shown;
    EXPECT_EQ(is_safe_entry_name(c.name, os::System::windows), c.windows_accepts) << shown;
  }
}

}  // namespace

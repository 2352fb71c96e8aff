// Real executables whose payload block is replaced by a crafted one: every
// hostile or damaged archive ends as it must, and nothing is written outside
// the extraction directory.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "e2e/packed_app.h"
#include "payload/digest.h"
#include "support/payload_builder.h"

namespace fs = std::filesystem;

namespace {

class HostilePayload : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.add_module(PROBE_MODULE, "probe.so");
    // Room for the crafted blocks: the packed block is at least this long.
    write_text(app_.app() / "filler", random_text(300000));
    app_.pack_with("probe.so", {"--write-payload", (app_.work() / "payload").string()});
    image_ = read_text(app_.executable());
    block_length_ = fs::file_size(app_.work() / "payload");
    block_start_ = image_.find(read_text(app_.work() / "payload"));
    ASSERT_NE(block_start_, std::string::npos);
    std::string module = read_text(PROBE_MODULE);
    module_ = Bytes(module.begin(), module.end());
  }

  static std::string random_text(size_t size) {
    std::string text(size, '\0');
    unsigned seed = 99;
    for (char& c : text) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
    return text;
  }

  // Puts the block in place of the packed one, with a digest that matches;
  // the rest of the old block's room is zeros, which no reader ever reaches.
  void install(const Bytes& block) {
    ASSERT_LE(block.size(), block_length_);
    std::string image = image_;
    replace_payload_block(image, block_start_, block_length_, block);
    write_text(app_.executable(), image);
  }

  void install_archive(const std::vector<ArchiveEntry>& entries, const Bytes& after = {}) {
    Bytes archive = make_archive(entries);
    archive.insert(archive.end(), after.begin(), after.end());
    install(make_payload_block(compress_frame(archive)));
  }

  // Only the run's own extraction directory may have appeared, in TMPDIR.
  void expect_nothing_outside() {
    for (const auto& entry : fs::directory_iterator(app_.temp())) {
      EXPECT_EQ(entry.path().filename().string().rfind("onefile_", 0), 0u) << entry.path();
    }
    std::vector<std::string> root;
    for (const auto& entry : fs::directory_iterator(app_.temp().parent_path())) {
      root.push_back(entry.path().filename().string());
    }
    std::sort(root.begin(), root.end());
    EXPECT_EQ(root, (std::vector<std::string>{"app", "out", "tmp", "work"}));
  }

  PackedApp app_;
  std::string image_;
  size_t block_start_ = 0;
  size_t block_length_ = 0;
  Bytes module_;
};

TEST_F(HostilePayload, NamesThatCouldLeaveTheDirectoryAreRefused) {
  for (const char16_t* name : {u"..\\escaped", u"sub\\..\\..\\escaped", u"\\tmp\\absolute", u"a/b",
                               u"..", u"dir\\", u"a\\\\b", u"ctl\x01"}) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    install_archive({{u"probe.so", module_}, {name, bytes_of("hostile")}});
    RunResult result = app_.run({"info"});
    EXPECT_EQ(result.exit_code(), 2);
    EXPECT_EQ(result.out, "Error, couldn't decode attached data.\n");
    expect_nothing_outside();
    for (const auto& entry : fs::directory_iterator(app_.temp())) fs::remove_all(entry.path());
  }
}

// Names that are ordinary on Linux stay plain names below the directory.
TEST_F(HostilePayload, NamesOrdinaryOnLinuxAreUnpackedInside) {
  for (const char16_t* name : {u"C:\\drive", u"a:stream", u"...", u"... \\x"}) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    install_archive({{u"probe.so", module_}, {name, bytes_of("plain")}});
    RunResult result = app_.run({"info"});
    EXPECT_EQ(result.exit_code(), 0) << result.out << result.err;
    expect_nothing_outside();
    EXPECT_TRUE(fs::is_empty(app_.temp()));
  }
}

TEST_F(HostilePayload, OverlongNameEndsTheProcessAtOnce) {
  install_archive({{u"probe.so", module_}, {std::u16string(1024, u'n'), bytes_of("x")}});
  RunResult result = app_.run({"info"});
  EXPECT_TRUE(result.signalled_by(SIGABRT)) << result.status;
  EXPECT_EQ(result.out + result.err, "");
  expect_nothing_outside();
}

TEST_F(HostilePayload, DamagedFramesEndWithTheDecodeMessage) {
  Bytes archive = make_archive({{u"probe.so", module_}, {u"data", Bytes(200000, 'd')}});
  Bytes frame = compress_frame(archive);
  Bytes truncated(frame.begin(), frame.begin() + static_cast<long>(frame.size() / 2));
  Bytes wide_window = frame;
  wide_window[5] = 0x90;  // asks for 2^28
  // An entry that claims more bytes than the stream holds.
  Bytes claim = make_archive({{u"probe.so", module_}}, false);
  for (unsigned char byte : bytes_of("big\0")) claim.push_back(byte), claim.push_back(0);
  for (int i = 0; i < 8; ++i) claim.push_back(i == 4 ? 1 : 0);
  claim.insert(claim.end(), 1000, 'z');
  for (const Bytes& bad : {truncated, wide_window, compress_frame(claim)}) {
    install(make_payload_block(bad));
    RunResult result = app_.run({"info"});
    EXPECT_EQ(result.exit_code(), 2);
    EXPECT_EQ(result.out, "Error, couldn't decode attached data.\n");
    expect_nothing_outside();
    // The failure took the directory and what was written into it along.
    EXPECT_TRUE(app_.temp_entries().empty());
  }
}

// A damaged executable never runs with damaged files: a byte changed in the
// stored start, in the middle or at the end of the payload is found before
// anything is unpacked.
TEST_F(HostilePayload, DamagedExecutableIsRefusedBeforeUnpacking) {
  for (size_t offset : {size_t{1000}, block_length_ / 2, block_length_ - 1}) {
    SCOPED_TRACE(offset);
    std::string image = image_;
    image[block_start_ + offset] = static_cast<char>(image[block_start_ + offset] ^ 0x20);
    write_text(app_.executable(), image);
    RunResult result = app_.run({"exit", "0"});
    EXPECT_EQ(result.exit_code(), 2);
    EXPECT_EQ(result.out, "Error, couldn't decode attached data.\n");
    EXPECT_TRUE(app_.temp_entries().empty());
  }
}

// What an interrupted download or a flipped bit leaves: the executable cut
// inside its payload or anywhere after it, or a bit changed in what the
// packer fixed beside the block (its length, the template, the module's name,
// the version), ends with the decode message before anything is read or
// made.
TEST_F(HostilePayload, CutOrChangedBuildEndsWithTheDecodeMessage) {
  std::string digest(8, '\0');
  uint64_t value = ZSTD_XXH64(image_.data() + block_start_, block_length_, payload_digest_seed);
  for (int i = 0; i < 8; ++i) digest[i] = static_cast<char>(value >> (8 * i));
  size_t record = image_.find(digest) - 8;  // the block's length comes first
  ASSERT_EQ(image_.substr(record, 2), std::string(1, static_cast<char>(block_length_ & 0xff)) +
                                          static_cast<char>((block_length_ >> 8) & 0xff));
  struct Damage {
    const char* what;
    size_t cut_to;   // 0: not cut
    size_t flip_at;  // with the bit below, when not cut
    unsigned char bit;
  };
  const Damage damages[] = {
      {"cut inside the payload", block_start_ + block_length_ / 2, 0, 0},
      {"cut at the payload's last byte", block_start_ + block_length_ - 1, 0, 0},
      {"cut at the file's end", image_.size() - 1, 0, 0},
      {"length, lowest bit", 0, record, 0x01},
      {"length, bit 21", 0, record + 2, 0x20},
      {"length, bit 40", 0, record + 5, 0x01},
      {"length, top bit", 0, record + 7, 0x80},
      {"template", 0, record + 44, 0x04},
      {"carried libraries", 0, record + 40, 0x01},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::string image = image_;
    if (damage.cut_to != 0) {
      image.resize(damage.cut_to);
    } else {
      image[damage.flip_at] = static_cast<char>(image[damage.flip_at] ^ damage.bit);
    }
    write_text(app_.executable(), image);
    RunResult result = app_.run({"exit", "0"});
    EXPECT_EQ(result.exit_code(), 2) << result.err;
    EXPECT_EQ(result.out, "Error, couldn't decode attached data.\n");
    EXPECT_TRUE(app_.temp_entries().empty());
  }
}

TEST_F(HostilePayload, ArchiveWithoutEntriesStartsNoApplication) {
  install_archive({});
  RunResult result = app_.run({"info"});
  // The child finds no module and ends with the decode message; the parent
  // hands that on and removes its directory.
  EXPECT_EQ(result.exit_code(), 2);
  EXPECT_EQ(result.out, "Error, couldn't decode attached data.\n");
  EXPECT_TRUE(app_.temp_entries().empty());
}

TEST_F(HostilePayload, JunkAfterTheEndMarkerIsNeverRead) {
  install_archive({{u"probe.so", module_}}, bytes_of("junk that is no entry \x01\x02\x03"));
  RunResult result = app_.run({"exit", "6"});
  EXPECT_EQ(result.exit_code(), 6) << result.err;
  EXPECT_TRUE(app_.temp_entries().empty());
}

}  // namespace

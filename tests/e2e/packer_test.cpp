// onefile-pack: what it writes, what it refuses, and that it works installed.
#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>

#include "e2e/packed_app.h"

namespace fs = std::filesystem;

namespace {

// Text that compresses about as well as source code does.
std::string pattern(size_t size) {
  std::string text;
  for (unsigned seed = 7; text.size() < size;) {
    seed = seed * 1103515245 + 12345;
    text += "word" + std::to_string((seed >> 16) % 5000) + (seed % 7 == 0 ? "\n" : " ");
  }
  text.resize(size);
  return text;
}

struct Entry {
  std::u16string name;
  std::string contents;
};

uint64_t little_endian(const std::string& bytes, size_t at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Finds the payload in an executable and decodes its archive.
std::vector<Entry> read_archive(const fs::path& executable, std::string* frame_header) {
  std::string image = read_text(executable);
  size_t start = image.find(std::string("KAY") + "\x28\xb5\x2f\xfd");
  EXPECT_NE(start, std::string::npos);
  *frame_header = image.substr(start + 3, 6);
  std::string archive;
  ZSTD_DCtx* decoder = ZSTD_createDCtx();
  std::string window(1 << 17, '\0');
  ZSTD_inBuffer input{image.data() + start + 3, image.size() - start - 3, 0};
  for (;;) {
    ZSTD_outBuffer output{window.data(), window.size(), 0};
    size_t result = ZSTD_decompressStream(decoder, &output, &input);
    EXPECT_FALSE(ZSTD_isError(result));
    archive.append(window.data(), output.pos);
    if (result == 0 || ZSTD_isError(result)) break;
  }
  ZSTD_freeDCtx(decoder);
  // The trailer follows the frame and holds its own offset in the block.
  EXPECT_EQ(little_endian(image, start + 3 + input.pos), 3 + input.pos);

  std::vector<Entry> entries;
  size_t at = 0;
  for (;;) {
    std::u16string name;
    for (char16_t unit;
         (unit = static_cast<char16_t>(static_cast<unsigned char>(archive[at]) |
                                       (static_cast<unsigned char>(archive[at + 1]) << 8))) != 0;
         at += 2) {
      name += unit;
    }
    at += 2;
    if (name.empty()) break;
    uint64_t size = little_endian(archive, at);
    at += 8;
    entries.push_back({name, archive.substr(at, size)});
    at += size;
  }
  EXPECT_EQ(at, archive.size());  // nothing after the end marker
  return entries;
}

TEST(Packer, WritesTheModuleFirstThenASortedTreeAsOneFrame) {
  PackedApp app;
  write_text(app.app() / "b.txt", "b");
  write_text(app.app() / "a" / "z.txt", "z");
  write_text(app.app() / "a" / "\xc3\xa4.txt", "umlaut");
  write_text(app.app() / "mod" / "main.so", "module bytes");
  write_text(app.app() / "outside.txt", "reached through a link");
  fs::create_symlink(app.app() / "outside.txt", app.app() / "link.txt");
  app.pack_with("mod/main.so", {"--no-module-check"});

  std::string header;
  std::vector<Entry> entries = read_archive(app.executable(), &header);
  EXPECT_EQ(header.substr(0, 4), "\x28\xb5\x2f\xfd");
  EXPECT_EQ(header[4], '\x00');  // no content size, no checksum, not single segment
  EXPECT_EQ(header[5], '\x00');  // a 2^10 window, the smallest, covers this small archive
  std::vector<std::u16string> names;
  for (const Entry& entry : entries) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"mod\\main.so", u"a\\z.txt", u"a\\\u00e4.txt",
                                                u"b.txt", u"link.txt", u"outside.txt"}));
  EXPECT_EQ(entries[0].contents, "module bytes");
  EXPECT_EQ(entries[4].contents, "reached through a link");
}

TEST(Packer, WindowIsTheSmallestThatCoversTheArchive) {
  // Records: name in UTF-16 with its terminator, 8 bytes of size, contents;
  // then the 2-byte end marker. "m" takes 2 + 2 + 8 = 12 bytes besides its contents.
  struct Case {
    size_t contents;
    std::vector<std::string> extra;
    char descriptor;
  };
  const Case cases[] = {
      {1024 - 14, {}, '\x00'},               // exactly 2^10
      {1024 - 13, {}, '\x08'},               // one byte more: 2^11
      {300000, {}, '\x48'},                  // 2^19
      {10, {"--window-log", "27"}, '\x88'},  // asked for
  };
  for (const Case& c : cases) {
    PackedApp app;
    write_text(app.app() / "m", std::string(c.contents, 'x'));
    std::vector<std::string> arguments = {app.app().string(),        "--module",         "m", "-o",
                                          app.executable().string(), "--no-module-check"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    ASSERT_EQ(pack(arguments, app.work()).exit_code(), 0);
    std::string header;
    read_archive(app.executable(), &header);
    EXPECT_EQ(header[5], c.descriptor) << c.contents;
  }
}

struct Block {
  int type;  // 0 raw, 1 RLE, 2 compressed
  size_t size;
  bool last;
};

// The blocks of the frame in a payload block ("KAY", frame, trailer).
std::vector<Block> frame_blocks(const std::string& block) {
  std::vector<Block> blocks;
  size_t at = 3 + 6;  // magic, then the frame header this packer writes
  for (;;) {
    uint32_t header = static_cast<unsigned char>(block[at]) |
                      (static_cast<unsigned char>(block[at + 1]) << 8) |
                      (static_cast<unsigned char>(block[at + 2]) << 16);
    Block next{static_cast<int>((header >> 1) & 3), header >> 3, (header & 1) != 0};
    blocks.push_back(next);
    at += 3 + (next.type == 1 ? 1 : next.size);
    if (next.last) break;
  }
  EXPECT_EQ(at + 8, block.size());  // the trailer follows the last block
  return blocks;
}

std::string pack_payload(PackedApp& app, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> arguments = {app.app().string(),
                                        "--module",
                                        "m",
                                        "-o",
                                        app.executable().string(),
                                        "--write-payload",
                                        (app.work() / "payload").string(),
                                        "--no-module-check"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  EXPECT_EQ(pack(arguments, app.work()).exit_code(), 0);
  return read_text(app.work() / "payload");
}

// A child reads the first name only, but its first refill decodes until the
// launcher's window is full, and then the next block. That much of the
// archive is stored in raw blocks, which decode as a copy, unless asked to
// compress it; the archive is the same either way.
TEST(Packer, FirstWindowIsStoredRawUnlessAskedToCompress) {
  PackedApp app;
  write_text(app.app() / "m", pattern(900000));
  std::string raw = pack_payload(app);
  std::string header;
  std::vector<Entry> entries = read_archive(app.executable(), &header);
  std::vector<Block> blocks = frame_blocks(raw);
  ASSERT_GE(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].type, 0);
  EXPECT_EQ(blocks[0].size, 0x20000u);
  EXPECT_EQ(blocks[1].type, 0);
  EXPECT_EQ(blocks[1].size, 512u);
  EXPECT_EQ(blocks[2].type, 2);
  // The raw block holds the archive as it stands: the first name, its size, its bytes.
  const std::string start("m\0\0\0\xa0\xbb\x0d\0\0\0\0\0word", 16);
  EXPECT_EQ(raw.substr(3 + 6 + 3, start.size()), start);

  std::string compressed = pack_payload(app, {"--compress-start"});
  EXPECT_NE(frame_blocks(compressed)[0].type, 0);
  EXPECT_LT(compressed.size() + 0x10000, raw.size());  // the pattern compresses well
  std::vector<Entry> same = read_archive(app.executable(), &header);
  ASSERT_EQ(same.size(), 1u);
  EXPECT_TRUE(same[0].contents == entries[0].contents);
  EXPECT_TRUE(same[0].contents == pattern(900000));
}

// An archive smaller than the raw start is raw blocks only, none larger
// than the window.
TEST(Packer, SmallArchiveIsRawBlocksNoneLargerThanTheWindow) {
  PackedApp app;
  write_text(app.app() / "m", pattern(3000));
  std::vector<Block> blocks = frame_blocks(pack_payload(app));
  ASSERT_EQ(blocks.size(), 1u);  // 3014 bytes in a 2^12 window
  EXPECT_EQ(blocks[0].type, 0);
  EXPECT_EQ(blocks[0].size, 3014u);
  EXPECT_TRUE(blocks[0].last);

  write_text(app.app() / "m", pattern(50000));
  blocks = frame_blocks(pack_payload(app, {"--window-log", "14"}));
  ASSERT_EQ(blocks.size(), 4u);  // 50014 bytes in blocks of at most 2^14
  for (const Block& block : blocks) EXPECT_EQ(block.type, 0);
  EXPECT_EQ(blocks[0].size, 16384u);
  EXPECT_EQ(blocks[3].size, 50014u - 3 * 16384);
  EXPECT_TRUE(blocks[3].last);
  std::string header;
  EXPECT_TRUE(read_archive(app.executable(), &header)[0].contents == pattern(50000));

  // Exactly as long as the raw start: the compressed rest is empty.
  write_text(app.app() / "m", pattern(0x20000 + 512 - 14));
  blocks = frame_blocks(pack_payload(app));
  ASSERT_GE(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].size + blocks[1].size, 0x20000u + 512);
  EXPECT_TRUE(read_archive(app.executable(), &header)[0].contents == pattern(0x20000 + 512 - 14));
}

// However the start is stored, the child's first refill fills the window and
// decodes only the short block after it: it is 512 bytes long, so a decoder
// goes on to the next block only once that is used up.
TEST(Packer, BlocksEndAtTheLaunchersFirstWindowAndJustAfterIt) {
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--compress-start"}}) {
    PackedApp app;
    write_text(app.app() / "m", pattern(900000));
    std::string block = pack_payload(app, extra);
    ZSTD_DCtx* decoder = ZSTD_createDCtx();
    std::string window(0x20000, '\0');
    ZSTD_inBuffer input{block.data() + 3, block.size() - 3 - 8, 0};
    auto refill = [&](size_t size) {
      ZSTD_outBuffer output{window.data(), size, 0};
      EXPECT_FALSE(ZSTD_isError(ZSTD_decompressStream(decoder, &output, &input)));
      return output.pos;
    };
    EXPECT_EQ(refill(0x20000), 0x20000u);
    size_t consumed = input.pos;
    EXPECT_EQ(refill(511), 511u);
    EXPECT_EQ(input.pos, consumed);
    EXPECT_EQ(refill(1), 1u);
    EXPECT_GT(input.pos, consumed);
    ZSTD_freeDCtx(decoder);
  }
}

TEST(Packer, SameFolderGivesAByteIdenticalExecutable) {
  PackedApp app;
  app.add_module(PROBE_MODULE, "probe.so");
  write_text(app.app() / "data" / "x.txt", std::string(100000, 'x'));
  app.pack_with("probe.so");
  std::string first = read_text(app.executable());
  app.pack_with("probe.so");
  EXPECT_TRUE(read_text(app.executable()) == first);
}

// At the highest levels the archive is compressed in jobs of 12 MiB on
// worker threads: the bytes are those of one worker, whatever the count.
TEST(Packer, SameBytesForAnyNumberOfCompressionThreads) {
  PackedApp app;
  app.add_module(PROBE_MODULE, "probe.so");
  std::string text = pattern(25 << 20);
  write_text(app.app() / "data" / "large.txt", text);
  app.pack_with("probe.so", {"--level", "16", "--threads", "1"});
  std::string one = read_text(app.executable());
  app.pack_with("probe.so", {"--level", "16", "--threads", "3"});
  EXPECT_TRUE(read_text(app.executable()) == one);
  std::string header;
  std::vector<Entry> entries = read_archive(app.executable(), &header);
  auto large = std::find_if(entries.begin(), entries.end(),
                            [](const Entry& entry) { return entry.name == u"data\\large.txt"; });
  ASSERT_NE(large, entries.end());
  EXPECT_TRUE(large->contents == text);
}

void expect_refused(PackedApp& app, const std::string& module, const std::string& reason,
                    const std::string& target = "linux") {
  write_text(app.executable(), "the previous executable");
  RunResult result = pack(
      {app.app().string(), "--module", module, "-o", app.executable().string(), "--target", target},
      app.work());
  EXPECT_EQ(result.exit_code(), 1);
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(result.err.rfind("onefile-pack: error: ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
  EXPECT_TRUE(read_text(app.executable()) == "the previous executable");
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(app.executable().parent_path()))
    left.push_back(entry.path());
  EXPECT_EQ(left.size(), 1u);
}

TEST(Packer, RefusesWhatTheLauncherCouldNotUnpack) {
  struct Case {
    std::string file;  // made below APP_DIR, "" for none
    std::string module;
    std::string reason;
    std::string target = "linux";
  };
  std::string long_name;
  for (int level = 0; level < 5; ++level) long_name += std::string(250, 'n') + "/";
  long_name += "file";
  const Case cases[] = {
      {"", "missing.so", "not a file"},
      {"dir/inner.txt", "dir", "not a file"},
      {"sub/tab\tname", "app.so", "refuses"},
      {"back\\slash.txt", "app.so", "backslash"},
      {"bad:name.txt", "bad:name.txt", "Windows cannot hold", "windows"},
      {"...", "app.so", "Windows cannot hold", "windows"},
      {"COM1", "app.so", "'COM1' is a name Windows cannot hold", "windows"},
      {"sub/q?.txt", "app.so", "'sub/q?.txt' is a name Windows cannot hold", "windows"},
      {"a<b>.txt", "app.so", "Windows cannot hold", "windows"},
      {"p|.txt", "app.so", "Windows cannot hold", "windows"},
      {"s*.txt", "app.so", "Windows cannot hold", "windows"},
      {"\"q\".txt", "app.so", "Windows cannot hold", "windows"},
      {"CON", "app.so", "Windows cannot hold", "windows"},
      {"nul.txt", "app.so", "Windows cannot hold", "windows"},
      {"AUX.dll", "app.so", "Windows cannot hold", "windows"},
      {"trail.", "app.so", "Windows cannot hold", "windows"},
      {"trail ", "app.so", "Windows cannot hold", "windows"},
      {"APP.SO", "app.so", "differ only in letter case", "windows"},
      {"d/K\xc3\xa4se", "app.so", "differ only in letter case", "windows"},
      {long_name, "app.so", "UTF-16 units"},
      {"", "../escape.so", "refuses"},
  };
  for (const Case& c : cases) {
    PackedApp app;
    write_text(app.app() / "app.so", "module");
    if (!c.file.empty()) write_text(app.app() / c.file, "x");
    if (c.file == "d/K\xc3\xa4se") write_text(app.app() / "d" / "K\xc3\x84SE", "x");
    SCOPED_TRACE(c.file + " / " + c.module + " / " + c.target);
    expect_refused(app, c.module, c.reason, c.target);
  }
}

// A module the launcher could not load or call, and options that do not
// apply, end the pack with one line before anything is linked.
TEST(Packer, RefusesAModuleOrOptionThatCouldNotWorkOnTheTarget) {
  struct Case {
    std::string module;  // what becomes the module file: a path, or contents after "="
    std::string target;
    std::vector<std::string> options;
    std::string reason;
  };
  // Just enough of a PE header to be taken for one.
  std::string pe(0x44, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  pe[0x3C] = 0x40;
  pe.replace(0x40, 4, std::string("PE\0\0", 4));
  const Case cases[] = {
      {PROBE_MODULE,
       "windows",
       {},
       "is an ELF file for Linux; --target windows needs a 64-bit DLL"},
      {"=" + pe, "linux", {}, "is a Windows DLL; for Linux the module is an ELF shared object"},
      {"=not a module", "linux", {}, "is not an ELF shared object"},
      {"=not a module", "windows", {}, "is not a DLL"},
      {NO_ENTRY_MODULE, "linux", {}, "does not export run_code"},
      {"/bin/true", "linux", {}, "is a program, not a shared library"},
      {PROBE_MODULE, "linux", {"--icon", "icon.png"}, "--icon applies to --target windows only"},
      {PROBE_MODULE, "linux", {"--description", "d"}, "--description applies to --target windows"},
      {PROBE_MODULE, "linux", {"--name", "n"}, "--name applies to --target windows only"},
      {PROBE_MODULE, "linux", {"--mtime", "yesterday"}, "--mtime takes seconds since 1970"},
      {PROBE_MODULE, "linux", {"--threads", "0"}, "--threads takes a whole number from 1 to 256"},
      {PROBE_MODULE, "linux", {"--lib-dir", "../lib"}, "--lib-dir '../lib' leads out of APP_DIR"},
      {PROBE_MODULE, "linux", {"--lib-dir", "nowhere"}, "--lib-dir 'nowhere' is not a folder"},
      {PROBE_MODULE, "windows", {"--lib-dir", "lib"}, "--lib-dir applies to --target linux only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module.substr(0, 20) + " / " + c.target + " / " + c.reason);
    PackedApp app;
    if (c.module[0] == '=') {
      write_text(app.app() / "app.so", c.module.substr(1));
    } else {
      app.add_module(c.module, "app.so");
    }
    std::vector<std::string> arguments = {app.app().string(),        "--module", "app.so", "-o",
                                          app.executable().string(), "--target", c.target};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    RunResult result = pack(arguments, app.work());
    EXPECT_EQ(result.exit_code(), 1);
    EXPECT_EQ(result.err.rfind("onefile-pack: error: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(fs::is_empty(app.executable().parent_path()));
  }
}

// A folder that cannot be written is found before the work, without the
// linker's noise.
TEST(Packer, RefusesAnOutputFolderItCannotWriteInOneLine) {
  PackedApp app;
  app.add_module(PROBE_MODULE, "probe.so");
  fs::path folder = app.executable().parent_path();
  if (!mount_namespaces_available(app.work())) GTEST_SKIP() << "no mount namespace here";
  const char* installed = getenv("ONEFILE_TEST_PACK");
  RunResult result = run_in_mount_namespace(
      "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" || exit 99; "
      "exec \"$0\" \"$2\" --module probe.so -o \"$1/app\"",
      {installed != nullptr ? installed : ONEFILE_PACK, folder.string(), app.app().string()}, {},
      app.work());
  EXPECT_EQ(result.exit_code(), 1) << result.err;
  EXPECT_EQ(result.err, "onefile-pack: error: cannot write in the folder of OUTPUT '" +
                            (folder / "app").string() + "': Read-only file system\n");
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(Packer, RefusesAnUnpackTemplateTheLauncherCouldNotExpand) {
  const std::string too_long = "{TEMP}\\" + std::string(4096, 'x');
  for (const std::string& unpack_dir :
       {std::string("{TEMP}\\{NOPE}"), std::string("{CACHE_DIR}\\{VERSION"), std::string(),
        too_long}) {
    SCOPED_TRACE(unpack_dir);
    PackedApp app;
    write_text(app.app() / "app.so", "module");
    RunResult result = pack({app.app().string(), "--module", "app.so", "-o",
                             app.executable().string(), "--unpack-dir", unpack_dir},
                            app.work());
    EXPECT_EQ(result.exit_code(), 1);
    EXPECT_NE(result.err.find("--unpack-dir"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(app.executable()));
  }
}

// A company or product that the template puts into the folder's path must
// stay one plain level there; where the template does not use it, or the
// target takes it (a trailing dot on Linux), it packs.
TEST(Packer, RefusesACompanyOrProductTheTemplateWouldSplitOrMisname) {
  struct Case {
    const char* target;
    const char* option;
    const char* value;
    const char* unpack_dir;
    bool refused;
  };
  const Case cases[] = {
      {"windows", "--company", "..\\x", "{CACHE_DIR}\\{COMPANY}\\k", true},
      {"windows", "--company", "Acme/Sub", "{CACHE_DIR}\\{COMPANY}\\k", true},
      {"windows", "--product", "CON", "{TEMP}\\{product}", true},
      {"windows", "--product", "x*y", "{TEMP}\\{PRODUCT}", true},
      {"windows", "--company", "Acme.", "{TEMP}\\{COMPANY}", true},
      {"windows", "--company", "CONOUT$", "{TEMP}\\{COMPANY}", true},
      {"linux", "--company", "..", "{CACHE_DIR}\\{COMPANY}\\k", true},
      {"linux", "--company", "a/b", "{CACHE_DIR}\\{COMPANY}\\k", true},
      {"linux", "--product", "a\\b", "{CACHE_DIR}\\{PRODUCT}", true},
      {"linux", "--company", "Acme Corp.", "{CACHE_DIR}\\{COMPANY}\\k", false},
      {"linux", "--company", "../x", "{CACHE_DIR}\\{PRODUCT}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.option + " " + c.value);
    PackedApp app;
    write_text(app.app() / "app.so", "module");
    RunResult result =
        pack({app.app().string(), "--module", "app.so", "--no-module-check", "--target", c.target,
              "-o", app.executable().string(), "--unpack-dir", c.unpack_dir, c.option, c.value},
             app.work());
    if (c.refused) {
      EXPECT_EQ(result.exit_code(), 1);
      EXPECT_NE(result.err.find(std::string(c.option) + " '" + c.value + "' is not one plain"),
                std::string::npos)
          << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    } else {
      EXPECT_EQ(result.exit_code(), 0) << result.err;
    }
  }
}

TEST(Packer, RefusesMetadataAWindowsExecutableCannotCarry) {
  if (!fs::exists(fs::path(BUILD_DIRECTORY) / "lib/onefile/windows-x86_64/link.cfg")) {
    GTEST_SKIP() << "the Windows launcher is not built";
  }
  PackedApp app;
  write_text(app.app() / "app.dll", "module");
  fs::path gif = app.work() / "icon.gif";
  write_text(gif, "GIF89a\x01\x00\x01\x00\x00\x00\x00;");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--company", std::string(40000, 'c')}, "the version resource holds at most 65535 bytes"},
      {{"--icon", gif.string()}, "is neither a PNG image nor an .ico file"},
  };
  for (const auto& [options, reason] : cases) {
    SCOPED_TRACE(reason);
    std::vector<std::string> arguments = {
        app.app().string(),        "--module",         "app.dll", "--target", "windows", "-o",
        app.executable().string(), "--no-module-check"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    RunResult result = pack(arguments, app.work());
    EXPECT_EQ(result.exit_code(), 1);
    EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(fs::exists(app.executable().string() + ".exe"));
  }
}

// Names that are ordinary on Linux, and bytes that are not UTF-8, arrive as
// they were.
TEST(Packer, NamesOrdinaryOnLinuxArriveUnchanged) {
  PackedApp app;
  app.add_module(PROBE_MODULE, "probe.so");
  write_text(app.app() / "a:b", "colon");
  write_text(app.app() / "..." / "dots", "dots");
  write_text(app.app() / "caf\xe9" / "K\xc3\xa4se", "bytes");
  app.pack_with("probe.so", {"--exclude-lib", "*"});
  fs::path copy = app.work() / "copy";
  RunResult result = app.run({"snapshot", copy.string()});
  ASSERT_EQ(result.exit_code(), 0) << result.err;
  EXPECT_EQ(read_tree(copy), read_tree(app.app()));
}

TEST(Packer, RefusesLinkLoopsDanglingLinksAndAMissingFolder) {
  PackedApp loop;
  write_text(loop.app() / "app.so", "module");
  fs::create_directories(loop.app() / "sub");
  fs::create_directory_symlink(loop.app(), loop.app() / "sub" / "back");
  expect_refused(loop, "app.so", "link loop");

  PackedApp dangling;
  write_text(dangling.app() / "app.so", "module");
  fs::create_symlink(dangling.app() / "nowhere", dangling.app() / "broken");
  expect_refused(dangling, "app.so", "is a broken link");

  PackedApp missing;
  fs::remove(missing.app());
  expect_refused(missing, "app.so", "is not a folder");
}

// Installed, and moved elsewhere afterwards: the packer finds its launchers
// relative to itself (the CMake package: cmake_package_test.cpp).
TEST(Packer, WorksAfterInstallationAsACommand) {
  PackedApp app;
  app.add_module(PROBE_MODULE, "probe.so");
  fs::path installed_at = app.work() / "prefix";
  RunResult installed =
      run_program(CMAKE_COMMAND, {"--install", BUILD_DIRECTORY, "--prefix", installed_at.string()},
                  {}, app.work());
  ASSERT_EQ(installed.exit_code(), 0) << installed.out << installed.err;
  fs::path prefix = app.work() / "moved prefix";
  fs::rename(installed_at, prefix);
  RunResult packed =
      run_program(prefix / "bin" / "onefile-pack",
                  {app.app().string(), "--module", "probe.so", "-o", app.executable().string()}, {},
                  app.work());
  ASSERT_EQ(packed.exit_code(), 0) << packed.err;
  EXPECT_EQ(app.run({"exit", "9"}).exit_code(), 9);
}

}  // namespace

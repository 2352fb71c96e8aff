/*
 * Reads the archive a packed executable carries, either to list it or to extract it. MappedFile
 * maps the whole file, and find_block scans it for the payload block by its magic, zstd frame and
 * self-describing trailer. ArchiveStream decodes that frame on demand, and next_entry reads each
 * record's UTF-16 name and size from it. read_archive checks each name against the launcher's
 * rules and hands the stream to a visitor, which must consume exactly the entry's bytes. For a
 * listing the visitor uses skip. For extraction it uses write_entry, which creates folders and the
 * file beneath a folder descriptor without following links.
 */
#include "packer/archive_viewer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "packer/pack_error.h"
#include "payload/entry_name.h"
#include "payload/format.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace {

// The standard zstd frame magic as it appears in the file; a block's frame must start with it.
constexpr unsigned char zstd_magic[] = {0x28, 0xB5, 0x2F, 0xFD};

// The executable, mapped for reading.
class MappedFile {
 public:
  // The descriptor is closed once mapped, since a mapping outlives it. An empty file is not
  // mapped, leaving data null and size 0, which find_block's loop bound then rejects.
  explicit MappedFile(const fs::path& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw PackError("cannot read '" + path.string() + "': " + strerror(errno));
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      close(fd);
      throw PackError("'" + path.string() + "' is not a file");
    }
    size_ = static_cast<size_t>(status.st_size);
    if (size_ > 0) {
      void* mapped = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      if (mapped == MAP_FAILED) {
        close(fd);
        throw PackError("cannot read '" + path.string() + "': " + strerror(errno));
      }
      data_ = static_cast<const unsigned char*>(mapped);
    }
    close(fd);
  }
  ~MappedFile() {
    if (data_ != nullptr) munmap(const_cast<unsigned char*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

// Reads eight bytes, least significant first: {1, 2, 0, ...} gives 0x0201.
uint64_t read_little_endian(const unsigned char* bytes) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// frame points just past the payload magic, and block_size covers the magic, the frame and the
// trailer.
struct Block {
  const unsigned char* frame;
  size_t frame_size;
  size_t block_size;
};

// The first place that holds the magic, a whole zstd frame, and a trailer
// that holds its own offset: the block, by its format alone.
Block find_block(const MappedFile& file, const fs::path& path) {
  const unsigned char* data = file.data();
  size_t size = file.size();
  // Each candidate is a copy of payload_magic. When any later test fails, the search resumes one
  // byte after that copy's start, because the loop increments at. The bound keeps room for the
  // 4-byte zstd magic.
  for (size_t at = 0; at + payload_magic_length + 4 <= size; ++at) {
    const void* found = memmem(data + at, size - at, payload_magic, payload_magic_length);
    if (found == nullptr) break;
    at = static_cast<size_t>(static_cast<const unsigned char*>(found) - data);
    const unsigned char* frame = data + at + payload_magic_length;
    size_t left = size - at - payload_magic_length;
    if (left < 4 || memcmp(frame, zstd_magic, 4) != 0) continue;
    size_t frame_size = ZSTD_findFrameCompressedSize(frame, left);
    if (ZSTD_isError(frame_size) || frame_size + payload_trailer_length > left) continue;
    // The trailer's first 8 bytes must hold the distance from the block's start to the trailer.
    // With a 1000-byte frame, it must read payload_magic_length + 1000, and the block then spans
    // that plus payload_trailer_length.
    uint64_t trailer_offset = payload_magic_length + frame_size;
    if (read_little_endian(frame + frame_size) != trailer_offset) continue;
    return {frame, frame_size, trailer_offset + payload_trailer_length};
  }
  throw PackError("'" + path.string() + "' carries no packed application");
}

// The archive stream of a block, decoded piece by piece.
class ArchiveStream {
 public:
  // The whole frame is one input buffer, consumed as read asks for bytes. The decoder's window is
  // limited to 2^27 bytes, so a frame that needs more fails to decode.
  explicit ArchiveStream(const Block& block)
      : context_(ZSTD_createDStream(), ZSTD_freeDStream), input_{block.frame, block.frame_size, 0} {
    if (!context_) throw PackError("out of memory");
    ZSTD_DCtx_setParameter(context_.get(), ZSTD_d_windowLogMax, 27);
  }

  // Exactly size bytes of the stream.
  void read(void* destination, size_t size) {
    ZSTD_outBuffer output{destination, size, 0};
    // Loops because one call may fill only part of the output. If the input is used up while the
    // output still lacks bytes, the frame ended early.
    while (output.pos < output.size) {
      size_t result = ZSTD_decompressStream(context_.get(), &output, &input_);
      if (ZSTD_isError(result)) {
        throw PackError(std::string("the packed application is damaged: ") +
                        ZSTD_getErrorName(result));
      }
      if (output.pos < output.size && input_.pos == input_.size) {
        throw PackError("the packed application is cut short");
      }
    }
  }

 private:
  std::unique_ptr<ZSTD_DStream, size_t (*)(ZSTD_DStream*)> context_;
  ZSTD_inBuffer input_;
};

struct Entry {
  std::u16string name;  // "\" between levels
  uint64_t size;
};

// Reads the next record's name and size; false at the end marker.
bool next_entry(ArchiveStream& stream, Entry& entry) {
  entry.name.clear();
  // Names come as little-endian UTF-16 units closed by a 0 unit. At most entry_name_capacity - 1
  // units are taken, the same bound make_archive_name enforces when packing.
  for (;;) {
    unsigned char unit[2];
    stream.read(unit, 2);
    char16_t value = static_cast<char16_t>(unit[0] | (unit[1] << 8));
    if (value == 0) break;
    if (entry.name.size() + 1 >= entry_name_capacity) {
      throw PackError("the packed application holds a name longer than the launcher takes");
    }
    entry.name += value;
  }
  // An empty name is the end marker, so no size follows it.
  if (entry.name.empty()) return false;
  unsigned char size[entry_size_length];
  stream.read(size, sizeof size);
  entry.size = read_little_endian(size);
  return true;
}

// The name as the user sees it: "/" between levels, the bytes it stands for.
std::string display_name(const std::u16string& name) {
  // Separators become "/" before conversion, so write_entry can split the UTF-8 result at "/".
  std::u16string shown = name;
  for (char16_t& unit : shown) {
    if (unit == archive_separator) unit = u'/';
  }
  size_t length = convert_utf16_to_utf8(shown.c_str(), nullptr, 0);
  std::string text(length, '\0');
  convert_utf16_to_utf8(shown.c_str(), text.data(), length + 1);
  return text;
}

// Passes each entry with its contents to visit, which reads them (or skips).
void read_archive(const fs::path& executable,
                  const std::function<void(const Entry&, ArchiveStream&)>& visit,
                  size_t* block_size) {
  MappedFile file(executable);
  // The launcher's rules for the system the executable is for.
  bool windows = file.size() >= 2 && file.data()[0] == 'M' && file.data()[1] == 'Z';
  os::System system = windows ? os::System::windows : os::System::linux;
  Block block = find_block(file, executable);
  *block_size = block.block_size;
  ArchiveStream stream(block);
  Entry entry;
  while (next_entry(stream, entry)) {
    // Names must pass the target's rules and the Linux ones as well, since write_entry creates
    // them here with POSIX calls.
    if (!is_safe_entry_name(entry.name.c_str(), system) ||
        !is_safe_entry_name(entry.name.c_str(), os::System::linux)) {
      throw PackError("the packed application holds a name the launcher refuses: '" +
                      display_name(entry.name) + "'");
    }
    // visit must consume exactly entry.size bytes; otherwise next_entry would read file contents
    // as the next name.
    visit(entry, stream);
  }
}

// Reads in 64 KiB pieces: 150000 bytes are read as 65536, 65536 and 18928.
void skip(ArchiveStream& stream, uint64_t size) {
  std::vector<char> chunk(1 << 16);
  while (size > 0) {
    size_t piece = size < chunk.size() ? static_cast<size_t>(size) : chunk.size();
    stream.read(chunk.data(), piece);
    size -= piece;
  }
}

// A descriptor that closes itself.
struct Descriptor {
  int fd;
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  // A negative fd is left alone, so a failed open or openat can be wrapped before its result is
  // checked.
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// O_NOFOLLOW together with O_DIRECTORY makes opening a link or a file fail, with ELOOP or ENOTDIR.
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Writes one entry beneath root: each folder level made or entered without
// following a link, the file made new.
void write_entry(int root, const Entry& entry, ArchiveStream& stream, const fs::path& folder) {
  std::string name = display_name(entry.name);
  std::string where = (folder / name).string();
  // root is duplicated so that destroying level never closes the caller's descriptor.
  Descriptor level(dup(root));
  size_t start = 0;
  // For "bin/lib/x.so", the loop makes or enters "bin" and then "lib", and start ends at 8,
  // pointing at "x.so".
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', start)) {
    std::string part = name.substr(start, slash - start);
    // An existing name is accepted here; whether it is really a folder is settled by the openat
    // that follows.
    if (mkdirat(level.fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
      throw PackError("cannot make a folder for '" + where + "': " + strerror(errno));
    }
    Descriptor next(openat(level.fd, part.c_str(), folder_flags));
    if (next.fd < 0) {
      throw PackError(
          "cannot enter a folder for '" + where + "': " + strerror(errno) +
          (errno == ELOOP || errno == ENOTDIR ? " (a link or a file stands there)" : ""));
    }
    // After the swap, next holds the previous level and closes it at the end of the iteration,
    // while level keeps the new one.
    std::swap(level.fd, next.fd);
    start = slash + 1;
  }
  // With O_EXCL and O_NOFOLLOW, a file or link already at the name makes this fail, so nothing
  // existing is overwritten or followed.
  Descriptor file(openat(level.fd, name.c_str() + start,
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.fd < 0) throw PackError("cannot write '" + where + "': " + strerror(errno));
  std::vector<char> chunk(1 << 16);
  for (uint64_t left = entry.size; left > 0;) {
    size_t piece = left < chunk.size() ? static_cast<size_t>(left) : chunk.size();
    stream.read(chunk.data(), piece);
    // A short write continues from where it stopped, and EINTR retries the same piece.
    for (size_t done = 0; done < piece;) {
      ssize_t written = write(file.fd, chunk.data() + done, piece - done);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) throw PackError("cannot write '" + where + "': " + strerror(errno));
      done += static_cast<size_t>(written);
    }
    left -= piece;
  }
}

}  // namespace

// Each entry is printed and then skipped, so the stream stays at record boundaries. block_size
// reports the packed size of the whole block.
void list_archive(const fs::path& executable) {
  uint64_t files = 0, bytes = 0;
  size_t block_size = 0;
  read_archive(
      executable,
      [&](const Entry& entry, ArchiveStream& stream) {
        printf("%12llu  %s\n", static_cast<unsigned long long>(entry.size),
               display_name(entry.name).c_str());
        skip(stream, entry.size);
        ++files;
        bytes += entry.size;
      },
      &block_size);
  printf("%llu files, %llu bytes, packed into %zu bytes\n", static_cast<unsigned long long>(files),
         static_cast<unsigned long long>(bytes), block_size);
}

void extract_archive_into(const fs::path& executable, const fs::path& folder) {
  std::error_code error;
  // A failure to create the folder is not reported here; the open below then fails and reports the
  // reason.
  fs::create_directories(folder, error);
  Descriptor root(open(folder.c_str(), folder_flags));
  if (root.fd < 0) {
    throw PackError("cannot use the folder '" + folder.string() + "': " + strerror(errno));
  }
  size_t block_size = 0;
  read_archive(
      executable,
      [&](const Entry& entry, ArchiveStream& stream) {
        write_entry(root.fd, entry, stream, folder);
      },
      &block_size);
}

#include "packer/payload_writer.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getCParams: a level's own window
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "packer/pack_error.h"
#include "payload/digest.h"
#include "payload/format.h"

namespace {

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct ContextFreer {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

void check(size_t result, const char* what) {
  if (ZSTD_isError(result)) {
    throw PackError(std::string("compression failed (") + what + "): " + ZSTD_getErrorName(result));
  }
}

// The frame header the launcher reads: no content size, no checksum, no
// dictionary, not single-segment, and the window descriptor.
std::string frame_header(int window_log) {
  return std::string("\x28\xB5\x2F\xFD\x00", 5) + static_cast<char>((window_log - 10) << 3);
}

constexpr int optimal_job_size = 12 << 20;
constexpr int optimal_overlap_log = 7;

void throw_too_large(uint64_t most) {
  throw PackError("the packed application passes " + std::to_string(most) +
                  " bytes (2 GiB less 16 MiB), the most a Windows executable can carry: code "
                  "addresses its data within 2 GiB");
}

class FrameWriter {
 public:
  FrameWriter(FILE* output, const CompressionSettings& settings)
      : output_(output),
        settings_(settings),
        context_(ZSTD_createCCtx()),
        buffer_(ZSTD_CStreamOutSize()) {
    if (!context_) throw PackError("out of memory for the compressor");
    ZSTD_CCtx* context = context_.get();
    check(ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, settings.level), "level");
    check(ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, settings.window_log), "window");
    // A window larger than the level's own is used by long matches only when
    // they are looked for: zstd enables them by itself at the highest levels
    // alone, and a quick pack at level 3 would otherwise be a third larger.
    // The output stays the same for any number of workers.
    if (settings.window_log > static_cast<int>(ZSTD_getCParams(settings.level, 0, 0).windowLog)) {
      check(ZSTD_CCtx_setParameter(context, ZSTD_c_enableLongDistanceMatching, 1), "long matches");
    }
    check(ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0), "content size");
    check(ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 0), "checksum");
    check(ZSTD_CCtx_setParameter(context, ZSTD_c_dictIDFlag, 0), "dictionary id");
    // Worker threads: the output depends on the job size, not on how many
    // workers there are, so any machine writes the same bytes.
    unsigned workers = settings.threads;
    if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
    check(ZSTD_CCtx_setParameter(context, ZSTD_c_nbWorkers, static_cast<int>(workers)), "workers");
    // At the optimal parsers' levels (16 up) zstd's own jobs are 64 MiB with
    // 16 MiB of the previous job loaded before each: an application of less
    // than 64 MiB is one job on one processor. Jobs of 12 MiB that load the
    // 4 MiB before them keep the ratio within about 0.6% and let every
    // processor work (a Python application: 0.55x the time on two).
    if (ZSTD_getCParams(settings.level, 0, 0).strategy >= ZSTD_btopt) {
      check(ZSTD_CCtx_setParameter(context, ZSTD_c_jobSize, optimal_job_size), "job size");
      check(ZSTD_CCtx_setParameter(context, ZSTD_c_overlapLog, optimal_overlap_log), "overlap");
    }
    if (settings.raw_start) raw_start_.reserve(raw_start_size);
  }

  void write(const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    if (settings_.raw_start && !compressing_) {
      size_t piece = std::min(size, raw_start_size - raw_start_.size());
      raw_start_.insert(raw_start_.end(), bytes, bytes + piece);
      bytes += piece;
      size -= piece;
      if (raw_start_.size() < raw_start_size) return;
      write_raw_start(false);
    }
    if (!settings_.raw_start) {
      write_with_flushes(bytes, size);
      return;
    }
    compress(bytes, size, ZSTD_e_continue);
  }

  void finish() {
    if (settings_.raw_start && !compressing_) {
      // The whole archive fits into the raw start: the frame is raw blocks.
      write_raw_start(true);
      return;
    }
    compress(nullptr, 0, ZSTD_e_end);
  }

  uint64_t frame_size() const { return frame_size_; }

  // A child role reads only the first entry's name, yet its first refill
  // decodes until the launcher's window of payload_window_size bytes is full,
  // and a decoder that has just filled its output exactly goes on to decode
  // the next block as well. The raw start stores exactly that much as raw
  // blocks, which decode as a copy.
  static constexpr size_t raw_start_size = payload_window_size + 512;

 private:
  // Raw blocks for the start of the archive, then the rest compressed as a
  // frame of its own whose header is dropped: its blocks continue this
  // frame. They never refer back into the raw start (the compressor does not
  // know it), and raw blocks leave the decoder's repeat offsets and tables as
  // a frame begins with them, which is what the compressor assumes. (Given
  // the raw start as a prefix, zstd's worker threads compress far worse.)
  void write_raw_start(bool last) {
    std::string header = frame_header(settings_.window_log);
    put(header.data(), header.size());
    size_t block_limit = std::min<size_t>(size_t{1} << 17, size_t{1} << settings_.window_log);
    for (size_t offset = 0; offset < raw_start_.size();) {
      size_t length = std::min(block_limit, raw_start_.size() - offset);
      bool last_block = last && offset + length == raw_start_.size();
      uint32_t block_header = static_cast<uint32_t>(length << 3) | (last_block ? 1u : 0u);
      const char bytes[3] = {static_cast<char>(block_header & 0xFF),
                             static_cast<char>((block_header >> 8) & 0xFF),
                             static_cast<char>(block_header >> 16)};
      put(bytes, sizeof bytes);
      put(raw_start_.data() + offset, length);
      offset += length;
    }
    compressing_ = true;
    if (!last) header_to_drop_ = header;
  }

  // Without the raw start, compressed blocks end where the raw blocks would.
  void write_with_flushes(const char* bytes, size_t size) {
    static constexpr uint64_t block_ends[] = {payload_window_size, raw_start_size};
    for (uint64_t end : block_ends) {
      if (archive_position_ >= end || archive_position_ + size < end) continue;
      size_t piece = static_cast<size_t>(end - archive_position_);
      compress(bytes, piece, ZSTD_e_continue);
      compress(nullptr, 0, ZSTD_e_flush);
      bytes += piece;
      size -= piece;
      archive_position_ += piece;
    }
    compress(bytes, size, ZSTD_e_continue);
    archive_position_ += size;
  }

  void compress(const void* data, size_t size, ZSTD_EndDirective mode) {
    ZSTD_inBuffer input{data, size, 0};
    for (;;) {
      ZSTD_outBuffer out{buffer_.data(), buffer_.size(), 0};
      size_t left = ZSTD_compressStream2(context_.get(), &out, &input, mode);
      check(left, "stream");
      const char* produced = buffer_.data();
      size_t length = out.pos;
      for (; !header_to_drop_.empty() && length > 0; ++produced, --length) {
        if (*produced != header_to_drop_.front()) {
          throw PackError("the compressor wrote another frame header");
        }
        header_to_drop_.erase(0, 1);
      }
      put(produced, length);
      bool done = mode == ZSTD_e_continue ? input.pos == input.size : left == 0;
      if (done) return;
    }
  }

  void put(const void* data, size_t size) {
    // Magic and trailer included.
    if (3 + frame_size_ + size + 8 > settings_.most_block_length) {
      throw_too_large(settings_.most_block_length);
    }
    if (size > 0 && fwrite(data, 1, size, output_) != size) {
      throw PackError(std::string("cannot write the payload: ") + strerror(errno));
    }
    frame_size_ += size;
  }

  FILE* output_;
  CompressionSettings settings_;
  std::unique_ptr<ZSTD_CCtx, ContextFreer> context_;
  std::vector<char> buffer_;
  std::vector<char> raw_start_;
  bool compressing_ = false;
  std::string header_to_drop_;  // what is left of the compressor's frame header
  uint64_t frame_size_ = 0;
  uint64_t archive_position_ = 0;
};

void put_little_endian(unsigned char* bytes, uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

void write_entry(FrameWriter& frame, const AppFile& file, std::vector<char>& chunk, uint64_t& done,
                 uint64_t total, const std::function<void(uint64_t, uint64_t)>& progress) {
  std::string name_bytes;
  for (char16_t unit : file.name) {
    name_bytes += static_cast<char>(unit & 0xFF);
    name_bytes += static_cast<char>(unit >> 8);
  }
  name_bytes.append(2, '\0');
  frame.write(name_bytes.data(), name_bytes.size());
  unsigned char size_bytes[8];
  put_little_endian(size_bytes, file.size);
  frame.write(size_bytes, sizeof size_bytes);

  File input(fopen(file.source.c_str(), "rb"));
  if (!input) throw PackError("cannot read '" + file.source.string() + "': " + strerror(errno));
  uint64_t left = file.size;
  while (left > 0) {
    size_t want = left < chunk.size() ? static_cast<size_t>(left) : chunk.size();
    size_t got = fread(chunk.data(), 1, want, input.get());
    if (got != want) {
      throw PackError("'" + file.source.string() + "' changed or could not be read while packing");
    }
    frame.write(chunk.data(), got);
    left -= got;
    done += got;
    progress(done, total);
  }
  if (fgetc(input.get()) != EOF) {
    throw PackError("'" + file.source.string() + "' grew while packing");
  }
}

}  // namespace

uint64_t archive_size(const std::vector<AppFile>& files) {
  uint64_t size = 2;  // the end marker
  for (const AppFile& file : files) size += 2 * (file.name.size() + 1) + 8 + file.size;
  return size;
}

uint64_t payload_block_digest(const std::filesystem::path& block) {
  std::unique_ptr<FILE, int (*)(FILE*)> in(fopen(block.c_str(), "rb"), fclose);
  std::unique_ptr<XXH64_state_s, int (*)(XXH64_state_s*)> state(ZSTD_XXH64_createState(),
                                                                ZSTD_XXH64_freeState);
  if (!in || !state) throw PackError("cannot read the payload back");
  ZSTD_XXH64_reset(state.get(), payload_digest_seed);
  std::vector<unsigned char> buffer(1 << 20);
  size_t got;
  while ((got = fread(buffer.data(), 1, buffer.size(), in.get())) > 0) {
    ZSTD_XXH64_update(state.get(), buffer.data(), got);
  }
  if (ferror(in.get())) throw PackError("cannot read the payload back");
  return ZSTD_XXH64_digest(state.get());
}

uint64_t entry_times_digest(const std::vector<int64_t>& times) {
  std::vector<unsigned char> bytes(times.size() * 8);
  for (size_t i = 0; i < times.size(); ++i) {
    put_little_endian(bytes.data() + 8 * i, static_cast<uint64_t>(times[i]));
  }
  return ZSTD_XXH64(bytes.data(), bytes.size(), payload_digest_seed);
}

int covering_window_log(uint64_t archive_bytes) {
  int log = 10;
  while (log < 27 && (uint64_t{1} << log) < archive_bytes) ++log;
  return log;
}

uint64_t write_payload_block(const std::vector<AppFile>& files, const CompressionSettings& settings,
                             const std::filesystem::path& output,
                             const std::function<void(uint64_t, uint64_t)>& progress) {
  File block(fopen(output.c_str(), "wb"));
  if (!block) throw PackError("cannot write '" + output.string() + "': " + strerror(errno));
  if (fwrite(payload_magic, 1, payload_magic_length, block.get()) != payload_magic_length) {
    throw PackError("cannot write the payload");
  }

  uint64_t total = 0;
  for (const AppFile& file : files) total += file.size;
  uint64_t done = 0;
  FrameWriter frame(block.get(), settings);
  std::vector<char> chunk(1 << 20);
  for (const AppFile& file : files) write_entry(frame, file, chunk, done, total, progress);
  const char end_marker[2] = {0, 0};
  frame.write(end_marker, sizeof end_marker);
  frame.finish();

  uint64_t trailer_offset = payload_magic_length + frame.frame_size();
  unsigned char trailer[payload_trailer_length];
  put_little_endian(trailer, trailer_offset);
  if (fwrite(trailer, 1, sizeof trailer, block.get()) != sizeof trailer ||
      fflush(block.get()) != 0) {
    throw PackError(std::string("cannot write the payload: ") + strerror(errno));
  }
  return trailer_offset + sizeof trailer;
}

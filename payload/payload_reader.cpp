#include "payload/payload_reader.h"

#include <cstdlib>
#include <cstring>

#include "base/build_constants.h"
#include "base/fatal.h"
#include "payload/decoder_memory.h"
#include "payload/decoding_ring.h"
#include "payload/decoding_stream.h"
#include "platform/os.h"

namespace {

DecodingStream stream{nullptr, {nullptr, 0, 0}, 0, false};
// Decoding on this thread: the window (made at the first read) and, within
// it, what is not yet taken.
unsigned char* window = nullptr;
size_t window_fill = 0;
size_t window_position = 0;
// After these bytes the stream gives nothing more.
bool window_last = false;
// Decoding on a worker instead (payload/decoding_ring.h).
bool decoding_ahead = false;

size_t take_from_window(uint64_t most, const unsigned char** data) {
  if (window_position == window_fill) {
    if (window_last) return 0;
    // Made at the first read: a parent that decodes ahead never needs it.
    if (window == nullptr) window = static_cast<unsigned char*>(malloc(payload_window_size));
    if (window == nullptr) fatal_out_of_memory();
    Fill outcome = fill_from_stream(&stream, window, payload_window_size, &window_fill);
    window_position = 0;
    window_last = outcome != Fill::full;
  }
  size_t available = window_fill - window_position;
  size_t count = most < available ? static_cast<size_t>(most) : available;
  *data = window + window_position;
  window_position += count;
  return count;
}

}  // namespace

void open_payload_block(const unsigned char* block, uint64_t length) {
  if (length < payload_magic_length || block[0] != payload_magic[0] ||
      block[1] != payload_magic[1] || block[2] != payload_magic[2]) {
    fatal_header_missing();
  }
  ZSTD_DCtx* decoder = ZSTD_createDCtx_advanced(decoder_memory());
  if (decoder == nullptr) fatal_out_of_memory();
  stream = DecodingStream{
      decoder, ZSTD_inBuffer{block + payload_magic_length, length - payload_magic_length, 0}, 0,
      false};
  window_fill = 0;
  window_position = 0;
  window_last = false;
  decoding_ahead = false;
}

void open_payload() { open_payload_block(onefile_payload, onefile_payload_length); }

void decode_payload_ahead() {
  if (decoding_ahead || window_position != window_fill) return;
  // With a single processor the worker would only take turns with the writer.
  if (os::count_usable_processors() < 2) return;
  decoding_ahead = start_decoding_ring(&stream);
}

size_t take_payload(uint64_t most, const unsigned char** data) {
  size_t count = decoding_ahead ? take_from_ring(most, data) : take_from_window(most, data);
  if (count == 0) fatal_decode_failed();
  return count;
}

void read_payload(void* destination, uint64_t count) {
  auto* cursor = static_cast<unsigned char*>(destination);
  while (count > 0) {
    const unsigned char* data = nullptr;
    size_t n = take_payload(count, &data);
    memcpy(cursor, data, n);
    cursor += n;
    count -= n;
  }
}

void close_payload() {
  if (decoding_ahead) stop_decoding_ring();
  decoding_ahead = false;
  ZSTD_freeDCtx(stream.decoder);
  free(window);
  stream.decoder = nullptr;
  window = nullptr;
}

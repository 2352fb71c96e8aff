#include "payload/payload_reader.h"

#include <cstdlib>
#include <cstring>

#include "base/build_constants.h"
#include "base/fatal.h"
#include "payload/decoder_memory.h"
#include "payload/read_pages.h"

namespace {

ZSTD_inBuffer input{nullptr, 0, 0};
// Between refills, size is the fill level and pos the read position.
ZSTD_outBuffer window{nullptr, 0, 0};
ZSTD_DCtx* decoder = nullptr;
// Input up to here has left memory (payload/read_pages.h).
size_t forgotten = 0;

}  // namespace

void open_payload_block(const unsigned char* block, uint64_t length) {
  if (length < payload_magic_length || block[0] != payload_magic[0] ||
      block[1] != payload_magic[1] || block[2] != payload_magic[2]) {
    fatal_header_missing();
  }
  void* buffer = malloc(payload_window_size);
  if (buffer == nullptr) fatal_out_of_memory();
  decoder = ZSTD_createDCtx_advanced(decoder_memory());
  if (decoder == nullptr) fatal_out_of_memory();
  input = ZSTD_inBuffer{block + payload_magic_length, length - payload_magic_length, 0};
  window = ZSTD_outBuffer{buffer, 0, 0};
  forgotten = 0;
}

void open_payload() { open_payload_block(onefile_payload, onefile_payload_length); }

void read_payload(void* destination, uint64_t count) {
  auto* cursor = static_cast<unsigned char*>(destination);
  bool window_filled = false;
  while (count > 0) {
    if (window.size > window.pos) {
      size_t available = window.size - window.pos;
      size_t n = count < available ? static_cast<size_t>(count) : available;
      memcpy(cursor, static_cast<unsigned char*>(window.dst) + window.pos, n);
      window.pos += n;
      cursor += n;
      count -= n;
    } else if (input.pos < input.size || window_filled) {
      // A full window may leave decoded output inside the decoder even when
      // all input is consumed, so it always calls for one more refill.
      window.size = payload_window_size;
      window.pos = 0;
      size_t result = ZSTD_decompressStream(decoder, &window, &input);
      window_filled = window.pos == payload_window_size;
      if (ZSTD_isError(result)) fatal_decode_failed();
      window.size = window.pos;
      window.pos = 0;
      forget_read_input(static_cast<const unsigned char*>(input.src), input.pos, &forgotten);
    } else {
      fatal_decode_failed();
    }
  }
}

void close_payload() {
  ZSTD_freeDCtx(decoder);
  free(window.dst);
  decoder = nullptr;
  window = ZSTD_outBuffer{nullptr, 0, 0};
}

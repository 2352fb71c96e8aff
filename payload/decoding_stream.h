// The payload's zstd stream as it is decoded: the decoder, the compressed
// input and how far it has been read. One thread at a time decodes it: the
// main thread, or the worker that decodes ahead (payload/decoding_ring.h).
#pragma once

#include <cstddef>

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

struct DecodingStream {
  ZSTD_DCtx* decoder;
  ZSTD_inBuffer input;
  // Input up to here has left memory (payload/read_pages.h).
  size_t forgotten;
  // The last call filled its output: decoded bytes may still wait inside the
  // decoder even when all input has been consumed.
  bool output_pending;
};

// How a fill ended: the buffer is full, the stream has nothing more, or the
// data is damaged (what was decoded before the damage is in the buffer).
enum class Fill { full, ended, damaged };

// Decodes into buffer until it holds capacity bytes or the stream stops;
// *filled is the count stored.
Fill fill_from_stream(DecodingStream* stream, unsigned char* buffer, size_t capacity,
                      size_t* filled);

/*
 * Decodes the stream into the caller's buffer until it is full, the input runs out or the decoder
 * reports an error, letting consumed input leave memory as it goes.
 */
#include "payload/decoding_stream.h"

#include "payload/read_pages.h"

Fill fill_from_stream(DecodingStream* stream, unsigned char* buffer, size_t capacity,
                      size_t* filled) {
  ZSTD_outBuffer output{buffer, capacity, 0};
  Fill outcome = Fill::full;
  while (output.pos < capacity) {
    if (stream->input.pos == stream->input.size && !stream->output_pending) {
      outcome = Fill::ended;
      break;
    }
    size_t result = ZSTD_decompressStream(stream->decoder, &output, &stream->input);
    if (ZSTD_isError(result)) {
      outcome = Fill::damaged;
      break;
    }
    // A full output may hide decoded bytes inside the decoder, so another call is owed even after
    // the input runs out.
    stream->output_pending = output.pos == capacity;
    forget_read_input(static_cast<const unsigned char*>(stream->input.src), stream->input.pos,
                      &stream->forgotten);
  }
  *filled = output.pos;
  return outcome;
}

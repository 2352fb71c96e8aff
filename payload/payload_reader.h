// The decompressing reader over the payload block (payload/format.h). It
// yields exact byte counts from the archive stream, decoding one window at a
// time, or, once asked to and where a second processor is free, on a worker
// that decodes ahead while the caller writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "payload/format.h"

// Checks the magic and sets up the decoder over the block the
// executable carries. Fails with "couldn't find attached data header." or
// "couldn't allocate memory.".
void open_payload();

// The same over any block; the launcher uses the linked one.
void open_payload_block(const unsigned char* block, uint64_t length);

// From here on the stream is decoded on a worker thread where a second
// processor is usable and one can be started; nothing changes otherwise.
// Only before the first read: the bytes of the window stay on this thread.
void decode_payload_ahead();

// The next bytes of the stream, at least 1 and at most most (most > 0), in
// place: valid until the next read. Fails like read_payload at the end.
size_t take_payload(uint64_t most, const unsigned char** data);

// Stores exactly count bytes of the stream; a damaged or short stream fails
// with "couldn't decode attached data.".
void read_payload(void* destination, uint64_t count);

// Stops the worker, if any, and lets the decoder go.
void close_payload();

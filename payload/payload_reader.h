// The decompressing reader over the payload block (payload/format.h). It
// yields exact byte counts from the archive stream, decoding one window at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "payload/format.h"

// Checks the magic and sets up the window and the decoder over the block the
// executable carries. Fails with "couldn't find attached data header." or
// "couldn't allocate memory.".
void open_payload();

// The same over any block; the launcher uses the linked one.
void open_payload_block(const unsigned char* block, uint64_t length);

// Stores exactly count bytes of the stream; a damaged or short stream fails
// with "couldn't decode attached data.".
void read_payload(void* destination, uint64_t count);

void close_payload();

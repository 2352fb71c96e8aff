// Decoding beside writing: a worker thread decodes the stream into a small
// ring of slots while the main thread takes the bytes straight from them.
// The worker touches no file, takes no signal and never ends the process:
// damage and the stream's end travel with the slot to the main thread, which
// reports them where it would have found them itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "payload/decoding_stream.h"

// Hands the stream to a worker; false (nothing changed, the caller goes on
// decoding itself) when no memory or thread could be had for it.
bool start_decoding_ring(DecodingStream* stream);

// The next decoded bytes, at most most of them, in place until the next
// call; 0 once the stream gives nothing more (its end, or damage).
size_t take_from_ring(uint64_t most, const unsigned char** data);

// Stops the worker and waits for it; the stream is the caller's again.
void stop_decoding_ring();

// The decompressing reader: exact byte counts across window boundaries, the
// refill after a full window, and every way the stream can fail, decoding on
// the reading thread and on a worker ahead of it.
#include "payload/payload_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <numeric>

#include "support/payload_builder.h"
#include "support/system_calls_guard.h"

namespace {

Bytes pattern_bytes(size_t size) {
  Bytes data(size);
  uint32_t x = 12345;
  for (unsigned char& byte : data) {
    x = x * 1103515245 + 12345;
    byte = static_cast<unsigned char>(x >> 16);
  }
  return data;
}

// Decoding ahead where asked for, as with a second processor.
void open_block(const Bytes& block, bool ahead) {
  os::system_calls.count_usable_processors = [] { return uint32_t{2}; };
  open_payload_block(block.data(), block.size());
  if (ahead) decode_payload_ahead();
}

// Reads the whole stream back in pieces of the given sizes, cycling.
Bytes read_back(const Bytes& block, size_t total, const std::vector<size_t>& pieces,
                bool ahead = false) {
  open_block(block, ahead);
  Bytes out(total);
  size_t done = 0;
  for (size_t i = 0; done < total; ++i) {
    size_t n = std::min(pieces[i % pieces.size()], total - done);
    read_payload(out.data() + done, n);
    done += n;
  }
  close_payload();
  return out;
}

TEST(PayloadReader, DeliversTheStreamByteForByteWhateverThePieces) {
  SystemCallsGuard guard;
  // Incompressible data, so that windows fill from many small refills, and
  // exactly two windows (or the worker's four slots), so that the last
  // refill fills its buffer.
  for (bool ahead : {false, true}) {
    for (size_t size : {size_t{1}, size_t{0x20000}, size_t{2 * 0x20000}, size_t{0x20000 * 3 + 77},
                        size_t{4 << 19}, size_t{9 << 19}}) {
      SCOPED_TRACE(std::to_string(size) + (ahead ? " ahead" : ""));
      Bytes data = pattern_bytes(size);
      Bytes block = make_payload_block(compress_frame(data));
      EXPECT_EQ(read_back(block, size, {2}, ahead), data);
      EXPECT_EQ(read_back(block, size, {8, 32768, 3, 0x20000 - 1}, ahead), data);
      EXPECT_EQ(read_back(block, size, {3 * 0x20000 + 5}, ahead), data);  // larger than a window
    }
  }
}

TEST(PayloadReader, CompressibleDataThatFillsWholeWindows) {
  Bytes data(4 * 0x20000, 'a');
  Bytes block = make_payload_block(compress_frame(data, 27, 19));
  EXPECT_EQ(read_back(block, data.size(), {0x20000}), data);
}

TEST(PayloadReader, ReadOfZeroBytesTouchesNothing) {
  Bytes block = make_payload_block(compress_frame(bytes_of("abc")));
  open_payload_block(block.data(), block.size());
  read_payload(nullptr, 0);
  unsigned char out[3];
  read_payload(out, 3);
  EXPECT_EQ(Bytes(out, out + 3), bytes_of("abc"));
  close_payload();
}

TEST(PayloadReader, TrailerValueIsNeverLookedAt) {
  Bytes block = make_payload_block(compress_frame(bytes_of("payload")));
  std::fill(block.end() - 8, block.end(), 0xEE);
  EXPECT_EQ(read_back(block, 7, {7}), bytes_of("payload"));
}

void expect_decode_failure(const Bytes& block, size_t wanted, bool ahead) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        open_block(block, ahead);
        Bytes out(wanted);
        read_payload(out.data(), wanted);
      },
      ::testing::ExitedWithCode(2), "^Error, couldn't decode attached data.\n$");
}

void expect_damage_fails(bool ahead) {
  Bytes data = pattern_bytes(300000);
  Bytes frame = compress_frame(data);
  SystemCallsGuard guard;
  ASSERT_EQ(frame[4], 0x00);  // no content size, not single segment
  ASSERT_EQ(frame[5], 0x88);  // a 2^27 window
  // Reading past the end marker runs into the trailer.
  expect_decode_failure(make_payload_block(frame), data.size() + 1, ahead);
  // A stream cut short.
  Bytes cut_block = make_payload_block(frame);
  cut_block.resize(3 + frame.size() / 2);
  expect_decode_failure(cut_block, data.size(), ahead);
  // A frame that asks for a 2^28 window.
  Bytes wide = frame;
  wide[5] = 0x90;
  expect_decode_failure(make_payload_block(wide), 10, ahead);
  // Not a zstd frame at all.
  expect_decode_failure(make_payload_block(bytes_of("this is no frame")), 1, ahead);
}

TEST(PayloadReaderDeathTest, DamagedShortAndOverlongStreamsFail) {
  for (bool ahead : {false, true}) expect_damage_fails(ahead);
}

TEST(PayloadReaderDeathTest, BytesBeforeTheDamageAreDeliveredFirst) {
  // A frame cut past its first 600 KiB: what decoded whole arrives, and the
  // read that needs more fails, wherever the decoding runs.
  Bytes data = pattern_bytes(2 << 20);
  Bytes frame = compress_frame(data);
  Bytes block = make_payload_block(frame);
  block.resize(3 + frame.size() / 3);
  for (bool ahead : {false, true}) {
    SystemCallsGuard guard;
    EXPECT_EXIT(
        {
          dup2(2, 1);
          open_block(block, ahead);
          Bytes out(600 << 10);
          read_payload(out.data(), out.size());
          if (out != Bytes(data.begin(), data.begin() + (600 << 10))) _exit(5);
          read_payload(out.data(), out.size());
        },
        ::testing::ExitedWithCode(2), "^Error, couldn't decode attached data.\n$");
  }
}

TEST(PayloadReaderDeathTest, MissingMagicFailsBeforeAnythingIsRead) {
  Bytes block = make_payload_block(compress_frame(bytes_of("x")));
  block[0] = 'k';
  EXPECT_EXIT(
      {
        dup2(2, 1);
        open_payload_block(block.data(), block.size());
      },
      ::testing::ExitedWithCode(2), "^Error, couldn't find attached data header.\n$");
}

}  // namespace

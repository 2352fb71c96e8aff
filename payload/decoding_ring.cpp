#include "payload/decoding_ring.h"

#include "platform/os.h"

namespace {

// Four slots of 512 KiB: one being written out, the others decoded ahead;
// together one huge page.
constexpr size_t slot_count = 4;
constexpr size_t slot_size = size_t{512} << 10;
constexpr size_t ring_size = slot_count * slot_size;

struct Slot {
  size_t size;
  bool last;  // the stream ended or was damaged after these bytes
};

os::Mutex ring_lock;
os::Condition ring_changed;
// Under the lock: slots filled and slots given back since the start; slot
// i lives at i % slot_count.
uint64_t filled = 0;
uint64_t released = 0;
bool stopping = false;
Slot slots[slot_count];

unsigned char* ring = nullptr;
os::Handle worker = nullptr;
DecodingStream* decoding = nullptr;
// The main thread's place: whether it holds the slot at released, and where.
bool holding = false;
size_t position = 0;

void decode_into_slots(void*) {
  for (;;) {
    os::lock_mutex(&ring_lock);
    while (filled - released == slot_count && !stopping) {
      os::wait_condition(&ring_changed, &ring_lock);
    }
    bool stop = stopping;
    uint64_t index = filled % slot_count;
    os::unlock_mutex(&ring_lock);
    if (stop) return;
    size_t size = 0;
    Fill outcome = fill_from_stream(decoding, ring + index * slot_size, slot_size, &size);
    os::lock_mutex(&ring_lock);
    slots[index] = Slot{size, outcome != Fill::full};
    ++filled;
    os::wake_all_waiting(&ring_changed);
    os::unlock_mutex(&ring_lock);
    if (outcome != Fill::full) return;
  }
}

}  // namespace

bool start_decoding_ring(DecodingStream* stream) {
  ring = static_cast<unsigned char*>(os::allocate_large(ring_size));
  if (ring == nullptr) return false;
  os::initialize_mutex(&ring_lock);
  os::initialize_condition(&ring_changed);
  filled = 0;
  released = 0;
  stopping = false;
  holding = false;
  position = 0;
  decoding = stream;
  worker = os::start_worker_thread(decode_into_slots, nullptr);
  if (worker != nullptr) return true;
  os::release_large(ring, ring_size);
  ring = nullptr;
  return false;
}

size_t take_from_ring(uint64_t most, const unsigned char** data) {
  for (;;) {
    if (holding) {
      const Slot& slot = slots[released % slot_count];
      if (position < slot.size) {
        size_t available = slot.size - position;
        size_t count = most < available ? static_cast<size_t>(most) : available;
        *data = ring + (released % slot_count) * slot_size + position;
        position += count;
        return count;
      }
      if (slot.last) return 0;
      os::lock_mutex(&ring_lock);
      ++released;
      os::wake_all_waiting(&ring_changed);
      os::unlock_mutex(&ring_lock);
      holding = false;
      position = 0;
    }
    os::lock_mutex(&ring_lock);
    while (filled == released) os::wait_condition(&ring_changed, &ring_lock);
    os::unlock_mutex(&ring_lock);
    holding = true;
  }
}

void stop_decoding_ring() {
  if (worker == nullptr) return;
  os::lock_mutex(&ring_lock);
  stopping = true;
  os::wake_all_waiting(&ring_changed);
  os::unlock_mutex(&ring_lock);
  os::join_worker_thread(worker);
  worker = nullptr;
  os::release_large(ring, ring_size);
  ring = nullptr;
}

// Two removers for a large tree: where the tree fans out (the first folder,
// from the top, that holds more than one folder), the entries of its folders
// are shared out one at a time to whichever remover is free, so that both
// stay busy however unevenly the tree is shaped. The folders themselves,
// and whatever a remover could not take, are left for the one-thread pass
// that follows. Every entry goes through the same checks as there.
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "posix/kernel_calls.h"
#include "posix/posix_internal.h"
#include "posix/removal_internal.h"
#include "posix/system_call_table.h"

namespace posix {
namespace {

// How far down a chain of single folders the fan-out is looked for, and how
// many folders below it are opened to share their entries.
constexpr int most_chain_levels = 16;
constexpr size_t most_folders = 256;
// Below this many entries, the second thread costs more than it saves.
constexpr size_t fewest_shared_entries = 64;

struct Item {
  int folder;     // descriptor of the folder holding the entry
  uint32_t name;  // offset of its name in the name buffer
  unsigned char type;
};

struct Work {
  Item* items = nullptr;
  size_t count = 0;
  size_t capacity = 0;
  char* names = nullptr;
  size_t names_used = 0;
  size_t names_capacity = 0;
  std::atomic<size_t> next{0};
  Placement placement{};
  bool worker_met_mount = false;
};

bool add_item(Work* work, int folder, const char* name, unsigned char type) {
  size_t length = strlen(name) + 1;
  if (work->count == work->capacity) {
    size_t capacity = work->capacity == 0 ? 1024 : 2 * work->capacity;
    auto* grown = static_cast<Item*>(realloc(work->items, capacity * sizeof(Item)));
    if (grown == nullptr) return false;
    work->items = grown;
    work->capacity = capacity;
  }
  if (work->names_used + length > work->names_capacity) {
    size_t capacity = work->names_capacity == 0 ? 65536 : 2 * work->names_capacity;
    while (capacity < work->names_used + length) capacity *= 2;
    if (capacity > UINT32_MAX) return false;
    auto* grown = static_cast<char*>(realloc(work->names, capacity));
    if (grown == nullptr) return false;
    work->names = grown;
    work->names_capacity = capacity;
  }
  memcpy(work->names + work->names_used, name, length);
  work->items[work->count++] = Item{folder, static_cast<uint32_t>(work->names_used), type};
  work->names_used += length;
  return true;
}

// Takes entries until none is left.
void take_items(Work* work, bool* met_mount) {
  for (;;) {
    size_t index = work->next.fetch_add(1, std::memory_order_relaxed);
    if (index >= work->count) return;
    const Item& item = work->items[index];
    remove_entry(item.folder, work->names + item.name, item.type, work->placement, met_mount);
  }
}

void run_second_remover(void* work) {
  auto* own = static_cast<Work*>(work);
  take_items(own, &own->worker_met_mount);
}

// The names of the folder open as fd: its folders in folders (at most
// capacity, each opened to be emptied), *others counts the rest.
size_t open_folders_in(int fd, const Placement& placement, int* folders, size_t capacity,
                       size_t* others, bool* met_mount) {
  DIR* listing = list_directory(fd);
  if (listing == nullptr) return 0;
  size_t count = 0;
  while (dirent* entry = sys::readdir(listing)) {
    if (is_dot_entry(entry->d_name)) continue;
    if (entry->d_type != DT_DIR || count == capacity) {
      ++*others;
      continue;
    }
    int folder = open_folder_for_removal(fd, entry->d_name, placement, met_mount);
    if (folder >= 0) folders[count++] = folder;
  }
  sys::closedir(listing);
  return count;
}

void close_all(const int* fds, size_t count) {
  for (size_t i = 0; i < count; ++i) sys::close(fds[i]);
}

}  // namespace

void remove_in_two(int fd, const Placement& placement, bool* met_mount) {
  if (os::count_usable_processors() < 2) return;
  int chain[most_chain_levels];
  size_t chain_length = 0;
  int folders[most_folders];
  size_t folder_count = 0;
  int at = fd;
  for (;;) {
    size_t others = 0;
    folder_count = open_folders_in(at, placement, folders, most_folders, &others, met_mount);
    if (folder_count != 1 || chain_length == most_chain_levels) break;
    chain[chain_length++] = at = folders[0];
    folder_count = 0;
  }
  Work work;
  work.placement = placement;
  bool listed = true;
  for (size_t i = 0; i < folder_count && listed; ++i) {
    DIR* listing = list_directory(folders[i]);
    if (listing == nullptr) continue;
    while (dirent* entry = sys::readdir(listing)) {
      if (is_dot_entry(entry->d_name)) continue;
      if (!(listed = add_item(&work, folders[i], entry->d_name, entry->d_type))) break;
    }
    sys::closedir(listing);
  }
  if (work.count >= fewest_shared_entries) {
    Handle worker = os::start_worker_thread(run_second_remover, &work);
    take_items(&work, met_mount);
    if (worker != nullptr) os::join_worker_thread(worker);
    if (work.worker_met_mount) *met_mount = true;
  }
  free(work.items);
  free(work.names);
  close_all(folders, folder_count);
  close_all(chain, chain_length);
}

}  // namespace posix

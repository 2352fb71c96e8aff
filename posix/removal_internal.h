// The parts of a tree's removal that its two removers share
// (posix/removal.cpp, posix/two_removers.cpp).
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace posix {

// Where a directory lies: its device, and its mount when the system tells
// (a bind mount of a folder of the same file system has the same device).
struct Placement {
  dev_t device;
  uint64_t mount;
  bool mount_known;
};

Placement placement_of(int fd);

// The folder name below fd, opened to be emptied, when it lies where
// placement says; -1 otherwise (*met_mount set when something is mounted
// there).
int open_folder_for_removal(int fd, const char* name, const Placement& placement, bool* met_mount);

// Removes the entry name below fd (of the listing's type), a folder with
// everything in it; true when it went.
bool remove_entry(int fd, const char* name, unsigned char type, const Placement& placement,
                  bool* met_mount);

// Empties the directory open as fd, which lies where placement says; true
// when all of its contents went.
bool remove_contents(int fd, const Placement& placement, bool* met_mount);

// Where a second processor is usable, removes most of the tree open as fd
// with two threads; what is left is for remove_contents.
void remove_in_two(int fd, const Placement& placement, bool* met_mount);

}  // namespace posix

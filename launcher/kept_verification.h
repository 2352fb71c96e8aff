// A kept folder is checked at every start against the entry table the
// packer stored: each file there, a file, of its size. Contents are not
// read, so that a start stays cheap: this finds what temp cleaners, disk
// clean-up tools and full disks do (files and folders gone, files emptied
// or cut), not a change that keeps a file's size.
#pragma once

// True when every entry of the build is in folder as a file of its size. A
// damaged table ends the process with the decode message.
bool kept_folder_is_whole(const char16_t* folder);

// The rules every archive entry name must meet, for the launcher that unpacks
// it and the packer that writes it. Names have "\" between levels.
#pragma once

#include "platform/os.h"

// True for a name that stays a plain relative file path below the directory
// it is unpacked into on the given system.
//
// Both: no empty, "." or ".." component, no leading separator, no "/", no
// control character (U+0000..U+001F, U+007F).
// Windows also: no ":" (a drive or a stream), and no component made of dots
// and blanks alone (Windows drops them at the end of a component, so "... "
// would mean "..").
bool is_safe_entry_name(const char16_t* name, os::System system);

// The rules every archive entry name must meet, for the launcher that unpacks
// it and the packer that writes it. Names have "\" between levels.
#pragma once

#include "platform/os.h"

// True for a name that stays a plain relative file path below the directory
// it is unpacked into on the given system.
//
// Both: no empty, "." or ".." component, no leading separator, no "/", no
// control character (U+0000..U+001F, U+007F).
// Windows also: none of < > : " | ? * (":" would name a drive or a stream),
// no component that ends in a dot or a blank (Windows drops them, so "... "
// would mean ".." and "a." "a"), and no reserved device name (CON, PRN, AUX,
// NUL, COM1..COM9, LPT1..LPT9 and the superscript forms COM¹.., CONIN$,
// CONOUT$, CLOCK$; alone or with an extension, in any case), which Windows
// opens as the device.
bool is_safe_entry_name(const char16_t* name, os::System system);

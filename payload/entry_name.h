// The rule every archive entry name must meet, for the launcher that unpacks
// it and the packer that writes it.
#pragma once

// True for a name that stays a plain relative file path below the directory
// it is unpacked into: no empty, "." or ".." component (nor one that Windows
// would read as such: dots and blanks only), no leading separator, no drive
// or ":", no "/", no control character.
bool is_safe_entry_name(const char16_t* name);

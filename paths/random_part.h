// The random part of the extraction directory's name: eleven characters of
// the base64url alphabet, safe in file names.
#pragma once

#include <cstdint>

inline constexpr int random_part_length = 11;

// Seeds a xorshift generator from the performance counter, the process id and
// a stack address, and encodes eight of its bytes.
void make_random_part(char16_t (&output)[random_part_length + 1]);

// The same from a given start value (0 is taken as 1).
void make_random_part_from_seed(uint32_t seed, char16_t (&output)[random_part_length + 1]);

bool is_base64url_char(char16_t unit);

// Capacities of the launcher's fixed path buffers, in UTF-16 units with the
// terminator counted.
#pragma once

#include <cstddef>

inline constexpr size_t path_capacity = 4096;      // extraction directory, target and module paths
inline constexpr size_t own_path_capacity = 4097;  // own-path caches and the own directory

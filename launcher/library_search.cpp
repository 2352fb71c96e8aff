#include "launcher/library_search.h"

#include "base/build_constants.h"
#include "base/wide_text.h"
#include "paths/environment.h"
#include "paths/extraction_directory.h"
#include "platform/os.h"

namespace {

// The variable's values may be as long as any; the search, the user's value
// and a separator must fit together.
constexpr size_t search_capacity = 32768;
char16_t search_prefix[search_capacity];
char16_t search_value[search_capacity];

bool append(char16_t* text, size_t* used, const char16_t* piece, bool separators_as_system) {
  for (; *piece != 0; ++piece) {
    if (*used + 1 >= search_capacity) return false;
    char16_t unit = *piece;
    if (separators_as_system && unit == u'\\') unit = os::path_separator;
    text[(*used)++] = unit;
  }
  text[*used] = 0;
  return true;
}

// Whether the loader takes the path as it is: its list separators (":" and
// ";") would split it, and it expands what follows "$".
bool loader_takes(const char16_t* path) {
  for (; *path != 0; ++path) {
    if (*path == u':' || *path == u';' || *path == u'$') return false;
  }
  return true;
}

// The extraction directory, then each library folder below it; false where
// the loader could not take them.
bool compose_search_prefix() {
  const char16_t separator[] = {os::library_search_separator, 0};
  const char16_t level[] = {os::path_separator, 0};
  size_t used = 0;
  search_prefix[0] = 0;
  if (!loader_takes(extraction_directory) ||
      !append(search_prefix, &used, extraction_directory, false)) {
    return false;
  }
  for (const char16_t* folder = onefile_library_folders; *folder != 0;
       folder += wide_length(folder) + 1) {
    if (!loader_takes(folder) || !append(search_prefix, &used, separator, false) ||
        !append(search_prefix, &used, extraction_directory, false) ||
        !append(search_prefix, &used, level, false) ||
        !append(search_prefix, &used, folder, true)) {
      return false;
    }
  }
  return true;
}

// The variable begins with the search, whole folders only.
bool search_in_place() {
  char16_t* value = env_get(os::library_search_variable);
  if (value == nullptr) return false;
  size_t length = wide_length(search_prefix);
  for (size_t i = 0; i < length; ++i) {
    if (value[i] != search_prefix[i]) return false;
  }
  return value[length] == 0 || value[length] == os::library_search_separator;
}

// The search first, then the user's value as it is now, which is kept for
// the application.
bool set_search() {
  char16_t* original = env_get(os::library_search_variable);
  const char16_t separator[] = {os::library_search_separator, 0};
  size_t used = 0;
  search_value[0] = 0;
  if (!append(search_value, &used, search_prefix, false) ||
      (original != nullptr && (!append(search_value, &used, separator, false) ||
                               !append(search_value, &used, original, false)))) {
    return false;
  }
  if (original != nullptr) {
    env_set(original_library_search_variable, original);
  } else {
    env_unset(original_library_search_variable);
  }
  env_set(os::library_search_variable, search_value);
  return true;
}

void restore_user_search() {
  char16_t* original = env_get(original_library_search_variable);
  if (original != nullptr) {
    env_set(os::library_search_variable, original);
  } else {
    env_unset(os::library_search_variable);
  }
}

// Nothing to search for where the archive carries no library but the module:
// a kept folder's process then starts once, as before.
bool search_needed() {
  return os::library_search_variable != nullptr && onefile_carries_libraries != 0 &&
         compose_search_prefix();
}

}  // namespace

void hand_over_library_search() {
  if (!search_needed()) return;
  set_search();
}

void take_library_search(char16_t** arguments, int count) {
  if (!search_needed()) return;
  if (search_in_place()) {
    restore_user_search();
    return;
  }
  if (!set_search()) return;
  os::HANDLE command = os::prepare_child_command(nullptr, arguments, count);
  if (command != nullptr) os::replace_process_image(command);
  // It could not run again: the module's RUNPATH serves its own needs.
  restore_user_search();
}

#include "launcher/kept_directory.h"

#include <cstdint>

#include "base/build_constants.h"
#include "base/copy_bounded.h"
#include "base/fatal.h"
#include "base/fatal_cleanup.h"
#include "base/limits.h"
#include "base/step_guard.h"
#include "base/wide_text.h"
#include "launcher/abandoned_directories.h"
#include "launcher/cleanup.h"
#include "launcher/kept_verification.h"
#include "paths/extraction_directory.h"
#include "paths/path_template.h"
#include "payload/archive.h"
#include "payload/digest.h"
#include "payload/payload_reader.h"
#include "platform/os.h"

namespace {

// The private copy's name: the form of a per-run folder, so that one a
// first run left behind (killed, or the machine lost power) is removed by
// the same sweep, once its maker is gone.
constexpr char16_t copy_template[] = u"onefile_{PID}_{TIME_US}_{RANDOM}";
constexpr int digest_digits = 16;

char16_t container[path_capacity];
char16_t build_folder[path_capacity];

// Appends the separator and name to path (capacity units); the whole path
// must fit, as a path cut short would name another folder.
void append_level(char16_t* path, const char16_t* name) {
  size_t used = wide_length(path);
  size_t needed = used + 1 + wide_length(name);
  if (needed >= path_capacity) fatal_open_failed(path);
  path[used] = os::path_separator;
  copy_bounded(path + used + 1, name, path_capacity - used - 1);
}

void compose_build_folder() {
  char16_t name[digest_digits + 1];
  constexpr char16_t digits[] = u"0123456789abcdef";
  uint64_t digest = onefile_payload_digest;
  for (int i = digest_digits - 1; i >= 0; --i, digest >>= 4) name[i] = digits[digest & 0xF];
  name[digest_digits] = 0;
  copy_bounded(build_folder, container, path_capacity);
  append_level(build_folder, name);
}

// The module's archive name below the build's folder, with the system's
// separator between levels.
void set_module_path() {
  copy_bounded(application_module_path, build_folder, path_capacity);
  append_level(application_module_path, onefile_module_name);
  size_t start = wide_length(build_folder) + 1;
  for (char16_t* unit = application_module_path + start; *unit != 0; ++unit) {
    if (*unit == u'\\') *unit = os::path_separator;
  }
}

void require_usable(const char16_t* path, os::PrivateDirectory found) {
  if (found != os::PrivateDirectory::usable) fatal_open_failed(path);
}

void remove_abandoned_copies() {
  remove_abandoned_directories_in(container, wide_length(container));
}

// Made beside the build's folder and handed to the clean-up at once: a
// failure while it is written removes it.
os::Handle make_private_copy() {
  char16_t name[path_capacity];
  if (!expand_path_template(name, copy_template, path_capacity)) {
    fatal_expand_failed(copy_template);
  }
  copy_bounded(extraction_directory, container, path_capacity);
  append_level(extraction_directory, name);
  // A copy a first run left behind, whose maker is gone.
  remove_abandoned_directories();
  return create_extraction_directory();
}

// The payload, checked first, unpacked into a private copy beside the
// build's folder (which extraction_directory then names).
void unpack_private_copy() {
  check_payload_digest();
  open_payload();
  os::Handle root = make_private_copy();
  extract_archive(Role::parent, root);
}

// The first run: the payload is checked, unpacked into the private copy and
// published under the build's name. A run that lost the race to another
// first run takes the winner's folder and removes its own copy.
void unpack_build_folder() {
  unpack_private_copy();
  // Published and handed back from the clean-up in one step: a console
  // event meanwhile finds the copy whole and removes it, or finds it
  // published and removes nothing.
  begin_guarded_step();
  bool published = os::publish_directory(extraction_directory, build_folder);
  os::PrivateDirectory found =
      published ? os::PrivateDirectory::usable : os::check_private_directory(build_folder);
  if (found == os::PrivateDirectory::usable) cleanup_armed.store(false);
  end_guarded_step();
  // Outside the step: the fatal clean-up takes the lock itself.
  require_usable(build_folder, found);
  set_fatal_cleanup(nullptr);
  if (!published) remove_extraction_directory();
}

// A build's folder found damaged: the payload is checked and unpacked again
// into a private copy, which takes the damaged folder's place in one
// exchange; the damaged one, now at the copy's name, is removed.
void repair_build_folder() {
  unpack_private_copy();
  begin_guarded_step();
  bool exchanged = os::exchange_directories(extraction_directory, build_folder);
  end_guarded_step();
  if (!exchanged) fatal_open_failed(build_folder);
  // What stands at the copy's name now is the damaged folder: the clean-up
  // that the copy was handed to removes it.
  remove_extraction_directory();
  cleanup_armed.store(false);
  set_fatal_cleanup(nullptr);
  report_repaired(build_folder);
}

bool kept_parent = false;
bool repaired = false;

}  // namespace

bool repair_kept_directory_once() {
  if (!kept_parent || repaired) return false;
  repaired = true;
  repair_build_folder();
  copy_bounded(extraction_directory, build_folder, path_capacity);
  set_module_path();
  return true;
}

void prepare_kept_directory(Role role) {
  copy_bounded(container, extraction_directory, path_capacity);
  compose_build_folder();
  os::PrivateDirectory found = os::check_private_directory(build_folder);
  if (found == os::PrivateDirectory::missing && role == Role::parent) {
    require_temp_folder(onefile_extraction_template);
    if (!os::make_directory_levels(container)) fatal_open_failed(container);
    require_usable(container, os::check_private_directory(container));
    unpack_build_folder();
  } else {
    // The template's folder holds this build's: it is checked as well, as
    // whoever may write to it may swap the build's folder for another.
    require_usable(container, os::check_private_directory(container));
    require_usable(build_folder, found);
    // Copies that first runs left, killed before they published, go with
    // any start once nothing uses them.
    if (role == Role::parent) remove_abandoned_copies();
    // Temp cleaners and disk clean-up tools remove files, a full disk
    // leaves them short: such a folder is made whole again before use.
    if (role == Role::parent && !kept_folder_is_whole(build_folder)) {
      repaired = true;
      repair_build_folder();
    }
  }
  kept_parent = role == Role::parent;
  copy_bounded(extraction_directory, build_folder, path_capacity);
  set_module_path();
}

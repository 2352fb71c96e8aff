#include "launcher/entry.h"

#include "base/build_constants.h"
#include "base/fatal.h"
#include "base/step_guard.h"
#include "launcher/abandoned_directories.h"
#include "launcher/application_module.h"
#include "launcher/child_launch.h"
#include "launcher/cleanup.h"
#include "launcher/kept_directory.h"
#include "launcher/role_selection.h"
#include "paths/extraction_directory.h"
#include "paths/path_template.h"
#include "paths/program_arguments.h"
#include "paths/template_kind.h"
#include "payload/archive.h"
#include "payload/digest.h"
#include "payload/payload_reader.h"
#include "platform/os.h"

int argument_count = 0;
char16_t** argument_vector = nullptr;

namespace {

// Parent: the payload checked and unpacked into a directory of this run's
// own. Child: the module's path read from the payload.
void unpack_per_run_directory(Role role) {
  open_payload();
  os::Handle root = nullptr;
  if (role == Role::parent) {
    // Nothing of a damaged executable is unpacked. The child runs the very
    // file its parent checked.
    check_payload_digest();
    remove_abandoned_directories();
    root = create_extraction_directory();
  } else {
    cleanup_armed.store(true);
  }
  extract_archive(role, root);
}

}  // namespace

uint32_t launcher_entry(int count, char16_t** vector) {
  argument_count = count;
  argument_vector = vector;
  initialize_cleanup_lock();
  // A damaged or cut executable runs nothing: its fixed values are read
  // only once they are found whole.
  check_build_record();
  os::SetDllDirectoryW(u"");
  uint32_t parent_id = 0;
  Role role = determine_role(&parent_id);
  if (role == Role::parent) prepare_parent_environment();
  // A child ends with a parent that dies without a clean-up.
  if (role == Role::child) os::follow_parent(parent_id);

  // A template that did not expand is named before its partial result is
  // made absolute: an empty one (no temp folder found) would otherwise end
  // the run without a word.
  if (!expand_path_template(extraction_directory, onefile_extraction_template, path_capacity)) {
    fatal_expand_failed(onefile_extraction_template);
  }
  make_extraction_directory_absolute();
  // Nothing is made in, entered or loaded from a path that another user
  // could change on the way.
  bool kept = !names_per_run_directory(onefile_extraction_template);
  require_trusted_levels(kept);
  // The child keeps its run's folder in use from the moment it knows it:
  // so long as this process, or anything the application starts, runs
  // from it, it stays.
  if (role == Role::child && !kept) os::hold_directory(extraction_directory);

  // A kept folder is made once, or found, and never removed. Where the
  // application would see the hand-over variables set in this process, the
  // parent has nothing to wait for: the application runs here.
  if (kept && role == Role::parent && os::loaded_modules_see_environment_changes) {
    prepare_kept_directory(role);
    return run_application_here();
  }

  if (role == Role::parent) {
    if (!os::SetConsoleCtrlHandler(console_control_handler, 1)) {
      fatal_error("Error, failed to register signal handler.");
    }
    prepare_child_launch();
  }
  if (kept) {
    prepare_kept_directory(role);
  } else {
    unpack_per_run_directory(role);
  }
  if (role == Role::parent) return launch_child();
  return start_application_module();
}

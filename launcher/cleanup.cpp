#include "launcher/cleanup.h"

#include "base/build_constants.h"
#include "base/fatal.h"
#include "base/fatal_cleanup.h"
#include "base/step_guard.h"
#include "base/wide_text.h"
#include "paths/directories.h"
#include "paths/extraction_directory.h"
#include "paths/template_kind.h"

std::atomic<bool> cleanup_armed{false};
os::Handle child_process_handle = nullptr;

namespace {

constexpr uint32_t removal_pause_ms = 100;
constexpr int further_removal_attempts = 20;

bool directory_is_left() {
  uint32_t attributes = os::GetFileAttributesW(extraction_directory);
  return attributes != os::INVALID_FILE_ATTRIBUTES &&
         (attributes & os::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool child_is_running() {
  lock_cleanup();
  bool running = child_process_handle != nullptr;
  unlock_cleanup();
  return running;
}

}  // namespace

void remove_extraction_directory() {
  os::Removal removal = os::remove_tree(extraction_directory);
  for (int attempt = 0;
       attempt < further_removal_attempts && removal == os::Removal::left && directory_is_left();
       ++attempt) {
    os::sleep_ms(removal_pause_ms);
    removal = os::remove_tree(extraction_directory);
  }
  // Something mounted inside stays, and so does the folder around it: said
  // once, as no later attempt changes it.
  if (removal == os::Removal::left_mounted) report_left_mounted(extraction_directory);
}

void clean_up(uint32_t child_wait) {
  lock_cleanup();
  mark_cleanup_begun();
  if (child_process_handle != nullptr &&
      os::WaitForSingleObject(child_process_handle, child_wait) != os::WAIT_OBJECT_0) {
    if (os::terminate_process(child_process_handle, terminated_child_exit_code)) {
      os::WaitForSingleObject(child_process_handle, terminated_child_wait_ms);
    }
  }
  // Left while anything else uses it (an application's helper that outlived
  // it): the next start's sweep removes it once it is free.
  if (cleanup_armed.load() && os::claim_directory(extraction_directory)) {
    remove_extraction_directory();
  }
  unlock_cleanup();
}

bool console_control_handler(uint32_t event_kind) {
  switch (event_kind) {
    case os::CTRL_C_EVENT:
    case os::CTRL_BREAK_EVENT:
      // The application's: the console (or the terminal, or the launcher
      // passing a signal on) gives it to the child, which decides. While it
      // runs the launcher keeps waiting and cleans up once it has ended.
      if (child_is_running()) return 1;
      clean_up(child_wait_ms);
      break;
    case os::CTRL_CLOSE_EVENT:
    case os::CTRL_LOGOFF_EVENT:
    case os::CTRL_SHUTDOWN_EVENT:
      clean_up(child_wait_before_system_end_ms);
      break;
    default:
      break;
  }
  return 0;
}

void remove_directory_after_failure() { clean_up(0); }

// The directory is this run's own: made here, private to the user, and
// never taken over from whatever already stands at its path. It is made and
// handed to the clean-up in one step, so that a console event finds either
// no directory or one it removes. Its entries are made beneath the handle
// that making it gave, so that nothing done to its path afterwards can
// redirect them.
os::Handle create_extraction_directory() {
  begin_guarded_step();
  os::Handle root = os::make_private_directory(extraction_directory);
  // A template below folders that do not exist yet ("{TEMP}\\sub\\...") has
  // them made, as a kept folder's are.
  if (root == os::invalid_handle && os::last_error() == os::error_path_not_found) {
    end_guarded_step();
    require_temp_folder(onefile_extraction_template);
    make_missing_levels_above(!names_per_run_directory(onefile_extraction_template));
    begin_guarded_step();
    root = os::make_private_directory(extraction_directory);
  }
  bool made = root != os::invalid_handle;
  if (made) {
    forget_known_directories();
    cleanup_armed.store(true);
    set_fatal_cleanup(remove_directory_after_failure);
  }
  end_guarded_step();
  if (!made) {
    // A temp folder that is no folder is named as the cause.
    require_temp_folder(onefile_extraction_template);
    fatal_open_failed(extraction_directory);
  }
  return root;
}

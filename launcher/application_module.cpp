#include "launcher/application_module.h"

#include "base/fatal.h"
#include "launcher/kept_directory.h"
#include "paths/extraction_directory.h"
#include "paths/program_arguments.h"
#include "payload/archive.h"
#include "platform/os.h"

uint32_t start_application_module() {
  os::AddDllDirectory(extraction_directory);
  // Every later load by bare name, the application's own included, searches
  // the extraction directory and the system folder only: a library dropped
  // beside the launcher (a Downloads folder), in the current folder or on
  // PATH is never loaded in place of a carried one.
  os::SetDefaultDllDirectories(os::LOAD_LIBRARY_SEARCH_USER_DIRS |
                               os::LOAD_LIBRARY_SEARCH_SYSTEM32);
  // The module's own folder, the added directories and the system folder
  // only: never the launcher's folder, the current folder or PATH.
  constexpr uint32_t search = os::LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
                              os::LOAD_LIBRARY_SEARCH_USER_DIRS | os::LOAD_LIBRARY_SEARCH_SYSTEM32;
  os::Module module = os::LoadLibraryExW(application_module_path, nullptr, search);
  // A kept folder's module that does not load is unpacked once more first.
  if (module == nullptr && repair_kept_directory_once()) {
    module = os::LoadLibraryExW(application_module_path, nullptr, search);
  }
  if (module == nullptr) fatal_error_with_code("Error, load DLL.", os::last_error());
  auto run_code = reinterpret_cast<run_code_function>(os::GetProcAddress(module, "run_code"));
  if (run_code == nullptr) fatal_error("Error, DLL entry point not found.");
  return static_cast<uint32_t>(run_code(argument_count, argument_vector, application_module_path));
}

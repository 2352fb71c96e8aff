#include "packer/output_guard.h"

#include "packer/pack_error.h"

namespace fs = std::filesystem;

namespace {

// The path with its folder resolved and its last name kept as it is: the
// entry that a rename into place would replace.
fs::path entry_path(const fs::path& path) {
  fs::path absolute = fs::absolute(path);
  return fs::weakly_canonical(absolute.parent_path()) / absolute.filename();
}

bool same_file(const fs::path& one, const fs::path& other) {
  std::error_code error;
  bool same = fs::equivalent(one, other, error);
  return !error && same;
}

}  // namespace

void refuse_output_over_input(const fs::path& output, const fs::path& app_dir,
                              const std::vector<AppFile>& files) {
  if (same_file(output, app_dir) || entry_path(output) == fs::weakly_canonical(app_dir)) {
    throw PackError("OUTPUT '" + output.string() + "' is APP_DIR itself");
  }
  // A rename into place would put the executable where a device or a FIFO
  // stood ("-o /dev/null" run as root would replace the system's /dev/null).
  std::error_code error;
  fs::file_status status = fs::symlink_status(output, error);
  if (!error && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_symlink(status)) {
    throw PackError("OUTPUT '" + output.string() + "' is not a regular file");
  }
  fs::path target = entry_path(output);
  for (const AppFile& file : files) {
    if (target == entry_path(file.source) || same_file(output, file.source)) {
      throw PackError("OUTPUT '" + output.string() + "' would overwrite '" + file.display_name +
                      "' of APP_DIR, which goes into the executable");
    }
  }
}

/*
 * Makes a copy of an ELF file in work_dir and gives the copy a new RUNPATH with patchelf. The
 * result is checked by reading back the copy's dynamic section. A global counter names the copies
 * patched-0, patched-1, and so on, so their names can be rebuilt from the count alone.
 */
#include "packer/runpath.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "packer/elf_dynamic.h"
#include "packer/pack_error.h"
#include "packer/program_run.h"

namespace fs = std::filesystem;

namespace {

std::atomic<size_t> patched_copies{0};

}  // namespace

size_t count_patched_copies() { return patched_copies.load(); }

fs::path write_copy_with_runpath(const fs::path& source, const std::string& display_name,
                                 const std::string& runpath, const fs::path& work_dir) {
  // The name uses the count from before the increment, so the first copy is "patched-0".
  fs::path copy = work_dir / (patched_copy_prefix + std::to_string(patched_copies.load()));
  ++patched_copies;
  std::error_code error;
  fs::copy_file(source, copy, fs::copy_options::overwrite_existing, error);
  // Write permission is set so that patchelf can change a copy of a read-only source.
  if (error || chmod(copy.c_str(), 0600) != 0) {
    throw PackError("cannot copy '" + display_name + "' to give it a RUNPATH: " +
                    (error ? error.message() : std::string(strerror(errno))));
  }
  ProgramRun run = runpath.empty()
                       ? run_program({"patchelf", "--remove-rpath", copy.string()}, true)
                       : run_program({"patchelf", "--set-rpath", runpath, copy.string()}, true);
  // ENOENT from the start means patchelf was not found on PATH.
  if (run.start_error == ENOENT) {
    throw PackError("patchelf is not installed; it gives '" + display_name +
                    "' the RUNPATH that finds its carried libraries (apt-get install patchelf)");
  }
  std::optional<ElfDynamic> patched =
      run.succeeded ? read_elf_dynamic(copy, display_name) : std::nullopt;
  // An empty runpath must leave neither RUNPATH nor RPATH. Otherwise RUNPATH must equal runpath
  // and no RPATH may remain.
  bool written = patched && (runpath.empty() ? !patched->runpath && !patched->rpath
                                             : patched->runpath == runpath && !patched->rpath);
  if (!written) {
    // Only the first line of patchelf's combined output goes into the message.
    std::string message = run.output.substr(0, run.output.find('\n'));
    throw PackError("patchelf could not give '" + display_name + "' the RUNPATH '" + runpath + "'" +
                    (message.empty() ? std::string() : ": " + message));
  }
  return copy;
}

/*
 * Makes a fresh folder with mkdtemp under TMPDIR, or under /tmp when TMPDIR is unset or relative,
 * and keeps its canonical path. On destruction it makes every real subfolder owner-writable so
 * that remove_all can clear the whole tree.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/onefile-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // canonical resolves any links in the base, so paths built on path_ compare equal to resolved
  // ones.
  path_ = std::filesystem::canonical(pattern);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto entry = std::filesystem::recursive_directory_iterator(path_, ignored);
       entry != std::filesystem::recursive_directory_iterator(); entry.increment(ignored)) {
    // Links are left alone, so no folder outside the tree gets its permissions changed.
    if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) {
      std::filesystem::permissions(entry->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

std::u16string TempDir::wide_path() const {
  std::u16string wide;
  for (char c : path_.string()) wide += static_cast<char16_t>(c);  // mkdtemp's name is ASCII
  return wide;
}

// A private temporary folder for one test, removed with everything in it.
#pragma once

#include <filesystem>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder in the launcher's form: "\" between levels.
  std::u16string launcher_path() const;

 private:
  std::filesystem::path path_;
};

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
  // The folder as the launcher holds it: UTF-16, "/" between levels.
  std::u16string wide_path() const;

 private:
  std::filesystem::path path_;
};

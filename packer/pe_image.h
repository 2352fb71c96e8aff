#pragma once

#include <filesystem>

// Sets the header fields of a linked Windows executable that the linker does
// not write as the launcher carries them: the file characteristics
// (executable image, large address aware) and a header checksum of 0.
// Throws PackError when the file is no PE32+ image.
void finalize_pe_image(const std::filesystem::path& path);

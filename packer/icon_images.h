// The application icon as PNG images of 16, 24, 32, 48, 64, 128 and 256
// pixels (RGBA, 8 bits a channel).
#pragma once

#include <array>
#include <filesystem>
#include <string>

inline constexpr std::array<int, 7> icon_sizes = {16, 24, 32, 48, 64, 128, 256};

// From a PNG file or an .ico holding PNG images, scaled to each size; our
// own default picture when source is empty. Throws PackError.
std::array<std::string, icon_sizes.size()> make_icon_pngs(const std::filesystem::path& source);

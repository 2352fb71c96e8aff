/*
 * Writes each Windows resource as a data file in work_dir: one PNG per icon size, the icon group,
 * the version resource and the manifest. It then writes an assembly file whose .rsrc section lays
 * out the PE resource tree. The tree has three directory levels, type, id and language, followed
 * by data entries and the data itself. The data is pulled in with .incbin. The returned name is
 * that of the assembly file, relative to work_dir.
 */
#include "packer/windows_resources.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "packer/icon_images.h"
#include "packer/manifest.h"
#include "packer/pack_error.h"

namespace fs = std::filesystem;

namespace {

// These are the standard Windows resource type ids.
constexpr uint16_t rt_icon = 3;
constexpr uint16_t rt_group_icon = 14;
constexpr uint16_t rt_version = 16;
constexpr uint16_t rt_manifest = 24;

struct Resource {
  uint16_t type;
  uint16_t id;
  std::string file;
  // size is the byte count of the data file, which its data entry declares.
  size_t size;
};

void write_data(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw PackError("cannot write " + path.string());
}

// GRPICONDIR: the directory of the seven images, ids 1 to 7.
std::string make_group_icon(const std::array<std::string, icon_sizes.size()>& pngs) {
  std::string out;
  auto put16 = [&out](uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
  };
  put16(0);  // reserved
  put16(1);  // icons
  put16(static_cast<uint32_t>(pngs.size()));
  for (size_t i = 0; i < pngs.size(); ++i) {
    int size = icon_sizes[i];
    // One byte cannot hold 256, so a size of 256 or more is written as 0.
    out += static_cast<char>(size >= 256 ? 0 : size);  // width; 0 stands for 256
    out += static_cast<char>(size >= 256 ? 0 : size);  // height
    out += '\0';                                       // colour count
    out += '\0';                                       // reserved
    put16(0);                                          // planes
    put16(32);                                         // bits per pixel
    put16(static_cast<uint32_t>(pngs[i].size()));      // bytes in the image
    // The image size is written as two 16-bit halves, making one little-endian 32-bit value.
    put16(static_cast<uint32_t>(pngs[i].size()) >> 16);
    // Ids start at 1, matching the ids that write_windows_resources gives the RT_ICON entries in
    // the same order.
    put16(static_cast<uint32_t>(i + 1));  // image id
  }
  return out;
}

std::string directory_header(size_t id_entries) {
  // A resource directory has characteristics, time stamp, major and minor version, a count of
  // named entries (always 0 here) and a count of id entries.
  return "  .long 0, 0\n  .short 0, 0, 0, " + std::to_string(id_entries) + "\n";
}

std::string assembly_for(const std::vector<Resource>& resources) {
  // std::map orders the types ascending, as the id entries of a resource directory must be. Within
  // a type, entries keep the order they were added in.
  std::map<uint16_t, std::vector<const Resource*>> by_type;
  for (const Resource& resource : resources) by_type[resource.type].push_back(&resource);
  std::ostringstream out;
  out << "  .section .rsrc,\"dr\"\n  .balign 4\nrsrc_root:\n" << directory_header(by_type.size());
  for (const auto& [type, entries] : by_type) {
    // The high bit marks the offset as that of a subdirectory, relative to the start of the
    // section.
    out << "  .long " << type << ", 0x80000000 + (rsrc_type_" << type << " - rsrc_root)\n";
  }
  for (const auto& [type, entries] : by_type) {
    out << "rsrc_type_" << type << ":\n" << directory_header(entries.size());
    for (const Resource* entry : entries) {
      out << "  .long " << entry->id << ", 0x80000000 + (rsrc_name_" << type << "_" << entry->id
          << " - rsrc_root)\n";
    }
  }
  for (const Resource& entry : resources) {
    std::string tag = std::to_string(entry.type) + "_" + std::to_string(entry.id);
    out << "rsrc_name_" << tag << ":\n"
        << directory_header(1) << "  .long 0, rsrc_entry_" << tag
        << " - rsrc_root\n";  // language neutral
  }
  for (const Resource& entry : resources) {
    std::string tag = std::to_string(entry.type) + "_" + std::to_string(entry.id);
    // A data entry holds the data's RVA, its size, a code page of 0 and a reserved word.
    out << "rsrc_entry_" << tag << ":\n  .rva rsrc_data_" << tag << "\n  .long " << entry.size
        << ", 0, 0\n";
  }
  for (const Resource& entry : resources) {
    std::string tag = std::to_string(entry.type) + "_" + std::to_string(entry.id);
    out << "  .balign 8\nrsrc_data_" << tag << ":\n  .incbin \"" << entry.file << "\"\n";
  }
  return out.str();
}

}  // namespace

std::string write_windows_resources(const fs::path& work_dir, const WindowsResources& resources) {
  std::vector<Resource> entries;
  auto add = [&](uint16_t type, uint16_t id, const std::string& file, const std::string& bytes) {
    write_data(work_dir / file, bytes);
    entries.push_back({type, id, file, bytes.size()});
  };
  // The position of each PNG decides its id. The group icon written below relies on that same
  // order.
  std::array<std::string, icon_sizes.size()> pngs = make_icon_pngs(resources.icon);
  for (size_t i = 0; i < pngs.size(); ++i) {
    add(rt_icon, static_cast<uint16_t>(i + 1), "icon_" + std::to_string(i + 1) + ".png", pngs[i]);
  }
  add(rt_group_icon, 1, "icon_group.bin", make_group_icon(pngs));
  add(rt_version, 1, "version.bin", make_version_resource(resources.version));
  add(rt_manifest, 1, "manifest.xml", make_manifest(resources.application_name));

  const std::string source = "resources.s";
  std::ofstream out(work_dir / source);
  out << assembly_for(entries);
  if (!out.flush()) throw PackError("cannot write " + (work_dir / source).string());
  return source;
}

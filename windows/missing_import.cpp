// A module that does not load for want of a library (ERROR_MOD_NOT_FOUND):
// the first library named in its imports, or in theirs, that is found in none
// of the places the module's load searches, so that the message can name it
// as the Linux loader does. The files are read as they lie on disk; nothing
// of them runs.
#include "windows/windows_internal.h"

namespace windows_backend {
namespace {

constexpr int most_levels = 6;
constexpr int most_visited = 64;
constexpr size_t name_capacity = 256;
constexpr size_t path_capacity = 4096;

wchar_t added_directory[path_capacity];
char missing_library[name_capacity];
DWORD missing_library_code;
wchar_t visited[most_visited][path_capacity];
int visited_count;

size_t length_of(const wchar_t* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// folder, "\" and name into path; false when it does not fit.
bool join(wchar_t* path, const wchar_t* folder, const char* name) {
  size_t used = 0;
  for (; folder[used] != 0; ++used) {
    if (used + 1 >= path_capacity) return false;
    path[used] = folder[used];
  }
  if (used > 0 && path[used - 1] != L'\\') path[used++] = L'\\';
  for (; *name != 0; ++name) {
    if (used + 1 >= path_capacity) return false;
    path[used++] = static_cast<unsigned char>(*name);
  }
  path[used] = 0;
  return true;
}

bool is_file(const wchar_t* path) {
  DWORD attributes = ::GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Names the system resolves itself (API sets) rather than as files.
bool names_api_set(const char* name) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  const char* prefixes[] = {"api-", "ext-"};
  for (const char* prefix : prefixes) {
    size_t i = 0;
    while (prefix[i] != 0 && lower(name[i]) == prefix[i]) ++i;
    if (prefix[i] == 0) return true;
  }
  return false;
}

// Where a load of the module looks for a library: the module's own folder,
// the added directory, the system folder. Found: its path, or empty when the
// process has it loaded already.
bool find_library(const char* name, const wchar_t* module_folder, wchar_t* found) {
  found[0] = 0;
  if (names_api_set(name) || ::GetModuleHandleA(name) != nullptr) return true;
  wchar_t system_folder[MAX_PATH + 1];
  UINT system_length = ::GetSystemDirectoryW(system_folder, MAX_PATH + 1);
  const wchar_t* folders[] = {module_folder, added_directory,
                              system_length > 0 && system_length <= MAX_PATH ? system_folder : L""};
  for (const wchar_t* folder : folders) {
    if (folder[0] != 0 && join(found, folder, name) && is_file(found)) return true;
  }
  found[0] = 0;
  return false;
}

struct MappedFile {
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE mapping = nullptr;
  const unsigned char* view = nullptr;
  size_t size = 0;

  bool open(const wchar_t* path) {
    file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER length;
    if (!::GetFileSizeEx(file, &length) || length.QuadPart < 64) return false;
    size = static_cast<size_t>(length.QuadPart);
    mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) return false;
    view = static_cast<const unsigned char*>(::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    return view != nullptr;
  }
  void close() {
    if (view != nullptr) ::UnmapViewOfFile(view);
    if (mapping != nullptr) ::CloseHandle(mapping);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  }

  // A little-endian field; 0 past the end.
  uint32_t value(size_t at, int width) const {
    if (at > size || static_cast<size_t>(width) > size - at) return 0;
    uint32_t result = 0;
    for (int i = width - 1; i >= 0; --i) result = (result << 8) | view[at + i];
    return result;
  }
};

// The file offset of a relative address in the image; 0 when no section
// holds it.
size_t file_offset(const MappedFile& image, size_t sections, uint32_t count, uint32_t address) {
  for (uint32_t i = 0; i < count; ++i) {
    size_t section = sections + 40 * size_t{i};
    uint32_t start = image.value(section + 12, 4);
    uint32_t raw_size = image.value(section + 16, 4);
    if (address >= start && address - start < raw_size) {
      return image.value(section + 20, 4) + (address - start);
    }
  }
  return 0;
}

// The import's name at offset into name; false when it is no plain name.
bool read_name(const MappedFile& image, size_t offset, char* name) {
  for (size_t i = 0; i < name_capacity; ++i) {
    if (offset + i >= image.size) return false;
    char unit = static_cast<char>(image.view[offset + i]);
    name[i] = unit;
    if (unit == 0) return i > 0;
  }
  return false;
}

bool search_imports(const wchar_t* module_path, int level);

// One module's imports: a name found nowhere is the answer; otherwise the
// libraries found are searched in turn, each once.
bool search_mapped(const MappedFile& image, const wchar_t* module_path, int level) {
  size_t header = image.value(0x3C, 4);
  if (image.value(0, 2) != 0x5A4D || image.value(header, 4) != 0x00004550) return false;
  size_t optional = header + 24;
  if (image.value(optional, 2) != 0x20B || image.value(optional + 108, 4) < 2) return false;
  uint32_t count = image.value(header + 6, 2);
  size_t sections = optional + image.value(header + 20, 2);
  size_t imports = file_offset(image, sections, count, image.value(optional + 120, 4));
  if (imports == 0) return false;

  wchar_t folder[path_capacity];
  size_t cut = 0;
  for (size_t i = 0; module_path[i] != 0 && i + 1 < path_capacity; ++i) {
    folder[i] = module_path[i];
    if (module_path[i] == L'\\') cut = i;
  }
  folder[cut] = 0;

  static wchar_t found[most_levels + 1][path_capacity];
  char name[name_capacity];
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t entry = imports;; entry += 20) {
      uint32_t name_address = image.value(entry + 12, 4);
      if (name_address == 0) break;
      size_t at = file_offset(image, sections, count, name_address);
      if (at == 0 || !read_name(image, at, name)) continue;
      bool present = find_library(name, folder, found[level]);
      if (pass == 0 && !present) {
        for (size_t i = 0; i < name_capacity; ++i) missing_library[i] = name[i];
        return true;
      }
      if (pass == 1 && found[level][0] != 0 && level + 1 < most_levels &&
          search_imports(found[level], level + 1)) {
        return true;
      }
    }
  }
  return false;
}

bool seen_before(const wchar_t* path) {
  for (int i = 0; i < visited_count; ++i) {
    if (::lstrcmpiW(visited[i], path) == 0) return true;
  }
  if (visited_count == most_visited || length_of(path) >= path_capacity) return true;
  for (size_t i = 0;; ++i) {
    visited[visited_count][i] = path[i];
    if (path[i] == 0) break;
  }
  ++visited_count;
  return false;
}

bool search_imports(const wchar_t* module_path, int level) {
  if (seen_before(module_path)) return false;
  MappedFile image;
  bool found = image.open(module_path) && search_mapped(image, module_path, level);
  image.close();
  return found;
}

}  // namespace

void remember_added_directory(const wchar_t* path) {
  size_t length = length_of(path);
  if (length >= path_capacity) return;
  for (size_t i = 0; i <= length; ++i) added_directory[i] = path[i];
}

void find_missing_library(const wchar_t* module_path, DWORD code) {
  missing_library[0] = 0;
  missing_library_code = 0;
  visited_count = 0;
  if (search_imports(module_path, 0)) missing_library_code = code;
}

const char* missing_library_for(DWORD code) {
  return missing_library_code != 0 && code == missing_library_code ? missing_library : nullptr;
}

}  // namespace windows_backend

/* The application's side of a onefile executable.
 *
 * The application module exports run_code. The launcher calls it in the
 * child process, on the main thread, with the argument count, the argument
 * vector (argument 0 is the launcher's full path, the user's arguments follow
 * unchanged) and the module's own full path; its result is the exit code of
 * the whole run.
 *
 * Text arrives as NUL-terminated UTF-16. On Windows that is the system's own
 * text (wchar_t). On Linux, paths and arguments are byte strings: the launcher
 * passes each byte sequence that is valid UTF-8 as its UTF-16 form and each
 * other byte B as the lone surrogate U+DC00 + B (U+DC80..U+DCFF), the rule
 * Python calls "surrogateescape". onefile_to_native reverses it exactly, so a
 * Linux application gets back the very bytes of its arguments and of
 * module_path, which has "/" between levels as every Linux path.
 *
 * Environment variables for the application:
 *   VARNEK_ONEFILE_DIRECTORY  the folder that holds the launcher's executable
 *   VARNEK_ORIGINAL_ARGV0     the program name as the user typed it
 *   VARNEK_ORIGINAL_LD_LIBRARY_PATH  (Linux) the user's LD_LIBRARY_PATH, as
 *                             LD_LIBRARY_PATH itself: the carried libraries
 *                             are found through RUNPATH, and the launcher
 *                             leaves the variable as the user set it
 */
#ifndef ONEFILE_ONEFILE_H
#define ONEFILE_ONEFILE_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef _WIN32
#define ONEFILE_EXPORT __declspec(dllexport)
#else
#define ONEFILE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

ONEFILE_EXPORT int32_t run_code(int32_t argc, char16_t** argv, const char16_t* module_path);

static inline size_t onefile_put_byte(char* output, size_t capacity, size_t length, uint32_t byte) {
  if (capacity > 0 && length < capacity - 1) output[length] = (char)(unsigned char)byte;
  return length + 1;
}

/* Writes the native bytes of text into output (at most capacity - 1 bytes and
 * a terminator; nothing when capacity is 0) and returns the length of the
 * whole result without the terminator: a result >= capacity means the output
 * was cut short. Call it with capacity 0 to learn the size. */
static inline size_t onefile_to_native(const char16_t* text, char* output, size_t capacity) {
  size_t length = 0;
  size_t i;
#define ONEFILE_PUT(byte) (length = onefile_put_byte(output, capacity, length, (byte)))
  for (i = 0; text[i] != 0; ++i) {
    uint32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + ((uint32_t)text[++i] - 0xDC00);
    } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
      ONEFILE_PUT(unit - 0xDC00); /* a byte that is not UTF-8, as it was */
      continue;
    }
    if (unit < 0x80) {
      ONEFILE_PUT(unit);
    } else if (unit < 0x800) {
      ONEFILE_PUT(0xC0 | (unit >> 6));
      ONEFILE_PUT(0x80 | (unit & 0x3F));
    } else if (unit < 0x10000) {
      ONEFILE_PUT(0xE0 | (unit >> 12));
      ONEFILE_PUT(0x80 | ((unit >> 6) & 0x3F));
      ONEFILE_PUT(0x80 | (unit & 0x3F));
    } else {
      ONEFILE_PUT(0xF0 | (unit >> 18));
      ONEFILE_PUT(0x80 | ((unit >> 12) & 0x3F));
      ONEFILE_PUT(0x80 | ((unit >> 6) & 0x3F));
      ONEFILE_PUT(0x80 | (unit & 0x3F));
    }
  }
#undef ONEFILE_PUT
  if (capacity > 0) output[length < capacity ? length : capacity - 1] = 0;
  return length;
}

#ifdef __cplusplus
}

#include <string>

namespace onefile {

/* The native bytes of a text the launcher passed: an argument, module_path. */
inline std::string to_native(const char16_t* text) {
  std::string bytes(onefile_to_native(text, nullptr, 0), '\0');
  onefile_to_native(text, bytes.data(), bytes.size() + 1);
  return bytes;
}

}  // namespace onefile
#endif

#endif /* ONEFILE_ONEFILE_H */

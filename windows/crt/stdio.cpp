// Formatted output to the standard handles, and the two ways to end the
// process. Standard error is written at once; standard output at once when it
// is a console, otherwise buffered and flushed by exit. abort flushes nothing.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "windows/windows_internal.h"

namespace {

// Only the addresses matter: onefile_iob hands out these three, and stream_number maps them back
// to 0, 1 and 2.
FILE streams[3];

// Holds standard output when it is not a console, until it fills or exit flushes it.
struct OutputBuffer {
  char data[4096];
  size_t used = 0;
};
OutputBuffer standard_output;

int stream_number(FILE* stream) {
  for (int i = 0; i < 3; ++i) {
    if (stream == &streams[i]) return i;
  }
  return -1;
}

void write_handle(DWORD which, const char* data, size_t size) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;  // nowhere to write: ignored
  while (size > 0) {
    DWORD written = 0;
    // A failed or zero-length write ends the loop, so it cannot spin; the unwritten rest is
    // dropped.
    if (!WriteFile(handle, data, static_cast<DWORD>(size), &written, nullptr) || written == 0)
      return;
    data += written;
    size -= written;
  }
}

void flush_standard_output() {
  write_handle(STD_OUTPUT_HANDLE, standard_output.data, standard_output.used);
  // The buffer is emptied even when the write failed, so the next bytes are not held back.
  standard_output.used = 0;
}

bool standard_output_is_console() {
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) == FILE_TYPE_CHAR;
}

void write_stream(int number, const char* data, size_t size) {
  if (number == 2) {
    write_handle(STD_ERROR_HANDLE, data, size);
    return;
  }
  if (number != 1) return;
  // Asked on every write, so console output is never held back in the buffer.
  if (standard_output_is_console()) {
    write_handle(STD_OUTPUT_HANDLE, data, size);
    return;
  }
  for (size_t i = 0; i < size; ++i) {
    // The flush comes before the store: the 4097th byte first sends the 4096 held ones.
    if (standard_output.used == sizeof standard_output.data) flush_standard_output();
    standard_output.data[standard_output.used++] = data[i];
  }
}

// Collects formatted text into a bounded buffer, counting what did not fit.
struct Sink {
  // put writes a character only while a slot remains for the terminator, but counts every
  // character, so length is the full formatted length even when truncated; with capacity 4,
  // "hello" stores "hel" and length reaches 5.
  char* out;
  size_t capacity;
  size_t length = 0;

  void put(char c) {
    if (length + 1 < capacity) out[length] = c;
    ++length;
  }
};

void put_number(Sink& sink, unsigned long long value, bool negative, unsigned base, int width,
                bool zero_pad) {
  char digits[24];
  int count = 0;
  do {
    // Digits are gathered lowest first and emitted in reverse; the do-while still gives "0" for
    // zero, and 24 places exceed the 20 decimal digits of a 64-bit value.
    digits[count++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0);
  int length = count + (negative ? 1 : 0);
  // With zero padding the sign goes before the zeros, otherwise after the spaces: -7 at width 4
  // gives "-007" or "  -7".
  if (negative && zero_pad) sink.put('-');
  for (; length < width; ++length) sink.put(zero_pad ? '0' : ' ');
  if (negative && !zero_pad) sink.put('-');
  while (count > 0) sink.put(digits[--count]);
}

// The conversions the launcher uses: %s %c %d %i %u %x %%, with a zero flag,
// a width and the length modifiers l, ll and z.
int format(char* out, size_t capacity, const char* text, va_list arguments) {
  Sink sink{out, capacity};
  for (; *text != 0; ++text) {
    if (*text != '%') {
      sink.put(*text);
      continue;
    }
    ++text;
    bool zero_pad = false;
    // Only a 0 directly after % is the flag; later zeros are part of the width.
    if (*text == '0') zero_pad = true, ++text;
    int width = 0;
    while (*text >= '0' && *text <= '9') width = width * 10 + (*text++ - '0');
    int longs = 0;
    bool size_type = false;
    while (*text == 'l') ++longs, ++text;
    if (*text == 'z') size_type = true, ++text;
    switch (*text) {
      case 'd':
      case 'i': {
        // The argument is read at the size the modifiers name, with z read as long long, then
        // widened to long long.
        long long value = longs >= 2 || size_type ? va_arg(arguments, long long)
                          : longs == 1            ? va_arg(arguments, long)
                                                  : va_arg(arguments, int);
        unsigned long long magnitude =
            value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
        put_number(sink, magnitude, value < 0, 10, width, zero_pad);
        break;
      }
      case 'u':
      case 'x': {
        unsigned long long value = longs >= 2 || size_type ? va_arg(arguments, unsigned long long)
                                   : longs == 1            ? va_arg(arguments, unsigned long)
                                                           : va_arg(arguments, unsigned);
        put_number(sink, value, false, *text == 'x' ? 16 : 10, width, zero_pad);
        break;
      }
      case 's': {
        const char* value = va_arg(arguments, const char*);
        // A null string prints as "(null)".
        if (value == nullptr) value = "(null)";
        size_t length = strlen(value);
        // Strings are right-aligned with spaces; the zero flag does not apply to them.
        for (size_t pad = length; pad < static_cast<size_t>(width); ++pad) sink.put(' ');
        for (size_t i = 0; i < length; ++i) sink.put(value[i]);
        break;
      }
      case 'c':
        sink.put(static_cast<char>(va_arg(arguments, int)));
        break;
      case '%':
        sink.put('%');
        break;
      default:
        // An unknown conversion, including a % at the very end of the text, ends formatting with
        // -1.
        return -1;
    }
  }
  // The terminator goes after the text, or in the last slot when truncated; capacity 0 writes
  // nothing.
  if (capacity > 0) out[sink.length < capacity ? sink.length : capacity - 1] = 0;
  return static_cast<int>(sink.length);
}

}  // namespace

extern "C" {

// Any index past 2 gives null.
FILE* __cdecl onefile_iob(unsigned index) { return index < 3 ? &streams[index] : nullptr; }
// The headers reach the standard streams through this import pointer.
FILE* (*__imp___acrt_iob_func)(unsigned) = onefile_iob;

int __mingw_vsnprintf(char* out, size_t capacity, const char* text, va_list arguments) {
  return format(out, capacity, text, arguments);
}

int __mingw_vfprintf(FILE* stream, const char* text, va_list arguments) {
  char buffer[16384];
  va_list copy;
  // The copy keeps the caller's va_list usable after format has read it.
  va_copy(copy, arguments);
  int length = format(buffer, sizeof buffer, text, copy);
  va_end(copy);
  if (length < 0) return length;
  // Output beyond the 16 KiB buffer is cut to 16383 bytes, yet the full length is returned.
  size_t size = static_cast<size_t>(length) < sizeof buffer ? length : sizeof buffer - 1;
  // A stream other than the three gives -1, which write_stream ignores.
  write_stream(stream_number(stream), buffer, size);
  return length;
}

int puts(const char* text) {
  write_stream(1, text, strlen(text));
  write_stream(1, "\n", 1);
  return 1;
}

void exit(int status) {
  // Buffered standard output is written before the process ends; abort skips this step.
  flush_standard_output();
  ExitProcess(static_cast<UINT>(status));
}

void abort() {
  // The process ends with exit code 3, without flushing.
  TerminateProcess(GetCurrentProcess(), 3);
  __builtin_unreachable();
}

}  // extern "C"

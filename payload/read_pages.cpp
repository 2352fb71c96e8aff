/*
 * Lets input pages behind the read position leave memory once at least one stretch has built up.
 */
#include "payload/read_pages.h"

#include "platform/os.h"

void forget_read_input(const unsigned char* data, size_t read, size_t* forgotten) {
  if (read - *forgotten < forget_stretch) return;
  os::forget_read_pages(data + *forgotten, data + read);
  *forgotten = read;
}

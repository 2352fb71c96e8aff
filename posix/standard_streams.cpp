// Descriptors 0 to 2 stay what the user gave: one that was closed at
// start-up is held by a placeholder (closed when a program starts, and when
// the application module is loaded), so that nothing the launcher opens for
// itself takes its number and the application finds it closed as well.
#include <fcntl.h>
#include <unistd.h>

#include "posix/posix_internal.h"

namespace posix {
namespace {

bool placeholder[3];

}  // namespace

void reserve_standard_descriptors() {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    // The lowest free number is this one; "/" is there even where /dev/null
    // is not.
    int opened = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (opened < 0) opened = open("/", O_PATH | O_CLOEXEC);
    if (opened == fd) {
      placeholder[fd] = true;
    } else if (opened >= 0) {
      close(opened);
    }
  }
}

void release_standard_descriptors() {
  for (int fd = 0; fd < 3; ++fd) {
    if (placeholder[fd]) close(fd);
    placeholder[fd] = false;
  }
}

}  // namespace posix

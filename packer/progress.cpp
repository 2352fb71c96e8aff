/*
 * Draws one self-overwriting line of compression progress on standard error, but only when
 * standard error is a terminal and quiet was not asked. Nothing is drawn during the first 700 ms,
 * and lines come at least 200 ms apart. finish erases the line only if one was drawn.
 */
#include "packer/progress.h"

#include <unistd.h>

#include <cstdio>

namespace {

// Shown only once a pack has taken this long, and at most this often.
constexpr auto quiet_start = std::chrono::milliseconds(700);
constexpr auto refresh = std::chrono::milliseconds(200);

}  // namespace

PackProgress::PackProgress(bool quiet)
    : enabled_(!quiet && isatty(STDERR_FILENO)),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

void PackProgress::update(uint64_t done, uint64_t total) {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  // For example, a call 100 ms after the last line returns without drawing anything.
  if (now - start_ < quiet_start || now - last_ < refresh) return;
  last_ = now;
  shown_ = true;
  double percent =
      total == 0 ? 100.0 : 100.0 * static_cast<double>(done) / static_cast<double>(total);
  fprintf(stderr, "\rcompressing: %5.1f%% (%.1f of %.1f MB)", percent, done / 1e6, total / 1e6);
  fflush(stderr);
}

void PackProgress::finish() {
  // A carriage return followed by the erase-to-end-of-line escape clears the progress line.
  if (shown_) fprintf(stderr, "\r\033[K");
}

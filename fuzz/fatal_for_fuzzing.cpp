// The failure reporters for fuzzing: instead of ending the process they
// return to the fuzz target, which counts every failure that came through
// one of them as a proper end of the run.
#include "base/fatal.h"
#include "fuzz/fuzz_support.h"

namespace {

[[noreturn]] void end_run(FatalKind kind) { longjmp(fuzz_run_end, static_cast<int>(kind)); }

}  // namespace

std::jmp_buf fuzz_run_end;

void fatal_error(const char*) { end_run(FatalKind::message); }
void fatal_error_with_code(const char*, uint32_t) { end_run(FatalKind::message); }
void print_error_with_code(const char*, uint32_t) {}
void report_left_mounted(const char16_t*) {}
void report_repaired(const char16_t*) {}
void fatal_open_failed(const char16_t*) { end_run(FatalKind::message); }
void fatal_expand_failed(const char16_t*) { end_run(FatalKind::abort); }
void silent_abort() { end_run(FatalKind::abort); }
void fatal_unpack_failed(uint32_t) { end_run(FatalKind::message); }
void fatal_decode_failed() { end_run(FatalKind::message); }
void fatal_header_missing() { end_run(FatalKind::message); }
void fatal_out_of_memory() { end_run(FatalKind::message); }
void fatal_launch_failed(uint32_t) { end_run(FatalKind::message); }

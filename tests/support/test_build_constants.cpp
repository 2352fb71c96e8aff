// The build-time constants for test programs that link the launcher core
// without a packed payload: the tests open their own payloads.
#include "base/build_constants.h"
#include "payload/digest.h"

// A build record of a few bytes, between its two symbols.
asm(".section .rodata\n"
    ".globl onefile_build_record\n"
    "onefile_build_record:\n"
    ".byte 1, 2, 3, 4\n"
    ".globl onefile_build_record_end\n"
    "onefile_build_record_end:\n"
    ".balign 2\n"
    ".globl onefile_entry_names\n"
    "onefile_entry_names:\n"
    ".globl onefile_entry_names_end\n"
    "onefile_entry_names_end:\n"
    ".previous\n");

extern "C" {
const unsigned char onefile_payload[] = {'K', 'A', 'Y'};
const unsigned char* const onefile_payload_end_address = onefile_payload + sizeof onefile_payload;
const uint64_t onefile_build_digest = ZSTD_XXH64(
    onefile_build_record, onefile_build_record_end - onefile_build_record, payload_digest_seed);
const uint64_t onefile_payload_length = sizeof onefile_payload;
const uint64_t onefile_payload_digest =
    ZSTD_XXH64(onefile_payload, sizeof onefile_payload, payload_digest_seed);
const int64_t onefile_entry_times[] = {0};
const uint64_t onefile_entry_time_count = 0;
const uint64_t onefile_entry_times_digest = ZSTD_XXH64(nullptr, 0, payload_digest_seed);
const uint64_t onefile_entry_sizes[] = {0};
const uint64_t onefile_entry_table_digest =
    ZSTD_XXH64(nullptr, 0, ZSTD_XXH64(nullptr, 0, payload_digest_seed));
const char16_t onefile_extraction_template[] = u"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";
const char16_t onefile_module_name[] = u"app.dll";
const char16_t onefile_company[] = u"Test Company";
const char16_t onefile_product[] = u"Test Product";
const char16_t onefile_version[] = u"1.0.50.0";
}

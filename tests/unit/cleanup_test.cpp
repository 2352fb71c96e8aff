// The clean-up's bounded retries, the handler's event filter and the launch
// failure, with the removal and process operations behind the seam.
#include "launcher/cleanup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "base/copy_bounded.h"
#include "base/step_guard.h"
#include "launcher/child_launch.h"
#include "paths/extraction_directory.h"
#include "paths/program_arguments.h"
#include "support/system_calls_guard.h"
#include "support/temp_dir.h"

namespace {

int removals = 0;
int attribute_tests = 0;
int pauses = 0;
uint32_t attributes_answer = os::FILE_ATTRIBUTE_DIRECTORY;
std::u16string removed_list;

os::Removal removal_answer = os::Removal::left;

os::Removal counting_removal(const char16_t* path) {
  ++removals;
  removed_list.assign(path);
  return removal_answer;
}

uint32_t fake_attributes(const char16_t*) {
  ++attribute_tests;
  return attributes_answer;
}

void counting_sleep(uint32_t milliseconds) {
  EXPECT_EQ(milliseconds, 100u);
  ++pauses;
}

class CleanUp : public ::testing::Test {
 protected:
  void SetUp() override {
    os::system_calls.remove_tree = counting_removal;
    os::system_calls.GetFileAttributesW = fake_attributes;
    os::system_calls.sleep_ms = counting_sleep;
    removals = attribute_tests = pauses = 0;
    attributes_answer = os::FILE_ATTRIBUTE_DIRECTORY;
    removal_answer = os::Removal::left;
    copy_bounded(extraction_directory, u"/tmp/onefile_1_000001_AAAAAAAAAAA", path_capacity);
    initialize_cleanup_lock();
    cleanup_armed = true;
  }
  void TearDown() override { cleanup_armed = false; }
  SystemCallsGuard guard_;
};

TEST_F(CleanUp, DirectoryThatStaysCostsTwentyOneAttemptsAndTwentyPauses) {
  clean_up();
  EXPECT_EQ(removals, 21);
  EXPECT_EQ(pauses, 20);
  EXPECT_EQ(attribute_tests, 20);
  EXPECT_EQ(removed_list, u"/tmp/onefile_1_000001_AAAAAAAAAAA");
}

// Something mounted inside never goes: one attempt, no pauses, one line.
TEST_F(CleanUp, MountInsideTheDirectoryIsReportedOnceWithoutRetries) {
  removal_answer = os::Removal::left_mounted;
  testing::internal::CaptureStderr();
  clean_up();
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(removals, 1);
  EXPECT_EQ(pauses, 0);
  EXPECT_EQ(said,
            "Error, couldn't remove '/tmp/onefile_1_000001_AAAAAAAAAAA': something is mounted "
            "inside it.\n");
}

TEST_F(CleanUp, DirectoryGoneOrReplacedByAFileStopsAtOnce) {
  for (uint32_t answer : {os::INVALID_FILE_ATTRIBUTES, os::FILE_ATTRIBUTE_NORMAL}) {
    attributes_answer = answer;
    removals = attribute_tests = pauses = 0;
    clean_up();
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(attribute_tests, 1);
    EXPECT_EQ(pauses, 0);
  }
}

TEST_F(CleanUp, NothingIsRemovedBeforeExtractionBegins) {
  cleanup_armed = false;
  clean_up();
  EXPECT_EQ(removals, 0);
}

TEST_F(CleanUp, HandlerActsOnTheFiveEndingEventsOnly) {
  attributes_answer = os::INVALID_FILE_ATTRIBUTES;
  for (uint32_t event : {0u, 1u, 2u, 5u, 6u}) {
    removals = 0;
    EXPECT_EQ(console_control_handler(event), 0);
    EXPECT_EQ(removals, 1) << event;
  }
  for (uint32_t event : {3u, 4u, 7u, 0xFFFFFFFFu}) {
    removals = 0;
    EXPECT_EQ(console_control_handler(event), 0);
    EXPECT_EQ(removals, 0) << event;
  }
}

// Ctrl-C and Ctrl-Break are the running application's: the launcher neither
// waits a limited time nor ends it, and removes nothing yet. Closing the
// console, logoff and shutdown end it within the system's grace period.
TEST_F(CleanUp, ConsoleEventsLeaveTheApplicationItsCtrlCOnly) {
  static uint32_t waited_for = 0;
  static uint32_t terminated_with = 0;
  // The wait for the child, then the wait for it to end once terminated.
  os::system_calls.WaitForSingleObject = [](os::Handle, uint32_t milliseconds) {
    if (waited_for == 0) waited_for = milliseconds;
    return os::WAIT_TIMEOUT;
  };
  os::system_calls.terminate_process = [](os::Handle, uint32_t code) -> bool {
    terminated_with = code;
    return 1;
  };
  attributes_answer = os::INVALID_FILE_ATTRIBUTES;
  int dummy = 0;
  child_process_handle = &dummy;
  for (uint32_t event : {os::CTRL_C_EVENT, os::CTRL_BREAK_EVENT}) {
    EXPECT_EQ(console_control_handler(event), 1);  // handled: the launcher goes on waiting
  }
  EXPECT_EQ(waited_for, 0u);
  EXPECT_EQ(terminated_with, 0u);
  EXPECT_EQ(removals, 0);
  EXPECT_EQ(console_control_handler(os::CTRL_CLOSE_EVENT), 0);
  EXPECT_EQ(waited_for, 2500u);
  EXPECT_NE(terminated_with, 0u);
  EXPECT_EQ(removals, 1);
  child_process_handle = nullptr;
}

using CleanUpDeathTest = CleanUp;

// Once a clean-up has begun, the main thread takes no further step: it waits
// for the process to end instead of writing or starting a child.
TEST_F(CleanUpDeathTest, NoGuardedStepAfterACleanUpBegan) {
  attributes_answer = os::INVALID_FILE_ATTRIBUTES;
  begin_guarded_step();  // before any clean-up: taken at once
  end_guarded_step();
  EXPECT_EXIT(
      {
        os::system_calls.sleep_ms = os::default_system_calls.sleep_ms;
        clean_up();
        std::thread([] {
          os::default_system_calls.sleep_ms(300);
          _exit(7);  // still waiting: the step was not taken
        }).detach();
        begin_guarded_step();
        _exit(1);
      },
      ::testing::ExitedWithCode(7), "");
}

char16_t** one_argument(int* count) {
  static char16_t program[] = u"/somewhere/app";
  static char16_t* vector[] = {program, nullptr};
  *count = 1;
  return vector;
}

TEST(LaunchChildDeathTest, FailedStartIsReportedWithTheSystemError) {
  static char16_t program[] = u"/somewhere/app";
  static char16_t* vector[] = {program, nullptr};
  EXPECT_EXIT(
      {
        argument_count = 1;
        argument_vector = vector;
        os::system_calls.get_program_arguments = one_argument;
        os::system_calls.start_child_process = [](os::Handle) -> os::Handle {
          os::set_last_error(ENOENT);
          return nullptr;
        };
        launch_child();
      },
      ::testing::ExitedWithCode(2), "^Error, couldn't launch child \\(\\[Error 2\\] [^)]+\\)\n$");
}

// Arguments the system cannot pass on end the run before anything is on disk.
TEST(LaunchChildDeathTest, ArgumentsThatCannotBePreparedEndTheRunBeforeUnpacking) {
  EXPECT_EXIT(
      {
        os::system_calls.get_program_arguments = one_argument;
        os::system_calls.prepare_child_command = [](const char16_t*, char16_t* const*,
                                                    int) -> os::Handle {
          os::set_last_error(E2BIG);
          return nullptr;
        };
        prepare_child_launch();
      },
      ::testing::ExitedWithCode(2), "^Error, couldn't launch child \\(\\[Error 7\\] [^)]+\\)\n$");
}

}  // namespace

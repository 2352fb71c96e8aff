// The role test: the marker's parse rules, the process it names, and what the
// parent prepares for its children.
#include "launcher/role_selection.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "paths/environment.h"
#include "support/system_calls_guard.h"

namespace {

// Lets a test check that markers which fail to parse never reach OpenProcess.
int open_process_calls = 0;

// Counts the call and forwards it to the default OpenProcess, so real process lookups still take
// place.
os::Handle counting_open_process(uint32_t access, bool inherit, uint32_t id) {
  ++open_process_calls;
  return os::default_system_calls.OpenProcess(access, inherit, id);
}

std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class RoleSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    os::system_calls.OpenProcess = counting_open_process;
    open_process_calls = 0;
  }
  // Unsets the marker so it can't make later tests choose the child role.
  void TearDown() override { env_unset(parent_marker_variable); }
  Role role_for(const std::string& marker) {
    env_set(parent_marker_variable, wide(marker).c_str());
    return determine_role();
  }
  SystemCallsGuard guard_;
};

TEST_F(RoleSelection, MarkersThatDoNotParseMeanParentWithoutOpeningAProcess) {
  env_unset(parent_marker_variable);
  EXPECT_EQ(determine_role(), Role::parent);
  // None of these parse as a whole in-range number: empty, letters, trailing letters, one past the
  // int maximum, far below the minimum, an embedded space.
  for (const char* marker : {"", "abc", "12abc", "2147483648", "-99999999999", "1 2"}) {
    EXPECT_EQ(role_for(marker), Role::parent) << marker;
  }
  EXPECT_EQ(open_process_calls, 0);
}

TEST_F(RoleSelection, ProcessRunningThisExecutableMakesAChild) {
  std::string own = std::to_string(getpid());
  EXPECT_EQ(role_for(own), Role::child);
  EXPECT_EQ(role_for(" +" + own), Role::child);  // what the runtime's parse accepts ahead of digits
}

TEST_F(RoleSelection, OtherOrMissingProcessesMeanParent) {
  pid_t other = 0;
  char sleep_path[] = "/bin/sleep";
  char seconds[] = "30";
  char* argv[] = {sleep_path, seconds, nullptr};
  // A live process running another executable means parent; so does its id after it has been
  // killed and reaped, and so does 0.
  ASSERT_EQ(posix_spawn(&other, sleep_path, nullptr, nullptr, argv, environ), 0);
  EXPECT_EQ(role_for(std::to_string(other)), Role::parent);
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  EXPECT_EQ(role_for(std::to_string(other)), Role::parent);  // gone now
  EXPECT_EQ(role_for("0"), Role::parent);
}

TEST(PrepareParentEnvironment, DropsInheritedPartsAndMarksItsChildren) {
  env_set(start_time_variable, u"1");
  env_set(time_us_variable, u"000001");
  env_set(random_variable, u"AAAAAAAAAAA");
  // Removes the three values inherited from an outer run and sets the marker to this process's id
  // for the children.
  prepare_parent_environment();
  EXPECT_EQ(env_get(start_time_variable), nullptr);
  EXPECT_EQ(env_get(time_us_variable), nullptr);
  EXPECT_EQ(env_get(random_variable), nullptr);
  EXPECT_EQ(std::u16string(env_get(parent_marker_variable)), wide(std::to_string(getpid())));
  env_unset(parent_marker_variable);
}

}  // namespace

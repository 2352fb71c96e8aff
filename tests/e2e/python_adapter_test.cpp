// onefile-pack --python: a Python application with a venv's package, packed
// with the CPython of the python3 on PATH and run as users run Python
// programs: arguments, exit codes, exceptions, Ctrl-C, subprocess through
// sys.executable and multiprocessing's spawn.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "e2e/packed_app.h"

namespace fs = std::filesystem;

namespace {

// The probe application. It prints key=value lines for RunResult::values, and argv[1] selects what
// it does. "wait" writes its pid to a .tmp file and renames it, so wait_for_pid_file never reads a
// partial id. "helper" leaves /bin/sleep running with the folder's descriptor.
constexpr char main_script[] = R"py(import os, sys, sqlite3


def square(number):
    return number * number


def main():
    command = sys.argv[1:2]
    print("argv=" + "|".join(sys.argv[1:]))
    print("lengths=" + ",".join(str(len(argument)) for argument in sys.argv[1:]))
    print("executable=" + sys.executable)
    same = os.path.dirname(os.path.abspath(__file__)) == sys._onefile_directory
    print("directory=" + ("same" if same else sys._onefile_directory))
    if command == ["exit"]:
        raise SystemExit(int(sys.argv[2]))
    if command == ["raise"]:
        raise ValueError("packed failure")
    if command == ["packages"]:
        import greeting
        print("venv=" + greeting.TEXT)
        print("pth=" + str(any(p.endswith("extra") for p in sys.path)))
        print("sqlite=" + str(sqlite3.connect(":memory:").execute("select 6 * 7").fetchone()[0]))
    if command == ["subprocess"]:
        import subprocess
        done = subprocess.run([sys.executable, "-c", "print(40 + 2)"], capture_output=True, text=True)
        print("subprocess=" + done.stdout.strip())
    if command == ["flags"]:
        import subprocess
        probe = ("import sys; print(sys.flags.utf8_mode, sys.flags.dev_mode, sys.flags.no_site,"
                 " 'site' in sys.modules)")
        for flags in (["-X", "utf8"], ["-X", "dev"], ["-S"]):
            done = subprocess.run([sys.executable, *flags, "-c", probe], capture_output=True,
                                  text=True)
            print("flags=" + " ".join(flags) + ": " + done.stdout.strip() + done.stderr.strip())
    if command == ["self"]:
        # The application runs its own executable by its path, and by its
        # name from a shell it opens: both are the application again.
        import shlex, subprocess
        launcher = sys.argv[2]
        by_path = subprocess.run([launcher, "exit", "5"])
        shell = dict(os.environ, PATH=os.path.dirname(launcher) + ":/usr/bin:/bin")
        by_name = subprocess.run(["/bin/sh", "-c", shlex.quote(os.path.basename(launcher)) + " exit 6"],
                                 env=shell)
        print("self=%d,%d" % (by_path.returncode, by_name.returncode))
        print("link=" + os.path.realpath(sys.executable))
    if command == ["helper"]:
        import subprocess
        fd = sys._onefile_directory_fd
        print("held=" + str(os.path.samestat(os.fstat(fd), os.stat(sys._onefile_directory))))
        helper = subprocess.Popen(["/bin/sleep", "30"], pass_fds=[fd])
        with open(sys.argv[2], "w") as pid_file:
            pid_file.write(str(helper.pid))
    if command == ["spawn"]:
        import multiprocessing
        multiprocessing.set_start_method("spawn")
        with multiprocessing.Pool(2) as pool:
            print("spawn=" + ",".join(str(n) for n in pool.map(square, [1, 2, 3])))
    if command == ["wait"]:
        with open(sys.argv[2] + ".tmp", "w") as ready:
            ready.write(str(os.getpid()))
        os.rename(sys.argv[2] + ".tmp", sys.argv[2])
        import time
        time.sleep(30)


if __name__ == "__main__":
    main()
)py";

// SetUp skips the test unless a python3 3.11 and the matching adapter are present. It then writes
// the probe script and a venv, and pack_python packs the two into app_.executable().
class PythonAdapter : public ::testing::Test {
 protected:
  void SetUp() override {
    // Run through /bin/sh so that python3 is found on PATH. The exact text "(3, 11)\n" must match,
    // so any other version skips the test.
    RunResult version = run_program(
        "/bin/sh", {"-c", "python3 -c 'import sys; print(sys.version_info[:2])'"}, {}, app_.work());
    fs::path adapters = fs::path(BUILD_DIRECTORY) / "lib/onefile/linux-x86_64/adapters";
    // GTEST_SKIP in SetUp also skips the test body.
    if (version.out != "(3, 11)\n" || !fs::exists(adapters / "python3.11.so")) {
      GTEST_SKIP() << "needs python3 3.11 on PATH and the Python adapter built for it";
    }
    write_text(app_.app() / "main.py", main_script);
    // A venv with a package of its own and a .pth file naming another folder.
    venv_ = app_.work() / "venv";
    // The venv path is passed to sh -c as $0 and quoted there, so a path with spaces stays one
    // argument.
    RunResult made = run_program(
        "/bin/sh", {"-c", "python3 -m venv --without-pip \"$0\"", venv_.string()}, {}, app_.work());
    ASSERT_EQ(made.exit_code(), 0) << made.err;
    // The site-packages path names 3.11, which the version check above guarantees.
    fs::path site = venv_ / "lib/python3.11/site-packages";
    write_text(site / "greeting" / "__init__.py", "TEXT = 'from the venv'\n");
    // At start-up, site reads the .pth line "extra" and adds the folder next to it to sys.path.
    // The probe's "pth" line checks for a path ending in "extra".
    write_text(site / "extra.pth", "extra\n");
    write_text(site / "extra" / "extra_module.py", "VALUE = 1\n");
  }

  // entry is either a script name or "-m" and a module; extra arguments come after the fixed ones.
  // Packing must exit 0.
  void pack_python(const std::vector<std::string>& entry, std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {app_.app().string(), "--python"};
    arguments.insert(arguments.end(), entry.begin(), entry.end());
    arguments.insert(arguments.end(), {"--venv", venv_.string(), "--level", "1", "-o",
                                       app_.executable().string(), "--quiet"});
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    RunResult packed = pack(arguments, app_.work());
    ASSERT_EQ(packed.exit_code(), 0) << packed.err;
  }

  // app() is the folder that is packed. work() is where each run's stdout and stderr files go.
  PackedApp app_;
  fs::path venv_;
};

TEST_F(PythonAdapter, ScriptRunsAsPythonWouldRunIt) {
  pack_python({"main.py"});
  // Without a locale, as python3 itself, the arguments are UTF-8 text.
  RunOptions no_locale;
  no_locale.unset = {"LANG", "LC_ALL", "LC_CTYPE"};
  // Includes an argument with a space, an empty one, and UTF-8 bytes, to check that each arrives
  // as its own unchanged argument.
  RunResult packages = app_.run({"packages", "a b", "", "K\xc3\xa4se"}, no_locale);
  EXPECT_EQ(packages.exit_code(), 0) << packages.err;
  EXPECT_EQ(packages.value("argv"), "packages|a b||K\xc3\xa4se");
  // The lengths count characters: "packages" is 8, "a b" is 3, "" is 0, and "K\xc3\xa4se" is 5
  // bytes but 4 characters once decoded as UTF-8.
  EXPECT_EQ(packages.value("lengths"), "8,3,0,4");  // "Käse" as four letters
  // sys.executable is python in the run's folder, a link to the launcher.
  EXPECT_EQ(fs::path(packages.value("executable")).filename(), "python3");
  EXPECT_EQ(fs::path(packages.value("executable")).parent_path().parent_path().filename(), "python");
  // "same" means main.py's folder is sys._onefile_directory, the folder the run unpacked into.
  EXPECT_EQ(packages.value("directory"), "same");
  EXPECT_EQ(packages.value("venv"), "from the venv");
  EXPECT_EQ(packages.value("pth"), "True");
  // "select 6 * 7" returning 42 shows that the packed sqlite3 extension loads and works.
  EXPECT_EQ(packages.value("sqlite"), "42");

  EXPECT_EQ(app_.run({"exit", "3"}).exit_code(), 3);
  RunResult failed = app_.run({"raise"});
  // An uncaught exception exits with 1 and a traceback on stderr, as python3 does.
  EXPECT_EQ(failed.exit_code(), 1);
  EXPECT_NE(failed.err.find("Traceback (most recent call last)"), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("ValueError: packed failure"), std::string::npos) << failed.err;

  RunResult child = app_.run({"subprocess"});
  EXPECT_EQ(child.value("subprocess"), "42") << child.err;
  // python's own flags through sys.executable, as python3 itself takes them.
  RunResult flags = app_.run({"flags"});
  std::vector<std::string> expected;
  for (const std::vector<std::string>& set :
       {std::vector<std::string>{"-X", "utf8"}, {"-X", "dev"}, {"-S"}}) {
    // The reference run with the real python3 gets -I, so its result does not depend on PYTHON*
    // variables or the user's site folder. The packed flags line must match it.
    std::vector<std::string> arguments = {"-I"};
    arguments.insert(arguments.end(), set.begin(), set.end());
    arguments.insert(arguments.end(), {"-c",
                                       "import sys; print(sys.flags.utf8_mode, sys.flags.dev_mode, "
                                       "sys.flags.no_site, 'site' in sys.modules)"});
    std::string joined;
    for (const std::string& flag : set) joined += (joined.empty() ? "" : " ") + flag;
    // "sh" becomes $0, so "$@" holds exactly the arguments appended after it.
    std::vector<std::string> shell = {"-c", "exec python3 \"$@\"", "sh"};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    RunResult python = run_program("/bin/sh", shell, {}, app_.work());
    // Builds each expected line the way the probe prints it, for example "-X utf8: " followed by
    // python3's first output line.
    expected.push_back(joined + ": " + python.out.substr(0, python.out.find('\n')));
  }
  EXPECT_EQ(flags.values("flags"), expected) << flags.err;
  RunResult spawned = app_.run({"spawn"});
  // With the spawn start method, each worker is a new interpreter started through sys.executable;
  // squaring 1, 2 and 3 gives 1,4,9.
  EXPECT_EQ(spawned.value("spawn"), "1,4,9") << spawned.err;

  // Its own executable, started from the application by path or by name,
  // is the application (exit n), not python (which would fail to open "exit").
  RunResult itself = app_.run({"self", app_.executable().string()});
  // 5 comes from the start by path, 6 from the start by name through the shell's PATH.
  EXPECT_EQ(itself.value("self"), "5,6") << itself.err;
  EXPECT_EQ(itself.value("link"), fs::canonical(app_.executable()).string());
  // No unpacked folder is left in the temp folder after any of these runs.
  EXPECT_TRUE(app_.temp_entries().empty());
}

// A helper that outlives the application keeps its folder when it is given
// the folder's descriptor (subprocess closes it otherwise); the next start
// removes the folder once the helper has ended.
TEST_F(PythonAdapter, HelperGivenTheFoldersDescriptorKeepsTheFolder) {
  pack_python({"main.py"});
  fs::path pid_file = app_.work() / "helper.pid";
  RunResult result = app_.run({"helper", pid_file.string()});
  ASSERT_EQ(result.exit_code(), 0) << result.err;
  EXPECT_EQ(result.value("held"), "True");
  // The helper's pid was written by the probe's "helper" branch before the application exited.
  pid_t helper = std::stoi(read_text(pid_file));
  // The single remaining entry is the run's folder, kept because the helper still holds its
  // descriptor.
  EXPECT_EQ(app_.temp_entries().size(), 1u);
  kill(helper, SIGKILL);
  // kill with signal 0 only checks that the process exists; this waits up to 250 × 20 ms, five
  // seconds, for the helper to be gone.
  for (int i = 0; i < 250 && kill(helper, 0) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // This start removes the folder the helper no longer holds.
  EXPECT_EQ(app_.run({"exit", "0"}).exit_code(), 0);
  EXPECT_TRUE(app_.temp_entries().empty());
}

// Ctrl-C in a terminal: KeyboardInterrupt, uncaught, ends the run by SIGINT
// as it ends python itself.
TEST_F(PythonAdapter, CtrlCEndsTheRunAsItEndsPython) {
  pack_python({"main.py"});
  fs::path ready = app_.work() / "ready";
  std::string output;
  // The probe's "wait" branch writes ready and then sleeps, so the Ctrl-C reaches a running
  // application.
  int status =
      run_with_ctrl_c(app_.executable(), {"wait", ready.string()}, app_.temp(), ready, &output);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status << output;
  EXPECT_NE(output.find("KeyboardInterrupt"), std::string::npos) << output;
  EXPECT_TRUE(app_.temp_entries().empty());
}

// -m: a module runs as python -m runs it, here from a kept folder.
TEST_F(PythonAdapter, ModuleEntryRunsFromAKeptFolder) {
  write_text(app_.app() / "tool" / "__init__.py", "");
  write_text(app_.app() / "tool" / "__main__.py",
             "import sys\nprint('module=' + __name__ + ' ' + ' '.join(sys.argv[1:]))\n"
             "raise SystemExit(4)\n");
  // A fixed unpack folder under {TEMP}. The loop starts twice, so the second run finds the folder
  // the first one left.
  pack_python({"-m", "tool"}, {"--unpack-dir", "{TEMP}/kept"});
  for (int start = 0; start < 2; ++start) {
    RunResult result = app_.run({"x", "y"});
    EXPECT_EQ(result.exit_code(), 4) << result.err;
    // __name__ is "__main__" and the module gets only the run's arguments, as with python -m.
    EXPECT_EQ(result.value("module"), "__main__ x y");
  }
}

// Debian's own Python (--python-home /usr) with numpy from python3-numpy
// through a venv that includes the system's packages.
TEST(PythonAdapterDebian, NumpyFromASystemSiteVenv) {
  PackedApp app;
  // The system's interpreter by full path. If numpy does not import, out is empty and the test is
  // skipped.
  RunResult has_numpy = run_program(
      "/usr/bin/python3", {"-c", "import numpy, sys; print(sys.version_info[:2])"}, {}, app.work());
  fs::path adapters = fs::path(BUILD_DIRECTORY) / "lib/onefile/linux-x86_64/adapters";
  if (has_numpy.out != "(3, 11)\n" || !fs::exists(adapters / "python3.11.so")) {
    GTEST_SKIP() << "needs Debian's python3.11 with python3-numpy and the adapter for 3.11";
  }
  write_text(app.app() / "main.py",
             "import sys, numpy\nprint('argv=' + '|'.join(sys.argv[1:]))\n"
             "print('sum=' + str(numpy.arange(4).sum()))\n");
  fs::path venv = app.work() / "venv";
  // With --system-site-packages, the venv sees the system's numpy without installing its own copy.
  RunResult made = run_program(
      "/usr/bin/python3", {"-m", "venv", "--system-site-packages", "--without-pip", venv.string()},
      {}, app.work());
  ASSERT_EQ(made.exit_code(), 0) << made.err;
  RunResult packed =
      pack({app.app().string(), "--python", "main.py", "--python-home", "/usr", "--venv",
            venv.string(), "--level", "1", "-o", app.executable().string(), "--quiet"},
           app.work());
  ASSERT_EQ(packed.exit_code(), 0) << packed.err;
  RunResult result = app.run({"1", "2"});
  EXPECT_EQ(result.exit_code(), 0) << result.err;
  EXPECT_EQ(result.value("argv"), "1|2");
  // numpy.arange(4) is 0, 1, 2, 3, whose sum is 6.
  EXPECT_EQ(result.value("sum"), "6");
  EXPECT_TRUE(app.temp_entries().empty());

  // Packed with another python3 first on PATH: the venv's own interpreter
  // comes along, and with it the system's numpy.
  fs::path other = app.work() / "other-python";
  // A fake python3 that exits 3, put first on PATH to check that the packer does not use it.
  write_text(other / "python3", "#!/bin/sh\nexit 3\n");
  fs::permissions(other / "python3", fs::perms::owner_all);
  RunOptions path_first;
  path_first.environment["PATH"] = other.string() + ":" + getenv("PATH");
  // Removing the previous executable makes sure the runs below test only what this packing
  // produced.
  fs::remove(app.executable());
  // Calls ONEFILE_PACK directly because pack() takes no run options; here the options put the fake
  // python3 first on PATH.
  packed = run_program(ONEFILE_PACK,
                       {app.app().string(), "--python", "main.py", "--venv", venv.string(),
                        "--level", "1", "-o", app.executable().string(), "--quiet"},
                       path_first, app.work());
  ASSERT_EQ(packed.exit_code(), 0) << packed.err;
  result = app.run({"3"});
  EXPECT_EQ(result.exit_code(), 0) << result.err;
  // numpy loads, so the packer took the venv's own interpreter and not the python3 first on PATH.
  EXPECT_EQ(result.value("sum"), "6");

  // A --python-home that is not the venv's, and a venv whose interpreter is
  // gone: one line each.
  packed = pack({app.app().string(), "--python", "main.py", "--python-home", other.string(),
                 "--venv", venv.string(), "-o", app.executable().string()},
                app.work());
  EXPECT_EQ(packed.exit_code(), 1);
  EXPECT_NE(packed.err.find("not with the python3 of --python-home"), std::string::npos)
      << packed.err;
  // Rewriting pyvenv.cfg points the venv at an interpreter that does not exist, which the packer
  // must report by its path.
  write_text(venv / "pyvenv.cfg",
             "home = /nonexistent/bin\nexecutable = /nonexistent/bin/python3\n");
  packed = pack({app.app().string(), "--python", "main.py", "--venv", venv.string(), "-o",
                 app.executable().string()},
                app.work());
  EXPECT_EQ(packed.exit_code(), 1);
  EXPECT_NE(packed.err.find("'/nonexistent/bin/python3', which is gone"), std::string::npos)
      << packed.err;
}

}  // namespace

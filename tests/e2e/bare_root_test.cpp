// Packed applications in a root that holds only the C library, packed by
// the tools as users get them (without the sanitizers): what the packer
// carries is all they need, and they find it without LD_LIBRARY_PATH and
// without /proc.
#include "e2e/bare_root.h"

#include <gtest/gtest.h>

#include "e2e/process_runner.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Each test packs app_ into work_/packed with the release packer, then runs the result in a
// freshly laid-out bare root.
class BareRootRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipped rather than failed where the root cannot be entered.
    if (!BareRoot::available()) GTEST_SKIP() << "needs root, chroot and dpkg to enter a bare root";
    ASSERT_TRUE(fs::exists(RELEASE_PACK)) << RELEASE_PACK;
    fs::create_directories(app_);
    fs::create_directories(work_);
  }

  RunResult pack_release(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), app_.string());
    arguments.insert(arguments.end(), {"-o", (work_ / "packed").string(), "--level", "1"});
    return run_program(RELEASE_PACK, arguments, {}, work_);
  }

  RunResult run_in_root(const std::vector<std::string>& arguments, const std::string& input = "") {
    // A new root is built on each call, and the packed file is copied in as /app, so /app is the
    // command's first word.
    BareRoot root(dir_.path() / "root");
    std::vector<std::string> command = {root.add(work_ / "packed", "app")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // HOME=/ is the only variable, so no LD_LIBRARY_PATH reaches the program.
    return root.run(command, input, {"HOME=/"}, work_);
  }

  TempDir dir_;
  // These are declared after dir_, so dir_ is already constructed when their initializers call
  // dir_.path().
  fs::path app_ = dir_.path() / "app";
  fs::path work_ = dir_.path() / "work";
};

TEST_F(BareRootRun, DebianProgramPackedAloneRuns) {
  fs::create_directories(app_ / "bin");
  fs::copy_file("/usr/bin/jq", app_ / "bin" / "jq");
  RunResult packed = pack_release({"--exec", "bin/jq"});
  ASSERT_EQ(packed.exit_code(), 0) << packed.err;
  // The message is matched only up to "glibc 2.", so no minor version is pinned.
  EXPECT_NE(
      packed.err.find("carried libjq.so.1, libonig.so.5 from this machine; it needs glibc 2."),
      std::string::npos)
      << packed.err;
  // The filter .a[1] on {"a":[1,2]} selects the second element, 2.
  RunResult result = run_in_root({".a[1]"}, R"({"a":[1,2]})");
  EXPECT_EQ(result.exit_code(), 0) << result.err;
  EXPECT_EQ(result.out, "2\n");
}

TEST_F(BareRootRun, ModuleLinkedAgainstTheSystemsZlibRuns) {
  fs::copy_file(ZLIB_MODULE, app_ / "zlib.so");
  RunResult packed = pack_release({"--module", "zlib.so"});
  ASSERT_EQ(packed.exit_code(), 0) << packed.err;
  EXPECT_NE(packed.err.find("carried libz.so.1 from this machine"), std::string::npos)
      << packed.err;
  RunResult result = run_in_root({"carried text"});
  EXPECT_EQ(result.exit_code(), 0) << result.err;
  EXPECT_EQ(result.value("round_trip"), "carried text");
  EXPECT_NE(result.value("zlib"), "(missing)");
}

// Debian's CPython with the extension modules that need libraries of their
// own (libssl, libsqlite3, liblzma), a library loaded by its bare name
// through ctypes, and numpy (BLAS and LAPACK through Debian's alternatives,
// libgfortran) from a venv that includes the system's packages.
constexpr char python_script[] = R"py(import ctypes, lzma, sqlite3, ssl, sys
import numpy
print("ssl=" + ssl.OPENSSL_VERSION.split()[0])
print("sqlite=" + str(sqlite3.connect(":memory:").execute("select 6 * 7").fetchone()[0]))
print("lzma=" + lzma.decompress(lzma.compress(b"packed")).decode())
zlib = ctypes.CDLL("libz.so.1")
zlib.zlibVersion.restype = ctypes.c_char_p
print("ctypes=" + zlib.zlibVersion().decode())
matrix = numpy.arange(4.0).reshape(2, 2)
print("numpy=" + str(int(numpy.linalg.det(matrix @ matrix.T) + 0.5)))
)py";

TEST_F(BareRootRun, PythonApplicationWithExtensionModulesAndNumpyRuns) {
  // The adapter is looked for two folders above the packer, under
  // lib/onefile/linux-x86_64/adapters.
  fs::path adapter = fs::path(RELEASE_PACK).parent_path().parent_path() /
                     "lib/onefile/linux-x86_64/adapters/python3.11.so";
  RunResult numpy = run_program("/usr/bin/python3.11", {"-c", "import numpy"}, {}, work_);
  if (!fs::exists(adapter) || numpy.exit_code() != 0) {
    GTEST_SKIP() << "needs Debian's python3.11 with numpy and the Python adapter built for it";
  }
  fs::path venv = work_ / "venv";
  // --system-site-packages lets the venv see the system's numpy, which the packer must then carry.
  RunResult made = run_program(
      "/usr/bin/python3.11",
      {"-m", "venv", "--without-pip", "--system-site-packages", venv.string()}, {}, work_);
  ASSERT_EQ(made.exit_code(), 0) << made.err;
  write_text(app_ / "main.py", python_script);
  RunResult packed =
      pack_release({"--python", "main.py", "--python-home", "/usr", "--venv", venv.string()});
  ASSERT_EQ(packed.exit_code(), 0) << packed.err;
  RunResult listed = run_program(RELEASE_PACK, {"--list", (work_ / "packed").string()}, {}, work_);
  for (const char* library :
       {"libssl.so.3", "libsqlite3.so.0", "liblzma.so.5", "libz.so.1", "libexpat.so.1",
        "libblas.so.3", "liblapack.so.3", "libgfortran.so.5"}) {
    // --list prints each entry as two spaces, a name and a newline, so a longer name that contains
    // this one does not match.
    EXPECT_NE(listed.out.find(std::string("  ") + library + "\n"), std::string::npos)
        << library << ": " << listed.out;
  }
  // With no arguments, only main.py runs.
  RunResult result = run_in_root({});
  EXPECT_EQ(result.exit_code(), 0) << result.out << result.err;
  EXPECT_EQ(result.value("ssl"), "OpenSSL");
  EXPECT_EQ(result.value("sqlite"), "42");
  EXPECT_EQ(result.value("lzma"), "packed");
  EXPECT_NE(result.value("ctypes"), "(missing)");
  // matrix is [[0,1],[2,3]], so matrix times its transpose is [[1,3],[3,13]] and its determinant
  // is 13 − 9 = 4. Adding 0.5 before int() rounds a result like 3.9999 up to 4.
  EXPECT_EQ(result.value("numpy"), "4");
}

}  // namespace

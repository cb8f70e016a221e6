// The suite installed to a prefix, as its users meet it: the layout and its paths, programs outside the tree
// built against the installed libraries with pkg-config and with find_package, and the scheduler programs
// run from the prefix after it was moved, so that nothing they load can come from the build tree.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell.h"

namespace fs = std::filesystem;
using installtest::Outcome;
using installtest::Shell;

namespace {

std::string Quote(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

bool IsElf(const fs::path& p) {
  char magic[4] = {};
  std::ifstream(p, std::ios::binary).read(magic, sizeof magic);
  return std::string(magic, 4) == "\x7f" "ELF";
}

// The text of a message of the scheduler's catalogue in the source tree.
std::string Message(int number) {
  std::istringstream in(Read(SCHEDULER_CATALOGUE));
  const std::string key = std::to_string(number) + "\t";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return "<message " + std::to_string(number) + " not in the catalogue>";
}

class Prefix : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "talvex-prefix-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (auto d : {"registry", "windows", "tmp", "home"}) fs::create_directories(root_ / d);
    // Nothing of the caller's settings, and no variable that would point a program back into the build tree.
    ::setenv("SUITE_REGISTRY_ROOT", (root_ / "registry").c_str(), 1);
    ::setenv("SUITE_WINDOWS_DIR", (root_ / "windows").c_str(), 1);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    ::setenv("TMP", (root_ / "tmp").c_str(), 1);
    for (auto v : {"XDG_DATA_HOME", "SUITE_DBGATE_LIBRARY", "SUITE_MESSAGES_DIR", "ZAZIZOVIV_BIN", "LD_LIBRARY_PATH",
                   "PKG_CONFIG_PATH", "CMAKE_PREFIX_PATH"})
      ::unsetenv(v);
    prefix_ = root_ / "prefix";
    Outcome o = Shell(std::string(CMAKE_COMMAND) + " --install " + Quote(BUILD_DIR) + " --prefix " + Quote(prefix_));
    ASSERT_EQ(o.status, 0) << o.output;
  }
  void TearDown() override {
    for (pid_t p : running_) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
    fs::remove_all(root_);
  }

  // Builds one source file with the compiler and the flags pkg-config gives for the library.
  Outcome BuildWithPkgConfig(const std::string& compiler, const std::string& source, const std::string& library,
                             const std::string& extra, const fs::path& program) {
    const std::string pc = "PKG_CONFIG_PATH=" + Quote(prefix_ / "lib" / "pkgconfig") + " pkg-config ";
    return Shell(compiler + " " + extra + " " + Quote(fs::path(OUTSIDE_DIR) / source) + " -o " + Quote(program) +
                 " $(" + pc + "--cflags --libs " + library + ") -Wl,-rpath,$(" + pc + "--variable=libdir " + library +
                 ")");
  }

  pid_t Start(const fs::path& program, const fs::path& err) {
    pid_t p = ::fork();
    if (p == 0) {
      FILE* e = std::freopen(err.c_str(), "w", stderr);
      (void)e;
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    running_.push_back(p);
    return p;
  }
  // The exit code of a started program, -1 when it did not end in time (it is then killed in TearDown).
  int Wait(pid_t p, int seconds = 60) {
    for (int i = 0; i < seconds * 20; ++i) {
      int st = 0;
      if (::waitpid(p, &st, WNOHANG) == p) {
        std::erase(running_, p);
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

  fs::path root_, prefix_;
  std::vector<pid_t> running_;
};

TEST_F(Prefix, LayoutHoldsEverythingAndNoPathIntoTheBuildTree) {
  const char* present[] = {
      "bin/taskhost", "bin/kxsetup", "bin/libenvconfig.so", "bin/Rendition.cfg", "bin/messages/scheduler.msg",
      "bin/messages/engine.msg", "bin/messages/batcher.msg", "bin/libdbgate.so",
      "include/chartengine/hbwcore.h", "include/chartengine/gdi/gdisurface.h", "include/pdfbuilder/PDFDocument.h",
      "include/pdfbuilder/talsp/errors.h", "include/pdfbuilder/registry/registry.h", "include/dbgate/dbgate.h",
      "include/pdfwrap/CppPDF.h",
      "include/pdfwrap/PDFTypes.h",
      "lib/pkgconfig/chartengine.pc", "lib/pkgconfig/pdfbuilder.pc", "lib/pkgconfig/dbgate.pc",
      "lib/cmake/chartengine/chartengine-config.cmake", "lib/cmake/pdfbuilder/pdfbuilder-config-version.cmake",
      "lib/cmake/dbgate/dbgate-config.cmake"};
  for (const char* p : present) EXPECT_TRUE(fs::exists(prefix_ / p)) << p;

  // Each library others link: the real file carries its version, the soname link and the link for -l
  // lead to it, and the soname is written in the file.
  struct Library {
    const char* name;
    const char* file;
    const char* soname;
  };
  for (const Library& l : {Library{"chartengine", "libchartengine.so.1.0.0", "libchartengine.so.1"},
                           Library{"pdfbuilder", "libpdfbuilder.so.4.0.0", "libpdfbuilder.so.4"},
                           Library{"dbgate", "libdbgate.so.1.0.0", "libdbgate.so.1"},
                           Library{"pdfwrap", "libpdfwrap.so.4.0.0", "libpdfwrap.so.4"}}) {
    SCOPED_TRACE(l.name);
    const fs::path lib = prefix_ / "lib";
    EXPECT_TRUE(fs::is_regular_file(lib / l.file) && !fs::is_symlink(lib / l.file));
    EXPECT_EQ(fs::read_symlink(lib / l.soname), l.file);
    EXPECT_EQ(fs::canonical(lib / ("lib" + std::string(l.name) + ".so")), fs::canonical(lib / l.file));
    Outcome d = Shell("readelf -d " + Quote(lib / l.file));
    EXPECT_NE(d.output.find("Library soname: [" + std::string(l.soname) + "]"), std::string::npos) << d.output;
  }
  EXPECT_EQ(fs::canonical(prefix_ / "bin/libdbgate.so"), fs::canonical(prefix_ / "lib/libdbgate.so.1.0.0"));
  // Only the installation's own files: the test classes and doubles of the build are not installed.
  EXPECT_FALSE(fs::exists(prefix_ / "bin/libautomation_testclasses.so"));

  // Programs and libraries find what they link relative to themselves; no file names the build tree.
  const std::string build = fs::canonical(BUILD_DIR).string();
  int elves = 0;
  for (const auto& e : fs::recursive_directory_iterator(prefix_)) {
    if (!e.is_regular_file() || e.is_symlink()) continue;
    if (IsElf(e.path())) {
      ++elves;
      Outcome d = Shell("readelf -d " + Quote(e.path()));
      std::istringstream lines(d.output);
      for (std::string line; std::getline(lines, line);) {
        if (line.find("(RUNPATH)") == std::string::npos && line.find("(RPATH)") == std::string::npos) continue;
        const std::string value = line.substr(line.find('[') + 1, line.rfind(']') - line.find('[') - 1);
        std::istringstream parts(value);
        for (std::string part; std::getline(parts, part, ':');)
          EXPECT_EQ(part.rfind("$ORIGIN", 0), 0u) << e.path() << ": " << line;
      }
    } else {
      EXPECT_EQ(Read(e.path()).find(build), std::string::npos) << e.path() << " names the build tree";
    }
  }
  EXPECT_GE(elves, 6);
}

// Every header the PDF builder installs compiles with what the installation holds: none of them includes a
// header that only the source tree has.
TEST_F(Prefix, EveryInstalledBuilderHeaderCompilesFromThePrefix) {
  const fs::path headers = prefix_ / "include" / "pdfbuilder", all = root_ / "all-headers.cpp";
  std::ofstream out(all);
  int count = 0;
  for (const auto& e : fs::recursive_directory_iterator(headers))
    if (e.is_regular_file() && e.path().extension() == ".h") {
      out << "#include <" << fs::relative(e.path(), headers).string() << ">\n";
      ++count;
    }
  out.close();
  EXPECT_GT(count, 40);
  const std::string pc = "PKG_CONFIG_PATH=" + Quote(prefix_ / "lib" / "pkgconfig") + " pkg-config ";
  Outcome cxx = Shell(std::string(CXX_COMPILER) + " -std=c++20 -fsyntax-only " + Quote(all) + " $(" + pc +
                      "--cflags pdfbuilder)");
  EXPECT_EQ(cxx.status, 0) << cxx.output;
}

// A C chart host and a C++ report program, each built with the compiler alone and what pkg-config says.
TEST_F(Prefix, OutsideProgramsBuildWithPkgConfigAndRun) {
  const fs::path png = root_ / "chart.png", pdf = root_ / "report.pdf";
  Outcome c = BuildWithPkgConfig(C_COMPILER, "chart.c", "chartengine", "-std=c99", root_ / "chart");
  ASSERT_EQ(c.status, 0) << c.output;
  Outcome cxx = BuildWithPkgConfig(CXX_COMPILER, "report.cpp", "pdfbuilder", "-std=c++20", root_ / "report");
  ASSERT_EQ(cxx.status, 0) << cxx.output;

  Outcome chart = Shell(Quote(root_ / "chart") + " " + Quote(png));
  ASSERT_EQ(chart.status, 0) << chart.output;
  EXPECT_EQ(Read(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
  fs::copy_file(png, fs::path(OUT_DIR) / "prefix-chart.png", fs::copy_options::overwrite_existing);

  // The report sets the builder's worker count and linearized output itself, as a client of the installed
  // builder must: the server takes both.
  Outcome report = Shell(Quote(root_ / "report") + " " + Quote(pdf));
  ASSERT_EQ(report.status, 0) << report.output;
  EXPECT_NE(report.output.find("3 workers"), std::string::npos) << report.output;
  Outcome check = Shell("qpdf --check " + Quote(pdf));
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("No syntax or stream encoding errors"), std::string::npos) << check.output;
  Outcome linearized = Shell("qpdf --check-linearization " + Quote(pdf));
  EXPECT_EQ(linearized.status, 0) << linearized.output;
  EXPECT_NE(linearized.output.find("no linearization errors"), std::string::npos) << linearized.output;
  Outcome text = Shell("pdftotext " + Quote(pdf) + " -");
  EXPECT_NE(text.output.find("Quarterly report"), std::string::npos) << text.output;
  Shell("pdftoppm -png -r 40 -singlefile " + Quote(pdf) + " " + Quote(fs::path(OUT_DIR) / "prefix-report"));
}

// A client of the wrapper library built with the wrapper's installed headers as its only include folder (the
// builder's headers are not reachable from it), linked with the wrapper library alone.
TEST_F(Prefix, WrapperClientBuildsWithTheWrapperHeadersAlone) {
  const fs::path pdf = root_ / "wrapreport.pdf";
  const std::string pc = "PKG_CONFIG_PATH=" + Quote(prefix_ / "lib" / "pkgconfig") + " pkg-config ";
  Outcome cxx = Shell(std::string(CXX_COMPILER) + " -std=c++20 -I" + Quote(prefix_ / "include" / "pdfwrap") + " " +
                      Quote(fs::path(OUTSIDE_DIR) / "wrapreport.cpp") + " -o " + Quote(root_ / "wrapreport") +
                      " $(" + pc + "--cflags-only-other pdfwrap) $(" + pc + "--libs pdfwrap) -Wl,-rpath," +
                      Quote(prefix_ / "lib"));
  ASSERT_EQ(cxx.status, 0) << cxx.output;
  Outcome report = Shell(Quote(root_ / "wrapreport") + " " + Quote(pdf));
  ASSERT_EQ(report.status, 0) << report.output;
  Outcome check = Shell("qpdf --check " + Quote(pdf));
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(Shell("pdftotext " + Quote(pdf) + " -").output.find("Wrapped report"), std::string::npos);
}

// The chart host from a CMake project that finds the installed libraries with find_package.
TEST_F(Prefix, OutsideProgramBuildsWithFindPackage) {
  const fs::path build = root_ / "outside-build";
  Outcome configure = Shell(std::string(CMAKE_COMMAND) + " -S " + Quote(OUTSIDE_DIR) + " -B " + Quote(build) +
                            " -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=" + C_COMPILER +
                            " -DCMAKE_PREFIX_PATH=" + Quote(prefix_));
  ASSERT_EQ(configure.status, 0) << configure.output;
  Outcome make = Shell(std::string(CMAKE_COMMAND) + " --build " + Quote(build));
  ASSERT_EQ(make.status, 0) << make.output;
  Outcome chart = Shell(Quote(build / "chart") + " " + Quote(root_ / "chart.png"));
  EXPECT_EQ(chart.status, 0) << chart.output;
}

// The scheduler programs after the prefix was moved: kxsetup registers the configuration library it
// finds beside it, taskhost starts, creates its database and reads the message catalogue of the prefix
// (a second copy ends with message 3628), and no file the running scheduler has mapped lies in the build
// tree or at the prefix's first place.
TEST_F(Prefix, SchedulerRunsFromAMovedPrefix) {
  const fs::path moved = root_ / "moved";
  fs::rename(prefix_, moved);
  const fs::path bin = moved / "bin";

  Outcome setup = Shell(Quote(bin / "kxsetup"));
  ASSERT_EQ(setup.status, 0) << setup.output;
  EXPECT_NE(setup.output.find("registered " + (bin / "libenvconfig.so").string()), std::string::npos) << setup.output;

  const fs::path err = root_ / "taskhost.err";
  pid_t first = Start(bin / "taskhost", err);
  const fs::path db = root_ / "home/.local/share/talvex/KX Reports/schedule.mdb";
  std::string version;
  for (int i = 0; i < 1200 && version != "52"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (fs::exists(db))
      version = Shell("sqlite3 -batch -noheader " + Quote(db) + " 'SELECT vernum FROM SchdlrVer'").output;
    while (!version.empty() && version.back() == '\n') version.pop_back();
  }
  ASSERT_EQ(version, "52") << "taskhost said: " << Read(err);

  const std::string maps = Read("/proc/" + std::to_string(first) + "/maps");
  EXPECT_NE(maps.find((bin / "libenvconfig.so").string()), std::string::npos) << maps;
  EXPECT_EQ(maps.find(fs::canonical(BUILD_DIR).string() + "/"), std::string::npos) << maps;
  EXPECT_EQ(maps.find(prefix_.string() + "/"), std::string::npos) << maps;

  const fs::path err2 = root_ / "second.err";
  EXPECT_NE(Wait(Start(bin / "taskhost", err2)), 0);
  EXPECT_NE(Read(err2).find(Message(3628)), std::string::npos) << Read(err2);

  ::kill(first, SIGTERM);
  EXPECT_EQ(Wait(first), 0) << Read(err);
}

}  // namespace

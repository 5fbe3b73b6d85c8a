// The interface's package install, shared by every build folder: npm ci runs once per change
// of the packages, never while another build or install uses ui/node_modules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "kit/temp_dir.hpp"

namespace orvelle {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::TempDir;
using testkit::write_file;

const fs::path kScript = fs::path(__FILE__).parent_path() / "../../ui/scripts/install";

// A copy of the script in an interface folder of its own, and an npm that does what npm ci
// does to node_modules (removes it, then fills it, slowly) and counts its runs.
struct UiFolder {
  TempDir dir;
  fs::path ui = dir.path() / "ui";
  fs::path npm = dir.path() / "npm";
  fs::path runs = dir.path() / "runs";

  UiFolder() {
    fs::create_directories(ui / "scripts");
    fs::copy_file(kScript, ui / "scripts/install");
    write_file(ui / "package.json", "{\"name\": \"ui\"}\n");
    write_file(ui / "package-lock.json", "{\"lockfileVersion\": 3}\n");
    write_file(npm, "#!/bin/sh\necho \"$*\" >> '" + runs.string() +
                        "'\nrm -rf node_modules\nmkdir -p node_modules/vite\nsleep 1\n"
                        "echo built > node_modules/vite/index.js\n");
    ::chmod(npm.c_str(), 0755);
  }
  std::string install() const { return "'" + (ui / "scripts/install").string() + "' '" + npm.string() + "'"; }
  int installs() const {
    std::istringstream lines(fs::exists(runs) ? read_file(runs) : "");
    int count = 0;
    for (std::string line; std::getline(lines, line);) count += line.starts_with("ci ");
    return count;
  }
};

TEST(UiInstall, TwoBuildsAtOnceInstallOnceAndFindThePackages) {
  UiFolder f;
  // Each "build" installs, then reads the packages, as the interface's build does.
  std::string build = f.install() + " && cat '" + (f.ui / "node_modules/vite/index.js").string() + "'";
  std::string both = "(" + build + ") > '" + (f.dir.path() / "a").string() + "' & a=$!; (" + build + ") > '" +
                     (f.dir.path() / "b").string() + "' & b=$!; wait $a && wait $b";
  ASSERT_EQ(std::system(both.c_str()), 0);
  EXPECT_EQ(f.installs(), 1);
  EXPECT_EQ(read_file(f.dir.path() / "a"), "built\n");
  EXPECT_EQ(read_file(f.dir.path() / "b"), "built\n");

  // Nothing changed: no install.
  ASSERT_EQ(std::system(f.install().c_str()), 0);
  EXPECT_EQ(f.installs(), 1);
  // The same lock file written again (a checkout): still none, and the mark is newer again.
  write_file(f.ui / "package-lock.json", read_file(f.ui / "package-lock.json"));
  ASSERT_EQ(std::system(f.install().c_str()), 0);
  EXPECT_EQ(f.installs(), 1);
  EXPECT_GE(fs::last_write_time(f.ui / "node_modules/.orvelle-installed"), fs::last_write_time(f.ui / "package-lock.json"));
  // Other packages: installed again.
  write_file(f.ui / "package-lock.json", "{\"lockfileVersion\": 3, \"packages\": {}}\n");
  ASSERT_EQ(std::system(f.install().c_str()), 0);
  EXPECT_EQ(f.installs(), 2);
}

// A failed npm ci leaves no mark: the next build tries again.
TEST(UiInstall, AFailedInstallIsTriedAgain) {
  UiFolder f;
  write_file(f.npm, "#!/bin/sh\necho \"$*\" >> '" + f.runs.string() + "'\nexit 1\n");
  EXPECT_NE(std::system((f.install() + " 2>/dev/null").c_str()), 0);
  EXPECT_NE(std::system((f.install() + " 2>/dev/null").c_str()), 0);
  EXPECT_EQ(f.installs(), 2);
  EXPECT_FALSE(fs::exists(f.ui / "node_modules/.orvelle-installed"));
}

}  // namespace
}  // namespace orvelle

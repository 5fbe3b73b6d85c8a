// kit/with-keyring replaces HOME; a display reached through a cookie in the caller's home
// (ssh -X, startx) must still open under it, as the README's demo line needs.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <thread>

#include "kit/process.hpp"
#include "kit/temp_dir.hpp"

using namespace orvelle::testkit;

namespace {

namespace fs = std::filesystem;

// An X server that lets in only the holders of a cookie, on a display number it picks.
struct CookieDisplay {
  TempDir dir;
  std::string cookie;
  std::string display;
  pid_t pid = -1;

  CookieDisplay() {
    auto q = [](const fs::path& p) { return "'" + p.string() + "'"; };
    auto server_auth = dir.path() / "server.auth";
    auto number = dir.path() / "display";
    auto pid_file = dir.path() / "pid";
    std::string make = "cookie=$(mcookie) && printf %s \"$cookie\" > " + q(dir.path() / "cookie") + " && xauth -q -f " +
                       q(server_auth) + " add :0 . \"$cookie\" && (Xvfb -displayfd 1 -auth " + q(server_auth) +
                       " -nolisten tcp -screen 0 64x64x24 > " + q(number) + " 2>/dev/null & echo $! > " + q(pid_file) + ")";
    if (std::system(make.c_str()) != 0) return;
    for (int i = 0; i < 200 && read_file(number).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    cookie = read_file(dir.path() / "cookie");
    display = ":" + read_file(number).substr(0, read_file(number).find('\n'));
    pid = std::stoi(read_file(pid_file));
  }
  ~CookieDisplay() {
    if (pid > 0) ::kill(pid, SIGTERM);
  }
};

}  // namespace

TEST(WithKeyring, KeepsTheCallersDisplayCookie) {
  CookieDisplay x;
  ASSERT_GT(x.pid, 0);
  ASSERT_NE(x.display, ":");
  TempDir home;
  auto script = fs::path(__FILE__).parent_path() / "../kit/with-keyring";
  std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"}, {"HOME", home.path().string()}, {"DISPLAY", x.display}};
  // Without the cookie the display refuses: what is tested below is the cookie kept.
  EXPECT_NE(run_program(script, {"xdpyinfo"}, env, home.path()).exit_status, 0);

  ASSERT_EQ(std::system(("xauth -q -f '" + (home.path() / ".Xauthority").string() + "' add " + x.display + " . " + x.cookie).c_str()), 0);
  ASSERT_EQ(run_program("/usr/bin/xdpyinfo", {}, env, home.path()).exit_status, 0);
  auto run = run_program(script, {"xdpyinfo"}, env, home.path());
  EXPECT_EQ(run.exit_status, 0) << run.err;
}

// Walks beneath a root: no component from outside reaches the system cut short by a NUL,
// and link targets are bounded by the system's own path limit.
#include "platform/beneath.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kit/temp_dir.hpp"

namespace orvelle {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using namespace std::string_literals;

// Every name below `folder`, so a test sees whatever a walk left anywhere.
std::vector<std::string> names_below(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.push_back(entry.path().lexically_relative(folder).native());
  return names;
}

// The same names, once with each control character that a name from outside may hold.
const std::string kControlNames[] = {"..\0x"s, "x\0"s, "\0"s, "a\nb"s, "a\x01"s, "a\x1f"s, "a\x7f"s, "a\xc2\x85"s};

TEST(Beneath, OpenFolderRefusesControlCharactersAndCreatesNothing) {
  for (const std::string& name : kControlNames) {
    TempDir dir;
    fs::path root = dir.path() / "root";
    fs::create_directories(root / "a");
    for (const std::string& relative : {name + "/outside", "a/" + name, name + "/" + name + "/outside"}) {
      auto opened = open_folder_beneath(root, fs::path(relative));
      if (opened) ::close(*opened);
      ASSERT_FALSE(opened) << testing::PrintToString(relative);
      EXPECT_EQ(opened.error(), std::errc::invalid_argument) << testing::PrintToString(relative);
    }
    EXPECT_EQ(names_below(dir.path()), std::vector<std::string>({"root", "root/a"})) << testing::PrintToString(name);
  }
  // The root a caller builds from an outside name is checked too.
  TempDir dir;
  auto opened = open_folder_beneath(dir.path() / "x\0/.."s, "y");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), std::errc::invalid_argument);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Beneath, LinkWalkRefusesControlCharacters) {
  TempDir dir;
  fs::create_directories(dir.path() / "a/b");
  for (const std::string& name : kControlNames) {
    for (const std::string& target : {name, name + "/..", "b/" + name, "../" + name + "/../a"}) {
      EXPECT_FALSE(link_destination_beneath(dir.path(), "a/l", target)) << testing::PrintToString(target);
    }
    EXPECT_FALSE(link_destination_beneath(dir.path(), name + "/l", "x")) << testing::PrintToString(name);
  }
  // A link met on the way whose own target holds one is refused as well.
  fs::create_symlink("..\x01/..", dir.path() / "a/odd");
  EXPECT_FALSE(link_destination_beneath(dir.path(), "l", "a/odd"));
}

// "a/a/.../a" of exactly `bytes` bytes (odd), or ending in "/." to make it even.
std::string target_of(std::size_t bytes) {
  std::string text;
  while (text.size() + 2 <= bytes) text += text.empty() ? "a" : "/a";
  if (text.size() < bytes) text += text.size() + 2 == bytes ? "/." : "/";
  return text;
}

TEST(Beneath, LinkTargetsStopAtThePathLimit) {
  TempDir dir;
  fs::create_directories(dir.path() / "a/a/a");
  for (std::size_t bytes : {std::size_t{PATH_MAX} - 1, std::size_t{PATH_MAX} - 2}) {
    std::string target = target_of(bytes);
    ASSERT_EQ(target.size(), bytes);
    auto destination = link_destination_beneath(dir.path(), "l", target);
    ASSERT_TRUE(destination) << bytes;
    EXPECT_EQ(destination->size(), (bytes + 1) / 2) << bytes;
  }
  for (std::size_t bytes : {std::size_t{PATH_MAX}, std::size_t{PATH_MAX} + 1, std::size_t{1} << 20}) {
    std::string target = target_of(bytes);
    ASSERT_EQ(target.size(), bytes);
    EXPECT_FALSE(link_destination_beneath(dir.path(), "l", target)) << bytes;
  }
}

// Whether the kernel's own walk beneath `root` (openat2 with RESOLVE_BENEATH) gets through `name`.
bool kernel_resolves(const fs::path& root, const std::string& name) {
  int folder = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  open_how how{.flags = O_PATH | O_CLOEXEC, .mode = 0, .resolve = RESOLVE_BENEATH};
  int fd = static_cast<int>(::syscall(SYS_openat2, folder, name.c_str(), &how, sizeof how));
  if (fd >= 0) ::close(fd);
  ::close(folder);
  return fd >= 0;
}

TEST(Beneath, LinkWalkCountsItsHopsAsTheKernelDoes) {
  struct Case {
    const char* name;
    int links;  // in a row, the one resolved included
    bool resolved;
  } cases[] = {
      {"as many as the kernel follows", 40, true},
      {"one more", 41, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // "l" -> "h1" -> ... -> "d", a real folder.
    fs::create_directory(dir.path() / "d");
    auto hop = [](int i) { return "h" + std::to_string(i); };
    for (int i = 1; i < c.links; ++i) fs::create_symlink(i + 1 < c.links ? hop(i + 1) : "d", dir.path() / hop(i));
    fs::create_symlink(hop(1), dir.path() / "l");
    auto destination = link_destination_beneath(dir.path(), "l", hop(1));
    EXPECT_EQ(destination.has_value(), c.resolved) << c.name;
    if (destination) {
      EXPECT_EQ(*destination, std::vector<std::string>{"d"}) << c.name;
    }
    EXPECT_EQ(kernel_resolves(dir.path(), "l"), c.resolved) << c.name;
  }
}

TEST(Beneath, DeepWalksThroughRealFoldersAndBack) {
  TempDir dir;
  // A thousand folders walked down, through a link at the bottom, and up again.
  const int depth = 1000;
  {
    int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth; ++i) {
      ASSERT_EQ(::mkdirat(folder, "d", 0755), 0);
      int next = ::openat(folder, "d", O_RDONLY | O_DIRECTORY);
      ::close(folder);
      folder = next;
    }
    ASSERT_EQ(::symlinkat("../../..", folder, "up"), 0);
    ::close(folder);
  }
  std::string down;
  for (int i = 0; i < depth; ++i) down += "d/";
  auto deepest = link_destination_beneath(dir.path(), "l", down + "up");
  ASSERT_TRUE(deepest);
  EXPECT_EQ(deepest->size(), static_cast<std::size_t>(depth - 3));
  auto back = link_destination_beneath(dir.path(), "l", down + "up/../../../../x");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), static_cast<std::size_t>(depth - 7 + 1));
  EXPECT_EQ(back->back(), "x");
}

}  // namespace
}  // namespace orvelle

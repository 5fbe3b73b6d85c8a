// Names that become paths: their components, and the characters none of them may hold.
#include "platform/path_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvelle {
namespace {

using namespace std::string_literals;

// In UTF-8 the C1 range is the byte 0xC2 followed by 0x80 to 0x9F, so 0xC2 0xA0 is already outside
// it. The bytes 0x80 and 0x85 within a three-byte character must not count, which rules out
// testing bytes singly.
TEST(PathNames, ControlCharactersAreTheC0TheDelAndTheC1) {
  struct Case {
    const char* name;
    // A std::string, because a C string would end at the NUL.
    std::string bytes;
    bool control;
  } cases[] = {
      {"NUL", "..\0x"s, true},
      {"line feed", "a\nb"s, true},
      {"last of C0", "a\x1f"s, true},
      {"DEL", "a\x7f"s, true},
      {"first of C1", "a\xc2\x80"s, true},
      {"last of C1", "a\xc2\x9f/b"s, true},
      {"plain", "mods/sodium-0.6.0.jar"s, false},
      {"space and tilde", " ~"s, false},
      {"no-break space, just past C1", "a\xc2\xa0"s, false},
      {"accented", "caf\xc3\xa9"s, false},
      {"C1 bytes inside another character", "\xe2\x80\x85"s, false},
      {"empty", ""s, false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_control_character(c.bytes), c.control) << c.name;
}

// Slashes at either end or doubled add nothing, so "/a//b/" gives a and b, but "." and ".." are
// kept unresolved.
TEST(PathNames, ComponentsLeaveOutEmptyOnes) {
  struct Case {
    const char* path;
    std::vector<std::string_view> components;
  } cases[] = {
      {"a/b", {"a", "b"}}, {"/a//b/", {"a", "b"}}, {"./..", {".", ".."}}, {"", {}}, {"///", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(path_components(c.path), c.components) << c.path;
}

}  // namespace
}  // namespace orvelle

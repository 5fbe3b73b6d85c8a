/*
 * Checks how a deep-link payload, JSON text holding a list of addresses, is decoded and when it
 * brings the main window back. on_deep_link runs against a window that records its calls, and
 * deep_link_urls is checked directly for the decoded list.
 */
#include "core/deep_links.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/recorders.hpp"

using namespace orvelle;

using testkit::RecordingMainWindow;

TEST(DeepLinks, BringTheWindowBackOnlyForAListOfAbsoluteAddresses) {
  // The comparison is by order as well: unminimize, then show, then focus.
  const std::vector<std::string> back = {"unminimize", "show", "focus"};
  // An empty list still brings the window back, while one bad element refuses the whole list.
  struct Case {
    const char* payload;
    bool brings_back;
  } cases[] = {
      {R"(["orvelle://x"])", true},
      {R"(["orvelle://join/server?x=1", "https://example.org/a"])", true},
      {R"(["orvelle:x"])", true},
      {R"(["file:///tmp/a%20b"])", true},
      {R"([])", true},
      {R"("orvelle://x")", false},
      {R"({"url": "orvelle://x"})", false},
      {R"(["orvelle://x", 3])", false},
      {R"(["relative/path"])", false},
      {R"(["orvelle://a b"])", false},
      {R"(["://x"])", false},
      {R"(["1orvelle://x"])", false},
      {R"(["https://"])", false},
      {R"(["orvelle://x"] trailing)", false},
      {"not json", false},
  };
  for (const auto& c : cases) {
    RecordingMainWindow window;
    on_deep_link(&window, c.payload);
    EXPECT_EQ(window.calls(), c.brings_back ? back : std::vector<std::string>{}) << c.payload;
  }
  on_deep_link(nullptr, R"(["orvelle://x"])");  // no window yet: nothing to do, no crash
}

TEST(DeepLinks, DecodesTheLinks) {
  EXPECT_EQ(deep_link_urls(R"(["orvelle://a", "orvelle://b"])"),
            (std::vector<std::string>{"orvelle://a", "orvelle://b"}));
  // nullopt, not the one good link: decoding is all or nothing.
  EXPECT_EQ(deep_link_urls(R"(["orvelle://a", "x"])"), std::nullopt);
}

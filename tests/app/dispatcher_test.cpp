/*
 * Checks the exact replies to calls that cannot be carried out as sent: an unknown name, a missing
 * argument, or one of the wrong type. Each test goes through HeadlessApp::call, and compares the
 * whole error value, so a change of wording in the dispatcher shows up here.
 */
#include <gtest/gtest.h>

#include "kit/headless_app.hpp"

using namespace orvelle;
using orvelle::testkit::HeadlessApp;

TEST(Dispatcher, RefusesUnknownNamesExactly) {
  HeadlessApp app;
  // Case and a trailing space count, and nothing is trimmed or folded. The empty name gives
  // "Command  not found", with two spaces.
  for (const char* name : {"no_such", "Get_settings", "get_settings ", "GET_SETTINGS", ""}) {
    auto reply = app.call(name);
    EXPECT_FALSE(reply.ok) << name;
    EXPECT_EQ(reply.value, Json(std::string("Command ") + name + " not found"));
  }
}

TEST(Dispatcher, RefusesMissingAndMistypedArguments) {
  HeadlessApp app;
  // An array of arguments is answered like an object without the key. For a faulty member inside
  // an argument, the message ends with the field's name as well.
  struct Case {
    const char* command;
    Json args;
    std::string expected;
  } cases[] = {
      {"set_staff_rank", Json::object(),
       "invalid args `staff` for command `set_staff_rank`: command set_staff_rank missing required key staff"},
      {"set_staff_rank", Json::array(),
       "invalid args `staff` for command `set_staff_rank`: command set_staff_rank missing required key staff"},
      {"set_staff_rank", Json{{"staff", "true"}},
       "invalid args `staff` for command `set_staff_rank`: invalid type: a string, expected a boolean"},
      {"open_external", Json{{"url", 3}},
       "invalid args `url` for command `open_external`: invalid type: an integer, expected a string"},
      {"save_settings", Json::object(),
       "invalid args `settings` for command `save_settings`: command save_settings missing required key settings"},
      {"save_settings", Json{{"settings", {{"ramMaxMb", -1}}}},
       "invalid args `settings` for command `save_settings`: invalid value: integer -1 out of range for field `ramMaxMb`"},
      {"save_settings", Json{{"settings", {{"fullscreen", nullptr}}}},
       "invalid args `settings` for command `save_settings`: invalid type: null, expected a boolean for field `fullscreen`"},
  };
  for (const auto& c : cases) {
    auto reply = app.call(c.command, c.args);
    EXPECT_FALSE(reply.ok) << c.command;
    EXPECT_EQ(reply.value, Json(c.expected)) << c.command;
  }
  // None of the refused save_settings calls got as far as writing the file.
  EXPECT_FALSE(std::filesystem::exists(app.config_dir() / "settings.json"));
}

TEST(Dispatcher, IgnoresExtraMembers) {
  HeadlessApp app;
  auto reply = app.call("set_staff_rank", Json{{"staff", true}, {"extra", 1}});
  EXPECT_TRUE(reply.ok);
  // A command with nothing to return still answers, with a JSON null.
  EXPECT_EQ(reply.value, Json(nullptr));
}

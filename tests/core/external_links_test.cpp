/*
 * Sends addresses through the open_external command of a headless app and checks which ones reach
 * its recording opener. A refused address is answered as an invalid session and a browser that
 * fails to start as a network error; both leave their detail on stderr only.
 */
#include <gtest/gtest.h>

#include "core/json_record.hpp"
#include "core/launcher_log.hpp"
#include "kit/headless_app.hpp"
#include "kit/stderr_capture.hpp"

using namespace orvelle;
using orvelle::testkit::HeadlessApp;
using orvelle::testkit::StderrCapture;

TEST(ExternalLinks, OnlyWebAddressesReachTheBrowser) {
  const std::string refused = R"({"kind":"invalid_session","message":"La session locale est invalide."})";
  struct Case {
    const char* url;
    bool opened;
  } cases[] = {
      {"https://orvelle.example/articles/a", true},
      {"http://orvelle.example/", true},
      {"mailto:staff@orvelle.example", false},
      {"file:///etc/passwd", false},
      {"HTTPS://orvelle.example/", false},
      {"orvelle://join", false},
      {" https://orvelle.example/", false},
      {"/home/player", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // A new app and capture for each row, so the opened list and the stderr text hold that row's
    // call alone.
    HeadlessApp app;
    StderrCapture capture;
    auto reply = app.call("open_external", {{"url", c.url}});
    EXPECT_EQ(reply.ok, c.opened) << c.url;
    if (c.opened) {
      EXPECT_EQ(reply.value, Json(nullptr)) << c.url;
      EXPECT_EQ(app.opener().opened(), std::vector<std::string>{c.url});
      EXPECT_EQ(capture.text(), "");
    } else {
      EXPECT_EQ(write_json_compact(reply.value), refused) << c.url;
      EXPECT_TRUE(app.opener().opened().empty()) << c.url;
      EXPECT_EQ(capture.text(), std::string("[auth] session locale invalide: lien refusé: ") + c.url + "\n");
    }
  }
}

TEST(ExternalLinks, ABrowserThatCannotStartIsANetworkFailure) {
  HeadlessApp app;
  // Makes the opener report a failure without starting a browser.
  app.opener().behaviour = [](const std::string&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("xdg-open a échoué (code 3)"));
  };
  // These tests have no fixture to empty the shared log buffer, so records from an earlier test
  // would break the last check.
  clear_log_buffer();
  StderrCapture capture;
  auto reply = app.call("open_external", {{"url", "https://orvelle.example/"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(write_json_compact(reply.value),
            R"({"kind":"network","message":"Problème de connexion réseau. Vérifiez votre connexion et réessayez."})");
  EXPECT_EQ(capture.text(), "[auth] erreur réseau: ouverture du navigateur: xdg-open a échoué (code 3)\n");
  EXPECT_TRUE(log_buffer_snapshot().empty());
}

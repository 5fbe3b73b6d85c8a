/*
 * Registers POST routes through which another process steers the fake world: choosing who signs in
 * next, scripting answers, clearing the scripts and reading back received requests. Each handler
 * parses its body afresh and keeps nothing of its own, so all state lives in the FakeWorld and
 * FakeSignIn captured by reference. A malformed body gets a 400 with an "error" text and changes
 * nothing. Scripts stay in force across calls until they run out or are cleared.
 */
#include "kit/fake_control.hpp"

#include "core/encoding.hpp"
#include "core/json_record.hpp"
#include "kit/fake_players.hpp"

namespace orvelle::testkit {
namespace {

FakeResponse refused(std::string why) { return FakeResponse::json(Json{{"error", std::move(why)}}, 400); }

// An absent field and an explicit null both give nullopt, so the caller's default applies. A value
// of the wrong type throws Json::exception instead, which the script route turns into a 400.
template <typename T>
std::optional<T> member(const Json& doc, const char* name) {
  if (!doc.contains(name) || doc.at(name).is_null()) return std::nullopt;
  return doc.at(name).get<T>();
}

}  // namespace

void add_control_routes(FakeWorld& world, FakeSignIn& sign_in) {
  const std::string prefix = kFakeControlPrefix;
  world.route("POST", prefix + "/next-player", [&sign_in](const FakeRequest& request) {
    auto doc = parse_json_strict(request.body);
    // The non-const operator[] adds a null for a missing key, so is_string() covers both a missing
    // "player" and one of the wrong type.
    if (!doc || !doc->is_object() || !(*doc)["player"].is_string()) return refused("want {\"player\": role, uuid or name}");
    auto player = find_demo_player((*doc)["player"].get<std::string>());
    if (!player) return refused("no such demo player");
    sign_in.set_player(player->sign_in);
    return FakeResponse::json(Json{{"uuid", player->uuid}, {"username", player->sign_in.name}});
  });
  world.route("POST", prefix + "/script", [&world](const FakeRequest& request) {
    auto doc = parse_json_strict(request.body);
    if (!doc || !doc->is_object() || !(*doc)["path"].is_string()) return refused("want {\"path\", ...}");
    try {
      Scripted scripted;
      scripted.status = member<int>(*doc, "status");
      scripted.body = member<std::string>(*doc, "body").value_or("");
      // Bytes that are no text (a picture) travel in Base64.
      if (auto bytes = member<std::string>(*doc, "bodyBase64")) {
        auto decoded = base64_decode(*bytes);
        if (!decoded) return refused("bodyBase64 is no Base64");
        // When both forms are sent, the decoded bytes replace the text from "body".
        scripted.body = std::move(*decoded);
      }
      scripted.delay = std::chrono::milliseconds(member<long long>(*doc, "delayMs").value_or(0));
      scripted.cut_connection = member<bool>(*doc, "cutConnection").value_or(false);
      scripted.times = member<int>(*doc, "times");
      scripted.content_type = member<std::string>(*doc, "contentType").value_or("application/json");
      // Last step on purpose: an exception or a bad Base64 text above leaves the world's scripts
      // untouched.
      world.script(member<std::string>(*doc, "method").value_or("*"), (*doc)["path"].get<std::string>(), scripted);
    } catch (const Json::exception& e) {
      return refused(e.what());
    }
    return FakeResponse::json(Json::object());
  });
  // The requests received so far, oldest first, bodies in Base64 (pictures travel as bytes).
  world.route("POST", prefix + "/requests", [&world](const FakeRequest&) {
    Json list = Json::array();
    for (const auto& request : world.requests()) {
      // Control calls are left out, or a test's own polling would show up among the launcher's
      // requests.
      if (request.path.starts_with(kFakeControlPrefix)) continue;
      list.push_back({{"method", request.method},
                      {"path", request.path},
                      {"query", request.query},
                      {"contentType", request.header("content-type").value_or("")},
                      {"body", base64_encode(request.body)}});
    }
    return FakeResponse::json(list);
  });
  world.route("POST", prefix + "/clear-scripts", [&world](const FakeRequest&) {
    world.clear_scripts();
    return FakeResponse::json(Json::object());
  });
}

}  // namespace orvelle::testkit

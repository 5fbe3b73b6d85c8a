// What every staff command shares: the session is required first, then one request goes
// through the staff request helper with the session's token.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "core/admin_request.hpp"
#include "core/app_context.hpp"
#include "core/command_table.hpp"

namespace orvelle {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

struct StaffCall {
  std::string method;
  std::string path;
  QueryPairs query = {};
  RequestBody body = RequestBody::none();
};

// Signed out: the session refusal, and nothing is sent.
Result<Json> send_staff_request(AppContext& ctx, StaffCall call);

// The request itself for a session already required (several requests in one command).
Result<Json> send_with_token(AppContext& ctx, const std::string& token, StaffCall call);

// "/admin/modpack/mods/" + the id as one path segment.
std::string path_with_segment(std::string_view prefix, std::string_view segment, std::string_view suffix = {});

// A staff request built from a command's arguments, or the arguments' refusal.
using BuiltCall = std::expected<StaffCall, Json>;

inline BuiltCall staff_get(std::string path) { return StaffCall{.method = "GET", .path = std::move(path)}; }

inline Answer refusal_of(const CommandError& error) { return std::unexpected(command_error_json(error)); }

// A command whose body only builds one request from its arguments.
template <class Build>
CommandSpec staff_command(Build build) {
  return {CommandMode::async, [build](AppContext& ctx, const Json& args) -> Answer {
            auto call = build(args);
            if (!call) return std::unexpected(call.error());
            return answer_of(send_staff_request(ctx, std::move(*call)));
          }};
}

}  // namespace orvelle

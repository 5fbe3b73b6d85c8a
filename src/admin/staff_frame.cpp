/*
 * Joins a StaffCall with the session token and the configuration and hands it to admin_request.
 * Commands with one request let send_staff_request obtain the token; publishing, which sends two,
 * obtains it once and calls send_with_token directly.
 */
#include "admin/staff_frame.hpp"

#include "core/encoding.hpp"

namespace orvelle {

Result<Json> send_staff_request(AppContext& ctx, StaffCall call) {
  auto token = ctx.session.require_session();
  if (!token) return std::unexpected(token.error());
  return send_with_token(ctx, *token, std::move(call));
}

Result<Json> send_with_token(AppContext& ctx, const std::string& token, StaffCall call) {
  return admin_request(AdminRequest{.method = std::move(call.method),
                                    .path = std::move(call.path),
                                    .query = std::move(call.query),
                                    .body = std::move(call.body),
                                    .token = token,
                                    .config = ctx.config});
}

std::string path_with_segment(std::string_view prefix, std::string_view segment, std::string_view suffix) {
  std::string path(prefix);
  // Only the segment is encoded; the slashes in the prefix and suffix must keep separating the
  // path.
  path += percent_encode_segment(segment);
  path += suffix;
  return path;
}

}  // namespace orvelle

/*
 * Passes the links, as one compact JSON text, to the listener if there is one.
 */
#include "shell/deep_link_service.hpp"

#include "core/json.hpp"
#include "core/json_record.hpp"

namespace orvelle::shell {

void DeepLinkService::deliver(const std::vector<std::string>& urls) {
  if (listener_) listener_(write_json_compact(Json(urls)));
}

}  // namespace orvelle::shell

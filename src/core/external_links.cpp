/*
 * Hands web addresses to the platform opener for the "open_external" command, turning a refused
 * address or a failed opening into the error the command answers with.
 */
#include "core/external_links.hpp"

#include "core/app_context.hpp"
#include "platform/opener.hpp"

namespace orvelle {

Status open_external(Opener& opener, const std::string& url) {
  if (!url.starts_with("https://") && !url.starts_with("http://"))
    return std::unexpected(invalid_session_error_owned("lien refusé: " + url));
  if (auto opened = opener.open(url); !opened) return std::unexpected(network_error("ouverture du navigateur: " + opened.error()));
  return {};
}

void register_external_link_commands(CommandTable& table) {
  table["open_external"] = {CommandMode::sync, [](AppContext& ctx, const Json& args) -> Answer {
                              auto url = ArgReader("open_external", args).text("url");
                              if (!url) return std::unexpected(url.error());
                              return answer_of(open_external(*ctx.opener, *url));
                            }};
}

}  // namespace orvelle

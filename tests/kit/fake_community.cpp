#include "kit/fake_community.hpp"

#include <cctype>

namespace orvelle::testkit {
namespace {

FakeResponse echo(const FakeRequest& request) {
  Json headers = Json::object();
  for (const auto& [name, value] : request.headers) {
    std::string key;
    for (char c : name) key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (headers.contains(key)) headers[key] = headers[key].get<std::string>() + ", " + value;
    else headers[key] = value;
  }
  return FakeResponse::json(Json{{"method", request.method},
                                 {"path", request.path},
                                 {"query", request.query},
                                 {"headers", std::move(headers)},
                                 {"body", request.body}});
}

}  // namespace

void add_community_routes(FakeWorld& world) { world.route("*", "/echo", echo); }

}  // namespace orvelle::testkit

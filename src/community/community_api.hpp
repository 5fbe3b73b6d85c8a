// The community API request helper of the reading commands: a plain client per request,
// one JSON answer, and every failure the one network error (the cause on stderr only).
#pragma once
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/auth_config.hpp"
#include "core/command_error.hpp"
#include "core/json.hpp"
#include "core/json_record.hpp"

namespace orvelle {

// What one answer may hold: its bytes, and its JSON values of every kind. Each kind of answer
// has its own, far above the largest ordinary one and low enough that no answer costs the
// launcher more than a few tens of MB to read.
struct AnswerBound {
  std::size_t bytes;
  std::size_t values;
};
// Winners, pictures of the sign-in screen, season settings: a few records (under 1 KiB).
inline constexpr AnswerBound kSmallAnswer{std::size_t{64} << 10, 4096};
// A player's profile with its seasons (about 1 KiB).
inline constexpr AnswerBound kProfileAnswer{std::size_t{256} << 10, 16384};
// The news feed (2 KiB for eight items).
inline constexpr AnswerBound kFeedAnswer{std::size_t{1} << 20, 65536};
// The article listings (under 1 KiB each).
inline constexpr AnswerBound kArticleListAnswer{std::size_t{2} << 20, 131072};
// One article with all its blocks (37 KiB for one with a 5,000-word paragraph).
inline constexpr AnswerBound kArticleAnswer{std::size_t{4} << 20, 262144};

struct ApiRequest {
  std::string method = "GET";
  std::string path;  // begins with "/", any fixed query written in; appended unescaped
  std::optional<std::string> token;
  std::optional<Json> body;
  // A limit on the whole exchange, reading and decoding included, and the detail written
  // when it runs out first.
  std::optional<std::chrono::milliseconds> deadline;
  std::string slow_detail;
  AnswerBound bound = kSmallAnswer;
};

// The API base with every trailing "/" removed.
std::string api_base(const AuthConfig& config);

// A body as every typed answer is read: one JSON document, nothing after it, no key twice,
// fewer than 128 levels of nesting, no more values than the bound allows.
std::expected<Json, std::string> parse_api_answer(std::string_view body, const AnswerBound& bound = kArticleAnswer);
// A body as a generic answer is read: the same, except that the last of a repeated key wins
// (no record declares its members, so none can be refused twice).
std::expected<Json, std::string> parse_generic_api_answer(std::string_view body,
                                                          const AnswerBound& bound = kArticleAnswer);

// The answer's generic JSON value, read by parse_generic_api_answer.
Result<Json> api_request(const AuthConfig& config, const ApiRequest& request);
// The answer's JSON value read by parse_api_answer, for decoding into a record.
Result<Json> api_request_record(const AuthConfig& config, const ApiRequest& request);

// The answer decoded into a record; a refused record is the network error too.
template <class T>
Result<T> api_request_as(const AuthConfig& config, const ApiRequest& request,
                         const std::function<Decoded<T>(const Json&)>& decode) {
  auto answer = api_request_record(config, request);
  if (!answer) return std::unexpected(answer.error());
  auto record = decode(*answer);
  if (!record) return std::unexpected(network_error("réponse API Orvelle inattendue: " + record.error()));
  return std::move(*record);
}

// Every "image" or "src" member, at any depth, whose text begins with "/content/images/"
// becomes `base` followed by that text.
void rewrite_content_image_paths(Json& value, std::string_view base);

// Not empty; ASCII letters, digits and "-" only. A refusal is the invalid-session error
// naming the slug on stderr.
Result<std::string> validate_article_slug(const std::string& slug);

// A copy written back as the service's articles are: every object's members in ascending
// byte order of their names.
Json sorted_members(const Json& value);

// Readers of optional nested records (absent or null: none).
template <class T>
Decoded<std::optional<T>> optional_record(const Json& object, std::string_view key,
                                          Decoded<T> (*decode)(const Json&)) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<T>{};
  auto record = decode(*it);
  if (!record) return std::unexpected(record.error() + " in `" + std::string(key) + "`");
  return std::optional<T>(std::move(*record));
}

template <class T>
Decoded<std::vector<T>> record_list(const Json& object, std::string_view key, Decoded<T> (*decode)(const Json&)) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected("missing field `" + std::string(key) + "`");
  if (!it->is_array()) return std::unexpected("invalid type for field `" + std::string(key) + "`: expected a list");
  std::vector<T> list;
  list.reserve(it->size());
  for (const auto& element : *it) {
    auto record = decode(element);
    if (!record) return std::unexpected(record.error() + " in `" + std::string(key) + "`[" + std::to_string(list.size()) + "]");
    list.push_back(std::move(*record));
  }
  return list;
}

// The object itself, or the refusal of another type.
Decoded<const Json*> record_object(const Json& value, std::string_view record);

// Reads the members of one record in declaration order and keeps the first refusal, so a
// decoder reads as the record's table: `Item{r.required<std::string>("id"), ...}` then
// `r.finish(item)`. Braced initialisers run left to right.
class RecordReader {
 public:
  RecordReader(const Json& value, std::string_view record) {
    auto object = record_object(value, record);
    if (object) object_ = *object;
    else error_ = object.error();
  }

  template <class T>
  T required(std::string_view key) {
    if (failed()) return T{};
    return take(orvelle::required<T>(*object_, key), T{});
  }
  template <class T>
  std::optional<T> optional(std::string_view key) {
    if (failed()) return std::nullopt;
    return take(orvelle::optional<T>(*object_, key), std::optional<T>{});
  }
  template <class T>
  T defaulted(std::string_view key, T fallback) {
    if (failed()) return fallback;
    return take(orvelle::defaulted<T>(*object_, key, fallback), fallback);
  }
  template <class T>
  std::optional<T> record(std::string_view key, Decoded<T> (*decode)(const Json&)) {
    if (failed()) return std::nullopt;
    return take(optional_record(*object_, key, decode), std::optional<T>{});
  }
  template <class T>
  std::vector<T> list(std::string_view key, Decoded<T> (*decode)(const Json&)) {
    if (failed()) return {};
    return take(record_list(*object_, key, decode), std::vector<T>{});
  }
  template <class T>
  T required_record(std::string_view key, Decoded<T> (*decode)(const Json&)) {
    if (failed()) return T{};
    if (!object_->contains(key)) return take(Decoded<T>(std::unexpected("missing field `" + std::string(key) + "`")), T{});
    return defaulted_record(key, decode, T{});
  }
  // A nested record that may be missing (the fallback) but not null.
  template <class T>
  T defaulted_record(std::string_view key, Decoded<T> (*decode)(const Json&), T fallback) {
    if (failed()) return fallback;
    auto it = object_->find(key);
    if (it == object_->end()) return fallback;
    auto record = decode(*it);
    if (!record) return take(Decoded<T>(std::unexpected(record.error() + " in `" + std::string(key) + "`")), fallback);
    return std::move(*record);
  }

  template <class T>
  Decoded<T> finish(T record) {
    if (failed()) return std::unexpected(error_);
    return record;
  }
  bool failed() const { return !error_.empty(); }

 private:
  template <class T>
  T take(Decoded<T> value, T fallback) {
    if (failed()) return fallback;
    if (!value) {
      error_ = value.error();
      return fallback;
    }
    return std::move(*value);
  }

  const Json* object_ = nullptr;
  std::string error_;
};

// An answer object whose one wanted member is a list of records.
template <class T>
Decoded<std::vector<T>> list_answer(const Json& value, std::string_view record, std::string_view key,
                                    Decoded<T> (*decode)(const Json&)) {
  auto object = record_object(value, record);
  if (!object) return std::unexpected(object.error());
  return record_list(value, key, decode);
}

template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace orvelle

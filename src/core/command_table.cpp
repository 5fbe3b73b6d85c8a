/*
 * Reads a command's arguments out of a JSON value and turns each problem into a refusal, itself a
 * JSON string. A required argument passes through find, then member, then json_as, and the first
 * step that fails decides the reason. Optional readers treat a missing key and a null alike, but
 * still refuse a value of the wrong type.
 */
#include "core/command_table.hpp"

#include "core/json_record.hpp"

namespace orvelle {

const Json* ArgReader::find(std::string_view key) const {
  // Arguments that are not an object hold no keys, so required readers report a missing key and
  // optional ones answer empty.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

Json ArgReader::refusal(std::string_view key, std::string_view reason) const {
  // Key "uuid", command "show" and reason "bad" give: invalid args `uuid` for command `show`: bad.
  return Json("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason));
}

// The pointer leads into args_ and copies nothing, so it must not outlive that value. A null that
// is present passes here and is left to the reader's type check.
std::expected<const Json*, Json> ArgReader::member(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr)
    return std::unexpected(refusal(key, "command " + command_ + " missing required key " + std::string(key)));
  return v;
}

namespace {
template <class T>
std::expected<T, Json> take(const ArgReader& r, std::string_view key) {
  auto m = r.member(key);
  if (!m) return std::unexpected(m.error());
  auto v = json_as<T>(**m);
  if (!v) return std::unexpected(r.refusal(key, v.error()));
  return *v;
}

template <class T>
std::expected<std::optional<T>, Json> take_optional(const ArgReader& r, std::string_view key) {
  auto m = r.member(key);
  // member fails only for a missing key, so its refusal can be dropped here without hiding another
  // error.
  if (!m || (*m)->is_null()) return std::optional<T>{};
  auto v = json_as<T>(**m);
  if (!v) return std::unexpected(r.refusal(key, v.error()));
  return std::optional<T>(*v);
}

// The error is a bare reason because the key is not known here; the callers wrap it with refusal.
// The first bad item ends the reading and no partial list comes back.
std::expected<std::vector<std::string>, std::string> string_list(const Json& v) {
  if (!v.is_array()) return std::unexpected(json_detail::type_mismatch("a sequence", v));
  std::vector<std::string> out;
  for (const auto& item : v) {
    auto s = json_as<std::string>(item);
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}
}  // namespace

std::expected<std::string, Json> ArgReader::text(std::string_view key) const { return take<std::string>(*this, key); }
std::expected<bool, Json> ArgReader::boolean(std::string_view key) const { return take<bool>(*this, key); }
std::expected<std::uint32_t, Json> ArgReader::u32(std::string_view key) const { return take<std::uint32_t>(*this, key); }
std::expected<Json, Json> ArgReader::json(std::string_view key) const { return take<Json>(*this, key); }

std::expected<std::optional<bool>, Json> ArgReader::optional_boolean(std::string_view key) const {
  return take_optional<bool>(*this, key);
}
std::expected<std::optional<std::string>, Json> ArgReader::optional_text(std::string_view key) const {
  return take_optional<std::string>(*this, key);
}

std::expected<std::vector<std::string>, Json> ArgReader::texts(std::string_view key) const {
  auto m = member(key);
  if (!m) return std::unexpected(m.error());
  // A null is refused here, as it is not an array; optional_texts accepts it.
  auto list = string_list(**m);
  if (!list) return std::unexpected(refusal(key, list.error()));
  return *list;
}

std::expected<std::optional<std::vector<std::string>>, Json> ArgReader::optional_texts(std::string_view key) const {
  const Json* v = find(key);
  // Absent and null give an empty optional, whereas [] gives an optional holding an empty list, so
  // a caller can tell "not given" from "given with nothing in it".
  if (v == nullptr || v->is_null()) return std::optional<std::vector<std::string>>{};
  auto list = string_list(*v);
  if (!list) return std::unexpected(refusal(key, list.error()));
  return std::optional<std::vector<std::string>>(std::move(*list));
}

std::expected<std::vector<std::uint8_t>, Json> ArgReader::bytes(std::string_view key) const {
  auto m = member(key);
  if (!m) return std::unexpected(m.error());
  if (!(*m)->is_array()) return std::unexpected(refusal(key, json_detail::type_mismatch("a sequence", **m)));
  std::vector<std::uint8_t> out;
  // The element count is known, so one allocation serves the whole array.
  out.reserve((*m)->size());
  for (const auto& item : **m) {
    auto b = json_as<std::uint8_t>(item);
    // One bad element refuses the whole argument, under the key's name and without its position.
    if (!b) return std::unexpected(refusal(key, b.error()));
    out.push_back(*b);
  }
  return out;
}

}  // namespace orvelle

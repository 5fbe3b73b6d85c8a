#include "core/json_record.hpp"

#include <set>
#include <vector>

namespace orvelle {
namespace {

// Builds an ordered document while refusing duplicate keys and deep nesting.
class StrictBuilder : public nlohmann::json_sax<Json> {
 public:
  explicit StrictBuilder(JsonParseOptions options) : options_(options) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    Frame& top = stack_.back();
    if (!top.keys.insert(k).second && !options_.last_duplicate_wins)
      return fail("duplicate field `" + k + "`");
    top.pending_key = k;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    if (error_.empty()) error_ = ex.what();
    (void)position;
    return false;
  }

  std::expected<Json, std::string> take() {
    if (!error_.empty()) return std::unexpected(error_);
    if (!done_) return std::unexpected(std::string("EOF while parsing a value"));
    return std::move(root_);
  }

 private:
  struct Frame {
    Json value;
    std::set<std::string> keys;
    std::string pending_key;
  };

  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  bool open(Json container) {
    if (stack_.size() >= options_.max_depth) return fail("recursion limit exceeded");
    stack_.push_back(Frame{std::move(container), {}, {}});
    return true;
  }

  bool close() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    return put(std::move(frame.value));
  }

  bool put(Json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      done_ = true;
      return true;
    }
    Frame& top = stack_.back();
    if (top.value.is_object()) top.value[top.pending_key] = std::move(v);
    else top.value.push_back(std::move(v));
    return true;
  }

  JsonParseOptions options_;
  std::vector<Frame> stack_;
  Json root_;
  bool done_ = false;
  std::string error_;
};

std::string_view type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    case Json::value_t::number_float: return "a floating point number";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    default: return "a value";
  }
}

}  // namespace

namespace json_detail {
std::string type_mismatch(std::string_view wanted, const Json& got) {
  return "invalid type: " + std::string(type_name(got)) + ", expected " + std::string(wanted);
}
}  // namespace json_detail

std::expected<Json, std::string> parse_json_strict(std::string_view text, JsonParseOptions options) {
  // The underlying lexer takes a NUL byte for the end of the input, which would let
  // anything after one through. JSON never holds a raw NUL (inside strings it is escaped).
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return std::unexpected("unexpected NUL byte at offset " + std::to_string(nul));
  StrictBuilder builder(options);
  try {
    Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return builder.take();
}

std::string write_json_compact(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string write_json_pretty(const Json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace orvelle

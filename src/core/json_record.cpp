#include "core/json_record.hpp"

#include <tsl/ordered_map.h>

#include <vector>

namespace orvelle {
namespace {

// An object's members while it is read: in the order given, found by key in constant time.
// nlohmann's ordered object scans every member on each insert, which made reading one object
// of n members cost n² (a hostile 1 MiB fabric.mod.json took half a minute).
template <class J>
using Members = tsl::ordered_map<std::string, J>;

// Builds a document while refusing duplicate keys and deep nesting.
template <class J>
class StrictBuilder : public nlohmann::json_sax<J> {
 public:
  using typename nlohmann::json_sax<J>::number_integer_t;
  using typename nlohmann::json_sax<J>::number_unsigned_t;
  using typename nlohmann::json_sax<J>::number_float_t;
  using typename nlohmann::json_sax<J>::string_t;
  using typename nlohmann::json_sax<J>::binary_t;

  explicit StrictBuilder(const JsonParseOptions& options) : options_(options) {}

  bool null() override { return counted() && put(J(nullptr)); }
  bool boolean(bool v) override { return counted() && put(J(v)); }
  bool number_integer(number_integer_t v) override { return counted() && put(J(v)); }
  bool number_unsigned(number_unsigned_t v) override { return counted() && put(J(v)); }
  bool number_float(number_float_t v, const string_t&) override { return counted() && put(J(v)); }
  bool string(string_t& v) override { return counted() && put(J(std::move(v))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override {
    if (!open(true)) return false;
    stack_.back().is_map = options_.is_map && options_.is_map(path_);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    Frame& top = stack_.back();
    if (!options_.last_duplicate_wins && !top.is_map && top.members.contains(k))
      return fail("duplicate field `" + k + "`");
    top.pending_key = std::move(k);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    if (error_.empty()) error_ = ex.what();
    (void)position;
    return false;
  }

  std::expected<J, std::string> take() {
    if (!error_.empty()) return std::unexpected(error_);
    if (!done_) return std::unexpected(std::string("EOF while parsing a value"));
    return std::move(root_);
  }

 private:
  struct Frame {
    bool is_object = false;
    bool is_map = false;
    J array;             // an array being read
    Members<J> members;  // an object being read
    std::string pending_key;
  };

  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // The path of a value about to be opened inside the current top frame; kept only for is_map.
  void push_path() {
    if (stack_.empty() || !options_.is_map) return;
    const Frame& top = stack_.back();
    path_.push_back(top.is_object ? top.pending_key : std::string("[]"));
  }

  bool counted() {
    if (++values_ > options_.max_values) return fail("more than " + std::to_string(options_.max_values) + " values");
    return true;
  }

  bool open(bool is_object) {
    if (stack_.size() >= options_.max_depth) return fail("recursion limit exceeded");
    if (!counted()) return false;
    push_path();
    Frame& frame = stack_.emplace_back();
    frame.is_object = is_object;
    if (!is_object) frame.array = J::array();
    return true;
  }

  bool close() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (!stack_.empty() && options_.is_map) path_.pop_back();
    return put(frame.is_object ? object_of(std::move(frame.members)) : std::move(frame.array));
  }

  // The read members, in their order, as the document's object. The keys are known to be
  // distinct, so an ordered object takes them at its end without searching.
  static J object_of(Members<J>&& members) {
    J object = J::object();
    auto& target = object.template get_ref<typename J::object_t&>();
    if constexpr (requires { typename J::object_t::Container; }) {
      auto& list = static_cast<typename J::object_t::Container&>(target);
      list.reserve(members.size());
      for (auto it = members.begin(); it != members.end(); ++it) list.emplace_back(it->first, std::move(it.value()));
    } else {
      for (auto it = members.begin(); it != members.end(); ++it) target.emplace(it->first, std::move(it.value()));
    }
    return object;
  }

  bool put(J v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      done_ = true;
      return true;
    }
    Frame& top = stack_.back();
    // A repeated key that is allowed keeps its first place and takes the later value.
    if (top.is_object) top.members.insert_or_assign(std::move(top.pending_key), std::move(v));
    else top.array.push_back(std::move(v));
    return true;
  }

  const JsonParseOptions& options_;
  std::vector<Frame> stack_;
  JsonPath path_;
  J root_;
  std::size_t values_ = 0;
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

namespace {

template <class J>
std::expected<J, std::string> parse_strict(std::string_view text, const JsonParseOptions& options) {
  // The underlying lexer takes a NUL byte for the end of the input, which would let
  // anything after one through. JSON never holds a raw NUL (inside strings it is escaped).
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return std::unexpected("unexpected NUL byte at offset " + std::to_string(nul));
  StrictBuilder<J> builder(options);
  try {
    J::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return builder.take();
}

}  // namespace

std::expected<Json, std::string> parse_json_strict(std::string_view text, JsonParseOptions options) {
  return parse_strict<Json>(text, options);
}

std::expected<nlohmann::json, std::string> parse_json_strict_unordered(std::string_view text, JsonParseOptions options) {
  return parse_strict<nlohmann::json>(text, options);
}

std::string write_json_compact(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string write_json_pretty(const Json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace orvelle

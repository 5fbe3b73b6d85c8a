/*
 * Builds a JSON tree while applying checks the parser does not make by itself. The parser's events
 * reach a builder that keeps one frame per container still open; a finished value goes into the
 * top frame, and a closed container becomes such a value for its parent. A handler returning false
 * stops the parse, and the first error recorded is what the caller gets.
 */
#include "install/document_reader.hpp"

#include <set>

namespace orvelle {
namespace {

constexpr std::size_t kMaxDepth = 128;

class DocumentBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit DocumentBuilder(const IsMap& is_map) : is_map_(is_map) {}

  bool null() override { return put(nlohmann::json(nullptr)); }
  bool boolean(bool v) override { return put(nlohmann::json(v)); }
  bool number_integer(number_integer_t v) override { return put(nlohmann::json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(nlohmann::json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(nlohmann::json(v)); }
  bool string(string_t& v) override { return put(nlohmann::json(std::move(v))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override {
    if (!open(nlohmann::json::object())) return false;
    // Asked only after open() has extended the path, so the path names this object itself: for
    // {"a":[{}]} the calls see an empty path, then "a", "[]".
    stack_.back().is_map = is_map_(path_);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(nlohmann::json::array()); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    Frame& top = stack_.back();
    // Names are recorded only in a record; in a map put() assigns over the earlier value, so the
    // last one stays.
    if (!top.is_map && !top.keys.insert(k).second) return fail("duplicate field `" + k + "`");
    top.pending_key = k;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    return fail(ex.what());
  }

  std::expected<nlohmann::json, std::string> take() {
    // Tested before done_: in "1 2" the root is already complete when the second value raises the
    // error.
    if (!error_.empty()) return std::unexpected(error_);
    if (!done_) return std::unexpected(std::string("EOF while parsing a value"));
    return std::move(root_);
  }

 private:
  struct Frame {
    nlohmann::json value;
    bool is_map = false;
    std::set<std::string> keys;
    std::string pending_key;
  };

  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // The path of a value about to be opened inside the current top frame.
  void push_path() {
    if (stack_.empty()) return;
    const Frame& top = stack_.back();
    path_.push_back(top.value.is_object() ? top.pending_key : std::string("[]"));
  }

  bool open(nlohmann::json container) {
    // Objects and arrays count alike: 128 may be open at once, the next is refused.
    if (stack_.size() >= kMaxDepth) return fail("recursion limit exceeded");
    push_path();
    stack_.push_back(Frame{std::move(container), false, {}, {}});
    return true;
  }

  bool close() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    // The root added no component, so path_ stays one shorter than stack_.
    if (!stack_.empty()) path_.pop_back();
    return put(std::move(frame.value));
  }

  bool put(nlohmann::json v) {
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

  const IsMap& is_map_;
  std::vector<Frame> stack_;
  DocumentPath path_;
  nlohmann::json root_;
  bool done_ = false;
  std::string error_;
};

}  // namespace

std::expected<nlohmann::json, std::string> read_document(std::string_view text, const IsMap& is_map) {
  // The parser takes a NUL for the end of input, so text after it would go unread.
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return std::unexpected("unexpected NUL byte at offset " + std::to_string(nul));
  DocumentBuilder builder(is_map);
  try {
    // The flags refuse anything but whitespace after the value (true) and refuse comments (false).
    // The returned bool is not needed: the builder keeps the error.
    nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return builder.take();
}

}  // namespace orvelle

/*
 * Table-driven check of how ArgReader turns the member "k" of a command's arguments into a typed
 * value or a refusal. Rows for methods with different return types share one table because each
 * method is wrapped in a Read that converts its result to Json. The test's loop builds an
 * ArgReader for command "cmd", runs the row's Read and compares either the value or the complete
 * refusal text.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/command_table.hpp"

using namespace orvelle;

namespace {

// Runs one reader on the member "k" of `args`: the value read as JSON, or the refusal.
using Read = std::function<std::expected<Json, Json>(const ArgReader&)>;

template <class T>
Json as_json(const T& value) {
  return Json(value);
}
// Partial ordering prefers this overload for optionals, so an empty one becomes JSON null. In the
// table a missing key and an explicit null therefore look the same for the optional readers.
template <class T>
Json as_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// With the member pointer as a template argument the lambda captures nothing, and `auto` takes
// whichever expected type the method returns. An error passes through unchanged.
template <auto Member>
Read reader() {
  return [](const ArgReader& r) -> std::expected<Json, Json> {
    auto v = (r.*Member)("k");
    if (!v) return std::unexpected(v.error());
    return as_json(*v);
  };
}

std::string refusal(const std::string& reason) { return "invalid args `k` for command `cmd`: " + reason; }
// Wrapped like the other refusals, so the key and the command each appear twice in the final text.
const std::string kMissing = refusal("command cmd missing required key k");

}  // namespace

TEST(CommandArguments, EachTypeAcceptsItsJsonAndRefusesTheRest) {
  struct Case {
    const char* name;
    Read read;
    Json args;
    // Each row sets one of the two. `{}` means not set, while Json(nullptr) is a set value that
    // holds null; the loop picks its branch on this one and dereferences `refused` otherwise.
    std::optional<Json> value;    // accepted with this value
    std::optional<std::string> refused;  // or refused with this text
  } cases[] = {
      {"u32 largest", reader<&ArgReader::u32>(), {{"k", 4294967295u}}, Json(4294967295u), {}},
      {"u32 zero", reader<&ArgReader::u32>(), {{"k", 0}}, Json(0), {}},
      {"u32 negative", reader<&ArgReader::u32>(), {{"k", -1}}, {}, refusal("invalid value: integer -1 out of range")},
      {"u32 fraction", reader<&ArgReader::u32>(), {{"k", 1.5}}, {},
       refusal("invalid type: a floating point number, expected an integer")},
      {"u32 too large", reader<&ArgReader::u32>(), {{"k", 4294967296u}}, {},
       refusal("invalid value: integer 4294967296 out of range")},
      {"u32 missing", reader<&ArgReader::u32>(), Json::object(), {}, kMissing},
      {"bytes full range", reader<&ArgReader::bytes>(), {{"k", {0, 255}}}, Json({0, 255}), {}},
      {"bytes above 255", reader<&ArgReader::bytes>(), {{"k", {256}}}, {}, refusal("invalid value: integer 256 out of range")},
      {"bytes as text", reader<&ArgReader::bytes>(), {{"k", "abc"}}, {}, refusal("invalid type: a string, expected a sequence")},
      {"optional boolean missing", reader<&ArgReader::optional_boolean>(), Json::object(), Json(nullptr), {}},
      {"optional boolean null", reader<&ArgReader::optional_boolean>(), {{"k", nullptr}}, Json(nullptr), {}},
      {"optional boolean false", reader<&ArgReader::optional_boolean>(), {{"k", false}}, Json(false), {}},
      {"optional boolean text", reader<&ArgReader::optional_boolean>(), {{"k", "true"}}, {},
       refusal("invalid type: a string, expected a boolean")},
      {"optional text null", reader<&ArgReader::optional_text>(), {{"k", nullptr}}, Json(nullptr), {}},
      {"texts", reader<&ArgReader::texts>(), {{"k", {"a", "b"}}}, Json({"a", "b"}), {}},
      {"texts with a number", reader<&ArgReader::texts>(), {{"k", {"a", 1}}}, {},
       refusal("invalid type: an integer, expected a string")},
      {"texts null", reader<&ArgReader::texts>(), {{"k", nullptr}}, {}, refusal("invalid type: null, expected a sequence")},
      {"optional texts missing", reader<&ArgReader::optional_texts>(), Json::object(), Json(nullptr), {}},
      {"json null is a value", reader<&ArgReader::json>(), {{"k", nullptr}}, Json(nullptr), {}},
      {"json missing", reader<&ArgReader::json>(), Json::object(), {}, kMissing},
      {"payload not an object", reader<&ArgReader::text>(), Json::array({"k"}), {}, kMissing},
  };
  for (const auto& c : cases) {
    ArgReader r("cmd", c.args);
    auto got = c.read(r);
    if (c.value) {
      // Has to be an ASSERT: the next line dereferences `got`. The streamed error() is evaluated
      // only when the check fails.
      ASSERT_TRUE(got) << c.name << ": " << got.error().dump();
      EXPECT_EQ(*got, *c.value) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), Json(*c.refused)) << c.name;
    }
  }
}

#include "core/json_record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace orvelle;

TEST(JsonRecord, ParsesOneDocumentWithSurroundingWhiteSpace) {
  struct Case {
    const char* name;
    std::string text;
    Json expected;
  } cases[] = {
      {"object", R"({"a":1,"b":[true,null]})", Json{{"a", 1}, {"b", {true, nullptr}}}},
      {"blanks around", " \t\r\n{\"a\":1}\n\n ", Json{{"a", 1}}},
      {"scalar", "42", Json(42)},
      {"string", "\"\xC3\xA9t\xC3\xA9\"", Json("\xC3\xA9t\xC3\xA9")},
      {"same key in sibling objects", R"([{"a":1},{"a":2}])", Json::parse(R"([{"a":1},{"a":2}])")},
      {"same key at two depths", R"({"a":{"a":1}})", Json{{"a", {{"a", 1}}}}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json_strict(c.text);
    ASSERT_TRUE(parsed) << c.name << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.name;
  }
}

TEST(JsonRecord, KeepsMemberOrder) {
  auto parsed = parse_json_strict(R"({"z":1,"a":2,"m":3})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(write_json_compact(*parsed), R"({"z":1,"a":2,"m":3})");
}

TEST(JsonRecord, RefusesWhatIsNotExactlyOneDocument) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"only blanks", " \n\t "},
      {"trailing text", R"({"a":1}x)"},
      {"second document", R"({"a":1} {"b":2})"},
      {"trailing comma", R"({"a":1,})"},
      {"truncated", R"({"a":)"},
      {"unclosed array", "[1,2"},
      {"comment", "{} // note"},
      {"single quotes", "{'a':1}"},
      {"number beyond a double", "1e400"},
      {"invalid UTF-8 in a string", "\"\xFF\""},
      {"NUL after the document", std::string("{}\0", 3)},
      {"second document behind a NUL", std::string("{\"a\":1}\0{\"b\":2}", 15)},
      {"NUL inside a string", std::string("\"a\0b\"", 5)},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_json_strict(c.text)) << c.name;
}

TEST(JsonRecord, RefusesDuplicateKeysAtAnyDepth) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"top level", R"({"a":1,"a":2})"},
      {"same value twice", R"({"a":1,"a":1})"},
      {"nested object", R"({"x":{"a":1,"b":2,"a":3}})"},
      {"object in an array", R"([1,{"a":null,"a":null}])"},
      {"spelled with an escape", R"({"a":1,"\u0061":2})"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json_strict(c.text);
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_NE(parsed.error().find("duplicate field `a`"), std::string::npos) << c.name << ": " << parsed.error();
  }
}

TEST(JsonRecord, LenientModeKeepsTheLastDuplicate) {
  struct Case {
    const char* name;
    std::string text;
    Json expected;
  } cases[] = {
      {"top level", R"({"a":1,"b":0,"a":2})", Json{{"a", 2}, {"b", 0}}},
      {"nested", R"({"x":{"a":"first","a":"last"}})", Json{{"x", {{"a", "last"}}}}},
      {"object replaced by a scalar", R"({"a":{"deep":1},"a":3})", Json{{"a", 3}}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json_strict(c.text, {.last_duplicate_wins = true});
    ASSERT_TRUE(parsed) << c.name << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.name;
  }
}

TEST(JsonRecord, AnObjectOfManyMembersKeepsItsOrderAndFindsARepeatAnywhere) {
  // The size of a hostile fabric.mod.json or Modrinth answer: every member in the order given,
  // and a repeat of the very first key found after all the others.
  const std::size_t n = 20'000;
  std::string text = "{";
  for (std::size_t i = 0; i < n; ++i) text += "\"k" + std::to_string((i * 7919) % n) + "\":" + std::to_string(i) + ",";
  std::string whole = text;
  whole.back() = '}';
  auto parsed = parse_json_strict(whole);
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->size(), n);
  std::size_t i = 0;
  for (const auto& [key, value] : parsed->items()) {
    ASSERT_EQ(key, "k" + std::to_string((i * 7919) % n));
    ASSERT_EQ(value, i);
    ++i;
  }

  std::string repeated = text + "\"k0\":true}";
  auto refused = parse_json_strict(repeated);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("duplicate field `k0`"), std::string::npos) << refused.error();
  auto lenient = parse_json_strict(repeated, {.last_duplicate_wins = true});
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->size(), n);
  EXPECT_EQ(lenient->begin().key(), "k0");
  EXPECT_EQ(lenient->begin().value(), true);
}

TEST(JsonRecord, NestingLimitFailsCleanly) {
  auto nested = [](std::size_t depth, char open, char close, const char* inner) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open == '{' ? std::string("{\"k\":") : std::string(1, open);
    text += inner;
    text += std::string(depth, close);
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    JsonParseOptions options;
    bool ok;
  } cases[] = {
      {"arrays at the default limit", nested(128, '[', ']', "1"), {}, true},
      {"arrays one past the default limit", nested(129, '[', ']', "1"), {}, false},
      {"objects one past the default limit", nested(129, '{', '}', "1"), {}, false},
      {"10,000 unclosed brackets", std::string(10'000, '['), {}, false},
      {"10,000 closed brackets", nested(10'000, '[', ']', ""), {}, false},
      {"100,000 objects, lenient", nested(100'000, '{', '}', "1"), {.last_duplicate_wins = true}, false},
      {"a chosen limit of 2 allows 2", "[[1]]", {.max_depth = 2}, true},
      {"a chosen limit of 2 refuses 3", "[[[1]]]", {.max_depth = 2}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_json_strict(c.text, c.options).has_value(), c.ok) << c.name;
}

TEST(JsonRecord, MapsChosenByPathKeepTheLaterOfTwoKeys) {
  // Maps: the "files" member of the top object and every object inside a "rules" list.
  auto is_map = [](const JsonPath& path) {
    return (path.size() == 1 && path[0] == "files") || (path.size() == 2 && path[0] == "rules" && path[1] == "[]");
  };
  struct Case {
    const char* name;
    const char* text;
    const char* error;  // empty when read
  } cases[] = {
      {"key twice in a map", R"({"files":{"a":1,"a":2}})", ""},
      {"key twice in a map's list element", R"({"rules":[{"a":1},{"b":1,"b":2}]})", ""},
      {"key twice in a record inside a map", R"({"files":{"a":{"x":1,"x":2}}})", "duplicate field `x`"},
      {"key twice at the top", R"({"files":{},"files":{}})", "duplicate field `files`"},
      {"a record where a map's name is not at the path", R"({"other":{"files":{"a":1,"a":2}}})", "duplicate field `a`"},
  };
  for (const auto& c : cases) {
    auto ordered = parse_json_strict(c.text, {.is_map = is_map});
    auto unordered = parse_json_strict_unordered(c.text, {.is_map = is_map});
    EXPECT_EQ(ordered ? std::string() : ordered.error(), c.error) << c.name;
    EXPECT_EQ(unordered ? std::string() : unordered.error(), c.error) << c.name;
  }
  auto kept = parse_json_strict_unordered(R"({"files":{"a":1,"a":2}})", {.is_map = is_map});
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)["files"]["a"], 2);
}

TEST(JsonRecord, MemberKindsTreatAbsentNullAndWrongTypes) {
  const Json object = Json::parse(R"({"text":"v","none":null,"number":7})");
  struct Case {
    const char* key;
    // required<string>, optional<string>, defaulted<string>("d"): value or error marker.
    std::string required, optional, defaulted;
  } cases[] = {
      {"text", "v", "v", "v"},
      {"absent", "error: missing field `absent`", "none", "d"},
      {"none", "error: invalid type: null, expected a string for field `none`", "none",
       "error: invalid type: null, expected a string for field `none`"},
      {"number", "error: invalid type: an integer, expected a string for field `number`",
       "error: invalid type: an integer, expected a string for field `number`",
       "error: invalid type: an integer, expected a string for field `number`"},
  };
  auto show = [](const auto& result) -> std::string {
    if (!result) return "error: " + result.error();
    if constexpr (std::is_same_v<std::decay_t<decltype(*result)>, std::optional<std::string>>)
      return result->value_or("none");
    else
      return *result;
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(required<std::string>(object, c.key)), c.required) << c.key;
    EXPECT_EQ(show(optional<std::string>(object, c.key)), c.optional) << c.key;
    EXPECT_EQ(show(defaulted<std::string>(object, c.key, "d")), c.defaulted) << c.key;
  }
}

TEST(JsonRecord, IntegersMustBeExactAndInRange) {
  // Each row: the JSON text and whether it reads as each integer type.
  struct Case {
    const char* text;
    bool as_u32, as_u64, as_i32, as_i64, as_u8;
  } cases[] = {
      {"0", true, true, true, true, true},
      {"255", true, true, true, true, true},
      {"256", true, true, true, true, false},
      {"-1", false, false, true, true, false},
      {"1.0", false, false, false, false, false},
      {"1e3", false, false, false, false, false},
      {"-0.0", false, false, false, false, false},
      {"4294967295", true, true, false, true, false},
      {"4294967296", false, true, false, true, false},
      {"2147483648", true, true, false, true, false},
      {"-2147483648", false, false, true, true, false},
      {"-2147483649", false, false, false, true, false},
      {"9223372036854775807", false, true, false, true, false},
      {"9223372036854775808", false, true, false, false, false},
      {"-9223372036854775808", false, false, false, true, false},
      {"-9223372036854775809", false, false, false, false, false},
      {"18446744073709551615", false, true, false, false, false},
      {"18446744073709551616", false, false, false, false, false},
      {"\"1\"", false, false, false, false, false},
      {"true", false, false, false, false, false},
      {"null", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    auto v = parse_json_strict(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(json_as<std::uint32_t>(*v).has_value(), c.as_u32) << c.text << " as u32";
    EXPECT_EQ(json_as<std::uint64_t>(*v).has_value(), c.as_u64) << c.text << " as u64";
    EXPECT_EQ(json_as<std::int32_t>(*v).has_value(), c.as_i32) << c.text << " as i32";
    EXPECT_EQ(json_as<std::int64_t>(*v).has_value(), c.as_i64) << c.text << " as i64";
    EXPECT_EQ(json_as<std::uint8_t>(*v).has_value(), c.as_u8) << c.text << " as u8";
  }
  EXPECT_EQ(json_as<std::uint64_t>(*parse_json_strict("18446744073709551615")), UINT64_MAX);
  EXPECT_EQ(json_as<std::int64_t>(*parse_json_strict("-9223372036854775808")), INT64_MIN);
  EXPECT_EQ(json_as<double>(*parse_json_strict("3")), 3.0);
  EXPECT_EQ(json_as<double>(*parse_json_strict("-2.5")), -2.5);
  EXPECT_EQ(json_as<std::uint32_t>(*parse_json_strict("-1")).error(), "invalid value: integer -1 out of range");
  EXPECT_EQ(json_as<std::uint32_t>(*parse_json_strict("1.0")).error(),
            "invalid type: a floating point number, expected an integer");
}

TEST(JsonRecord, PrettyWriterBytes) {
  struct Case {
    const char* name;
    Json value;
    std::string expected;
  } cases[] = {
      {"record in member order", Json{{"ramMaxMb", 4096}, {"javaPath", nullptr}, {"fullscreen", false}},
       "{\n  \"ramMaxMb\": 4096,\n  \"javaPath\": null,\n  \"fullscreen\": false\n}"},
      {"nested", Json{{"a", {1, Json{{"b", "c"}}}}},
       "{\n  \"a\": [\n    1,\n    {\n      \"b\": \"c\"\n    }\n  ]\n}"},
      {"empty containers", Json{{"o", Json::object()}, {"l", Json::array()}}, "{\n  \"o\": {},\n  \"l\": []\n}"},
      {"non-ASCII kept as UTF-8", Json{{"nom", "\xC3\xA9l\xC3\xA8ve \xE2\x80\xA2 \xF0\x9F\x8E\xAE"}},
       "{\n  \"nom\": \"\xC3\xA9l\xC3\xA8ve \xE2\x80\xA2 \xF0\x9F\x8E\xAE\"\n}"},
      {"escapes", Json{{"s", "q\"b\\n\n\x01/"}}, "{\n  \"s\": \"q\\\"b\\\\n\\n\\u0001/\"\n}"},
      {"invalid UTF-8 replaced", Json{{"s", "a\xFF" "b"}}, "{\n  \"s\": \"a\xEF\xBF\xBD" "b\"\n}"},
      {"scalar", Json(5), "5"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_json_pretty(c.value), c.expected) << c.name;
}

TEST(JsonRecord, CompactWriterReplacesInvalidUtf8InKeysAndValues) {
  Json value = Json::object();
  value["k\xC0"] = "\xED\xA0\x80";
  EXPECT_EQ(write_json_compact(value), "{\"k\xEF\xBF\xBD\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"}");
}

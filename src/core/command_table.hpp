// The table of commands the page can call: each name with its mode and its body. The
// body reads its arguments with ArgReader and answers JSON or a rejection.
#pragma once
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_error.hpp"
#include "core/json.hpp"

namespace orvelle {

struct AppContext;

// A rejection is a JSON value: a string for the dispatcher's own refusals, the
// {"kind", "message"} object for a CommandError.
using Answer = std::expected<Json, Json>;

enum class CommandMode { sync, async };

struct CommandSpec {
  CommandMode mode;
  std::function<Answer(AppContext&, const Json& args)> body;
};

using CommandTable = std::map<std::string, CommandSpec, std::less<>>;

// Turns a body's result into an answer.
inline Answer answer_of(const Status& result) {
  if (!result) return std::unexpected(command_error_json(result.error()));
  return Json(nullptr);
}
template <class T>
Answer answer_of(const Result<T>& result) {
  if (!result) return std::unexpected(command_error_json(result.error()));
  return Json(*result);
}
inline Answer answer_of(const Result<Json>& result) {
  if (!result) return std::unexpected(command_error_json(result.error()));
  return *result;
}

// Reads a command's declared arguments out of the call's object with the refusal texts
// of the shell: "invalid args `{key}` for command `{command}`: {reason}".
class ArgReader {
 public:
  ArgReader(std::string_view command, const Json& args) : command_(command), args_(args) {}

  using Refusal = std::unexpected<Json>;

  std::expected<std::string, Json> text(std::string_view key) const;
  std::expected<bool, Json> boolean(std::string_view key) const;
  std::expected<std::optional<bool>, Json> optional_boolean(std::string_view key) const;
  std::expected<std::optional<std::string>, Json> optional_text(std::string_view key) const;
  std::expected<std::uint32_t, Json> u32(std::string_view key) const;
  std::expected<Json, Json> json(std::string_view key) const;
  std::expected<std::vector<std::string>, Json> texts(std::string_view key) const;
  std::expected<std::optional<std::vector<std::string>>, Json> optional_texts(std::string_view key) const;
  std::expected<std::vector<std::uint8_t>, Json> bytes(std::string_view key) const;

  // The member itself, or the missing-key refusal; used by record-typed arguments.
  std::expected<const Json*, Json> member(std::string_view key) const;
  Json refusal(std::string_view key, std::string_view reason) const;

 private:
  const Json* find(std::string_view key) const;
  std::string command_;
  const Json& args_;
};

}  // namespace orvelle

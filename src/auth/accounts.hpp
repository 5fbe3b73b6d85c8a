// The account store: accounts/index.json lists the accounts (uuid and name) and the
// active one; each account's Microsoft refresh token lives in the secret store, never in
// a file.
#pragma once
#include <optional>
#include <string>
#include <expected>
#include <string_view>
#include <vector>

#include "core/command_error.hpp"
#include "core/command_table.hpp"
#include "core/json.hpp"

namespace orvelle {

struct AppContext;

struct AccountSummary {
  std::string uuid;
  std::string username;
  bool operator==(const AccountSummary&) const = default;
};
Json account_summary_json(const AccountSummary& account);

struct AccountIndex {
  std::optional<std::string> active;
  std::vector<AccountSummary> accounts;
  bool operator==(const AccountIndex&) const = default;
};

struct ActiveAccount {
  std::string uuid;
  std::string refresh_token;
};

inline constexpr std::string_view kAccountsFolder = "accounts";
inline constexpr std::string_view kIndexFile = "index.json";
// Every secret-store item of the launcher has this service; accounts are named by uuid.
inline constexpr std::string_view kSecretService = "com.orvelle.vivero";

// A uuid is used in file names and secret-store items only when it has this shape:
// 1 to 36 hexadecimal digits and hyphens.
bool is_account_uuid(std::string_view uuid);

// index.json as written: two-space indentation, no final line feed.
std::string account_index_text(const AccountIndex& index);
// The text of index.json: one strict JSON object with "accounts" and an optional "active".
std::expected<AccountIndex, std::string> parse_account_index(std::string_view text);
// Any failure (no folder, no file, invalid JSON, a missing key) reads as the empty index.
AccountIndex load_account_index(AppContext& ctx);
// Replaces index.json through a ".tmp" sibling; the error is the step's text.
std::expected<void, std::string> save_account_index(AppContext& ctx, const AccountIndex& index);

// Stores the refresh token, adds or renames the entry and makes it active.
Status save_account(AppContext& ctx, const std::string& uuid, const std::string& username,
                    const std::string& refresh_token);
// The stored refresh token of that uuid; a token file of an earlier version is moved into
// the secret store on the way. Never fails.
std::optional<std::string> read_account_record(AppContext& ctx, const std::string& uuid);
std::optional<ActiveAccount> load_active_account(AppContext& ctx);
void remove_stored_account(AppContext& ctx, const std::string& uuid);
// Removes the active account; the first remaining one becomes active.
void forget_active_account(AppContext& ctx);

void register_account_commands(CommandTable& table);

}  // namespace orvelle

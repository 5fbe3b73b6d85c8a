/*
 * Keeps the list of signed-in accounts in a JSON index and their refresh tokens in the secret
 * store, with the uuid linking the two. Each change loads the whole index, edits that copy and
 * replaces the file, so a copy held across another function's save is out of date. Reading is
 * lenient and yields an empty index or no token, whereas saving an account reports the step that
 * failed. Token files are only read as a fallback and deleted once the store holds the token. The
 * commands at the end expose listing, removal and logout to the command table.
 */
#include "auth/accounts.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "core/app_context.hpp"
#include "core/json_record.hpp"
#include "core/session.hpp"
#include "core/text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_read.hpp"
#include "platform/secret_store.hpp"

namespace orvelle {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDataDirMissingDetail = "dossier de données introuvable: ";
constexpr std::string_view kFolderFailedDetail = "création du dossier de comptes: ";
constexpr std::string_view kIndexWriteDetail = "écriture de l'index: ";
// Also starts the message when the folder cannot be made or no secret store exists, since
// save_account needs both to keep a session.
constexpr std::string_view kSessionWriteDetail = "écriture de la session: ";
constexpr std::string_view kBadUuidDetail = "uuid de compte invalide";
constexpr std::string_view kNoSecretStore = "aucun trousseau disponible";
constexpr mode_t kPrivateFolderMode = 0700;

std::expected<fs::path, std::string> accounts_folder(AppContext& ctx) {
  if (!ctx.folders.data_dir) return std::unexpected(std::string(kDataDirMissingDetail) + ctx.folders.data_dir.error());
  return *ctx.folders.data_dir / kAccountsFolder;
}

// Creates the folder and its missing parents owner-only; an existing accounts folder is
// brought back to owner-only as well, since it may still hold token files of earlier versions.
std::error_code make_private_folder(const fs::path& folder) {
  fs::path partial;
  for (const auto& part : folder) {
    partial /= part;
    // EEXIST is expected for the parents already there, whose modes stay as they are. It also
    // covers a plain file of that name, which the stat below turns into an error for the last
    // part.
    if (::mkdir(partial.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) return {errno, std::system_category()};
  }
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0) return {errno, std::system_category()};
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  // The mask includes the setuid, setgid and sticky bits, so a folder at 02700 is also reset to
  // 0700. The chmod is skipped when the mode already matches.
  if ((st.st_mode & 07777) != kPrivateFolderMode && ::chmod(folder.c_str(), kPrivateFolderMode) != 0)
    return {errno, std::system_category()};
  return {};
}

// The uuid becomes part of a file name, so callers check it with is_account_uuid first.
fs::path token_file(const fs::path& folder, const std::string& uuid) { return folder / (uuid + ".token"); }
fs::path token_tmp_file(const fs::path& folder, const std::string& uuid) { return folder / (uuid + ".tmp"); }

void delete_token_files(const fs::path& folder, const std::string& uuid) {
  // Deletion is best effort: a file that is absent or cannot be removed does not stop the caller.
  std::error_code ignored;
  fs::remove(token_file(folder, uuid), ignored);
  fs::remove(token_tmp_file(folder, uuid), ignored);
}

std::optional<std::string> read_trimmed_file(const fs::path& path) {
  auto text = read_whole_file(path);
  if (!text) return std::nullopt;
  std::string_view trimmed = trim_unicode(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// One malformed entry rejects the whole index; no partial list is returned. The shape of a uuid is
// not checked here, so the functions that build file names or secret-store items from it check it
// themselves.
std::expected<AccountIndex, std::string> index_from_json(const Json& doc) {
  if (!doc.is_object()) return std::unexpected(json_detail::type_mismatch("an object", doc));
  AccountIndex index;
  auto active = optional<std::string>(doc, "active");
  if (!active) return std::unexpected(active.error());
  index.active = std::move(*active);
  auto list = required<Json>(doc, "accounts");
  if (!list) return std::unexpected(list.error());
  if (!list->is_array()) return std::unexpected(json_detail::type_mismatch("a sequence", *list));
  for (const auto& item : *list) {
    if (!item.is_object()) return std::unexpected(json_detail::type_mismatch("an object", item));
    auto uuid = required<std::string>(item, "uuid");
    if (!uuid) return std::unexpected(uuid.error());
    auto username = required<std::string>(item, "username");
    if (!username) return std::unexpected(username.error());
    index.accounts.push_back({std::move(*uuid), std::move(*username)});
  }
  return index;
}

// May be null: save_account then fails, read_account_record goes straight to the token file, and
// remove_stored_account skips the store.
SecretStore* secrets_of(AppContext& ctx) { return ctx.secrets; }

}  // namespace

Json account_summary_json(const AccountSummary& account) {
  Json j = Json::object();
  j["uuid"] = account.uuid;
  j["username"] = account.username;
  return j;
}

// No slash or dot can pass, so a file name built from the uuid stays inside the accounts folder.
// The limit of 36 fits the hyphenated form, 32 digits and 4 hyphens; the hyphens' positions are
// not checked.
bool is_account_uuid(std::string_view uuid) {
  if (uuid.empty() || uuid.size() > 36) return false;
  for (char c : uuid) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '-') return false;
  }
  return true;
}

std::string account_index_text(const AccountIndex& index) {
  Json doc = Json::object();
  // With no active account the key is still written, as null.
  doc["active"] = index.active ? Json(*index.active) : Json(nullptr);
  doc["accounts"] = Json::array();
  for (const auto& account : index.accounts) doc["accounts"].push_back(account_summary_json(account));
  return write_json_pretty(doc);
}

std::expected<AccountIndex, std::string> parse_account_index(std::string_view text) {
  auto doc = parse_json_strict(text);
  if (!doc) return std::unexpected(doc.error());
  return index_from_json(*doc);
}

AccountIndex load_account_index(AppContext& ctx) {
  auto folder = accounts_folder(ctx);
  if (!folder) return {};
  auto content = read_whole_file(*folder / kIndexFile);
  if (!content) return {};
  return parse_account_index(*content).value_or(AccountIndex{});
}

std::expected<void, std::string> save_account_index(AppContext& ctx, const AccountIndex& index) {
  auto folder = accounts_folder(ctx);
  if (!folder) return std::unexpected(folder.error());
  // The folder must exist before the replacement, which writes its temporary file beside the
  // index.
  if (auto ec = make_private_folder(*folder)) return std::unexpected(std::string(kFolderFailedDetail) + io_error_text(ec));
  if (auto ec = replace_file_atomically(*folder / kIndexFile, account_index_text(index)))
    return std::unexpected(std::string(kIndexWriteDetail) + io_error_text(ec));
  return {};
}

Status save_account(AppContext& ctx, const std::string& uuid, const std::string& username,
                    const std::string& refresh_token) {
  // The uuid comes from a web service: it names a file and a secret-store item only once checked.
  if (!is_account_uuid(uuid)) return std::unexpected(invalid_session_error(kBadUuidDetail));
  auto folder = accounts_folder(ctx);
  if (!folder) return std::unexpected(invalid_session_error_owned(folder.error()));
  if (auto ec = make_private_folder(*folder))
    return std::unexpected(invalid_session_error_owned(std::string(kSessionWriteDetail) + io_error_text(ec)));

  SecretStore* secrets = secrets_of(ctx);
  if (secrets == nullptr)
    return std::unexpected(invalid_session_error_owned(std::string(kSessionWriteDetail) + std::string(kNoSecretStore)));
  // The token is stored before the index names the account. If this step fails, the index is
  // untouched and does not list a new account that has no token.
  if (auto stored = secrets->store(kSecretService, uuid, refresh_token); !stored)
    return std::unexpected(invalid_session_error_owned(std::string(kSessionWriteDetail) + stored.error()));
  // Only after the store has accepted the new token: an older file left behind would be picked up
  // by read_account_record whenever the store lookup finds nothing.
  delete_token_files(*folder, uuid);

  AccountIndex index = load_account_index(ctx);
  auto it = std::find_if(index.accounts.begin(), index.accounts.end(), [&](const auto& a) { return a.uuid == uuid; });
  // A known uuid keeps its place in the list and only its name changes. The order counts, because
  // forget_active_account promotes the first entry.
  if (it != index.accounts.end()) it->username = username;
  else index.accounts.push_back({uuid, username});
  index.active = uuid;
  if (auto saved = save_account_index(ctx, index); !saved)
    return std::unexpected(invalid_session_error_owned(saved.error()));
  return {};
}

std::optional<std::string> read_account_record(AppContext& ctx, const std::string& uuid) {
  if (!is_account_uuid(uuid)) return std::nullopt;
  SecretStore* secrets = secrets_of(ctx);
  if (secrets != nullptr) {
    // Two layers are tested: the lookup may fail, or succeed without finding an item. Both cases,
    // like a blank token, go on to the token file.
    if (auto found = secrets->lookup(kSecretService, uuid); found && *found) {
      std::string_view trimmed = trim_unicode(**found);
      if (!trimmed.empty()) return std::string(trimmed);
    }
  }
  auto folder = accounts_folder(ctx);
  if (!folder) return std::nullopt;
  auto token = read_trimmed_file(token_file(*folder, uuid));
  if (!token) return std::nullopt;
  // A token file of an earlier version moves into the secret store; it stays when the store refuses.
  if (secrets != nullptr && secrets->store(kSecretService, uuid, *token)) delete_token_files(*folder, uuid);
  // The token is returned whether or not the move succeeded; if it did not, the file is still
  // there for the next call to try again.
  return token;
}

// None means either that no account is active or that the active one has no readable token; the
// index is not changed in either case.
std::optional<ActiveAccount> load_active_account(AppContext& ctx) {
  AccountIndex index = load_account_index(ctx);
  if (!index.active) return std::nullopt;
  auto token = read_account_record(ctx, *index.active);
  if (!token) return std::nullopt;
  return ActiveAccount{*index.active, std::move(*token)};
}

void remove_stored_account(AppContext& ctx, const std::string& uuid) {
  // An entry with a malformed uuid can still be dropped from the index below; only the store and
  // file steps, which use the uuid as a name, are skipped.
  if (is_account_uuid(uuid)) {
    if (SecretStore* secrets = secrets_of(ctx)) (void)secrets->remove(kSecretService, uuid);
    if (auto folder = accounts_folder(ctx)) delete_token_files(*folder, uuid);
  }
  AccountIndex index = load_account_index(ctx);
  std::erase_if(index.accounts, [&](const auto& a) { return a.uuid == uuid; });
  // An empty active never equals a uuid, so removing another account leaves the choice alone. No
  // successor is picked here; forget_active_account does that.
  if (index.active == uuid) index.active.reset();
  (void)save_account_index(ctx, index);
}

void forget_active_account(AppContext& ctx) {
  AccountIndex index = load_account_index(ctx);
  if (!index.active) return;
  remove_stored_account(ctx, *index.active);
  // remove_stored_account saved its own copy, so the one loaded above still lists the removed
  // account and must not be written back.
  index = load_account_index(ctx);
  // An active account still present means the removal did not reach the file, so no successor is
  // chosen. Otherwise, with A, B and C listed and B active, A becomes active.
  if (index.active) return;
  if (!index.accounts.empty()) index.active = index.accounts.front().uuid;
  (void)save_account_index(ctx, index);
}

void register_account_commands(CommandTable& table) {
  table["list_accounts"] = {CommandMode::sync, [](AppContext& ctx, const Json&) -> Answer {
                              Json list = Json::array();
                              for (const auto& account : load_account_index(ctx).accounts)
                                list.push_back(account_summary_json(account));
                              return list;
                            }};
  table["remove_account"] = {CommandMode::sync, [](AppContext& ctx, const Json& args) -> Answer {
                               auto uuid = ArgReader("remove_account", args).text("uuid");
                               if (!uuid) return std::unexpected(uuid.error());
                               // Checked here so that the caller gets an error;
                               // remove_stored_account would pass over a malformed uuid silently.
                               if (!is_account_uuid(*uuid)) return answer_of(Status(std::unexpected(invalid_session_error(kBadUuidDetail))));
                               remove_stored_account(ctx, *uuid);
                               return Json(nullptr);
                             }};
  table["logout"] = {CommandMode::sync, [](AppContext& ctx, const Json&) -> Answer {
                       forget_active_account(ctx);
                       // Runs even when no account was active, so logout always ends the session
                       // in memory.
                       ctx.session.clear_session();
                       return Json(nullptr);
                     }};
}

}  // namespace orvelle

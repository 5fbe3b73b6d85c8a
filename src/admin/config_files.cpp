/*
 * Saves, removes or imports the modpack's configuration files through staff requests. The import
 * takes the session token first, walks instance/config, keeps the paths that pass the path, size,
 * name and count rules, and sorts them. It then reads each file under the same size limit and
 * sends one batch. A file that can't be read or isn't UTF-8 becomes an error line while the others
 * still go, and these lines are returned with the service's own errors beside the new view.
 */
#include "admin/config_files.hpp"

#include <algorithm>

#include "admin/config_lines.hpp"
#include "admin/shown_view.hpp"
#include "admin/staff_frame.hpp"
#include "core/settings.hpp"
#include "core/text.hpp"
#include "modpack/config_path.hpp"
#include "platform/file_read.hpp"

namespace orvelle {
namespace {

namespace fs = std::filesystem;

// Must stay in lower case: they are searched for in a path that has been lowered first.
constexpr std::string_view kExcludedWords[] = {"fingerprint", "cache", "history"};

// Changes ASCII letters alone, so the other bytes of a UTF-8 path stay as they are, whatever the
// locale.
std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Machine-specific state (caches, histories, fingerprints) is never shared with the players.
bool names_machine_state(const std::string& relative) {
  // A match anywhere in the relative path counts, folder names included: "somemod/Cache/a.json" is
  // lowered and then caught by "cache".
  std::string lower = ascii_lower(relative);
  return std::ranges::any_of(kExcludedWords, [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

// Decides whether a regular file joins the import; a false answer makes the caller count it as
// ignored. The number already kept is part of the test: with 500 paths in the scan, the next file
// is refused even when its path and size are fine.
bool keeps(const fs::directory_entry& entry, const std::string& relative, const ConfigScan& scan) {
  if (!is_allowed_config_path(ConfigFile{relative, "", false})) return false;
  std::error_code ec;
  auto size = entry.file_size(ec);
  // A size that can't be read refuses the file; a size exactly at the limit is accepted.
  if (ec || size > kMaxConfigContentBytes) return false;
  return !names_machine_state(relative) && scan.files.size() < kMaxScannedConfigs;
}

// The file's text, or the error line that names it. The game may have put a FIFO or a larger
// file in its place since the scan: neither is waited on nor read whole.
std::expected<std::string, std::string> read_config(const fs::path& file, const std::string& relative) {
  // The one extra byte tells a file exactly at the limit, which is accepted, from a longer one,
  // without reading the rest.
  auto text = read_file_prefix(file, kMaxConfigContentBytes + 1);
  if (!text) return std::unexpected(relative + " : " + io_error_text(text.error()));
  if (text->size() > kMaxConfigContentBytes) return std::unexpected(relative + " : " + std::string(kConfigTooLarge));
  if (!is_valid_utf8(*text)) return std::unexpected(relative + " : " + std::string(kNotText));
  return std::move(*text);
}

// Sends a single file as a batch of one, with "replace" false where the import sends true. The
// answer is the view found in the reply, or null when the reply holds none.
Answer save_config(AppContext& ctx, const Json& args) {
  ArgReader read("admin_save_config", args);
  auto path = read.text("path");
  if (!path) return std::unexpected(path.error());
  auto content = read.text("content");
  if (!content) return std::unexpected(content.error());
  Json body{{"files", Json::array({Json{{"path", *path}, {"content", *content}}})}, {"replace", false}};
  auto answer = send_staff_request(
      ctx, {.method = "POST", .path = "/admin/modpack/configs/batch", .body = RequestBody::of_json(std::move(body))});
  if (!answer) return refusal_of(answer.error());
  // The service can accept the request and still refuse the file, so "errors" is looked at before
  // the view. One file was sent, hence the first text is enough for the refusal.
  if (answer->is_object()) {
    auto errors = answer->find("errors");
    if (errors != answer->end() && errors->is_array() && !errors->empty() && errors->front().is_string())
      return refusal_of(fail_owned_with_detail(errors->front().get<std::string>(), "enregistrement de " + *path));
    auto view = answer->find("view");
    if (view != answer->end()) return *view;
  }
  return Json(nullptr);
}

Answer remove_config(AppContext& ctx, const Json& args) {
  auto path = ArgReader("admin_remove_config", args).text("path");
  if (!path) return std::unexpected(path.error());
  return answer_of(send_staff_request(ctx, {.method = "DELETE", .path = "/admin/modpack/configs", .query = {{"path", *path}}}));
}

}  // namespace

// Adds the files of `folder` to `scan` and calls itself for its subfolders. `root` stays the same
// through the recursion because the kept paths are relative to it. A folder that can't be opened
// is passed over, and its files don't enter the ignored count.
void scan_config_folder(const fs::path& root, const fs::path& folder, int depth, ConfigScan& scan) {
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec) return;
  // Advancing with an error code keeps a failing directory read from throwing; what was found
  // before it stays in the scan.
  for (auto it = entries; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const auto& entry = *it;
    // The status of the entry itself, not of a link's target: following links could lead out of
    // the config folder or round in a loop.
    auto status = entry.symlink_status(ec);
    if (ec) continue;
    if (fs::is_directory(status)) {
      if (depth <= kDeepestScannedFolder) scan_config_folder(root, entry.path(), depth + 1, scan);
      continue;
    }
    if (!fs::is_regular_file(status)) continue;  // links and special files are neither kept nor counted
    std::string relative = utf8_lossy(entry.path().lexically_relative(root).native());
    std::ranges::replace(relative, '\\', '/');
    if (keeps(entry, relative, scan)) scan.files.push_back(std::move(relative));
    else ++scan.ignored;
  }
}

ConfigScan collect_own_configs(const fs::path& config_folder) {
  ConfigScan scan;
  scan_config_folder(config_folder, config_folder, 0, scan);
  // Directory iteration has no defined order; sorting gives the batch and its error lines a stable
  // one.
  std::ranges::sort(scan.files);
  return scan;
}

Result<Json> admin_import_own_config(AppContext& ctx) {
  // Asked for before any disk work, so that without a session nothing is scanned; the same token
  // later sends the batch.
  auto token = ctx.session.require_session();
  if (!token) return std::unexpected(token.error());
  auto game = game_dir(ctx.folders, load_settings(ctx.folders));
  if (!game) return std::unexpected(game.error());
  fs::path config_folder = *game / "instance" / "config";
  std::error_code ec;
  if (!fs::is_directory(config_folder, ec)) return std::unexpected(fail_with_detail(kNoConfigFolder, "config absent"));

  ConfigScan scan;
  // The walk uses error codes for its file system calls, but building paths and strings can still
  // throw, for instance when memory runs out. That becomes a refusal here.
  try {
    scan = collect_own_configs(config_folder);
  } catch (const std::exception& error) {
    return std::unexpected(fail_with_string_detail(kConfigFolderReadFailed, error.what()));
  }
  if (scan.files.empty()) return std::unexpected(fail_with_detail(kNothingToTakeOver, "scan vide"));

  // Kept paths passed the path rule, so they stay inside the config folder.
  Json errors = Json::array(), files = Json::array();
  for (const auto& relative : scan.files) {
    auto text = read_config(config_folder / relative, relative);
    if (!text) {
      errors.push_back(text.error());
      continue;
    }
    // The filter runs after the size and UTF-8 checks, so those judge the file as it is on disk.
    files.push_back(Json{{"path", relative}, {"content", drop_speaker_microphone_lines(*text)}});
  }
  auto answer = send_with_token(ctx, *token,
                                {.method = "POST",
                                 .path = "/admin/modpack/configs/batch",
                                 .body = RequestBody::of_json(Json{{"files", std::move(files)}, {"replace", true}})});
  if (!answer) return std::unexpected(answer.error());

  // Stays null when the reply is no object or has no "view"; the caller still gets the error
  // lines.
  Json view = nullptr;
  if (answer->is_object()) {
    if (auto found = answer->find("errors"); found != answer->end() && found->is_array())
      for (const auto& error : *found)
        if (error.is_string()) errors.push_back(error);
    if (auto found = answer->find("view"); found != answer->end()) view = *found;
  }
  return Json{{"view", std::move(view)}, {"errors", std::move(errors)}, {"imported", scan.files.size()},
              {"ignored", scan.ignored}};
}

void register_config_files_commands(CommandTable& table) {
  table["admin_save_config"] = remembering_view({CommandMode::async, save_config});
  table["admin_remove_config"] = remembering_view({CommandMode::async, remove_config});
  // Registered with ViewIn::member because this answer wraps the view in an object, whereas the
  // two commands above answer with the view itself.
  table["admin_import_own_config"] = remembering_view({CommandMode::async,
                                                       [](AppContext& ctx, const Json&) -> Answer {
                                                         return answer_of(admin_import_own_config(ctx));
                                                       }},
                                                      ViewIn::member);
}

}  // namespace orvelle

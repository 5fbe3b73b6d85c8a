/*
 * Converts settings to and from JSON, and loads, checks and stores them in settings.json. Loading
 * never fails: whatever goes wrong, the caller gets defaults, while saving reports its errors.
 * Settings sent through the save_settings command are adjusted or refused before they are written,
 * and two flags in them are replaced by the stored ones. Those flags have their own commands,
 * which load, change one member and write the file directly. A new member needs its key in both
 * settings_json and settings_from_json.
 */
#include "core/settings.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "core/app_context.hpp"
#include "core/json_record.hpp"
#include "core/text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_read.hpp"
#include "platform/opener.hpp"

namespace orvelle {

Json settings_json(const Settings& s) {
  Json j = Json::object();
  j["ramMinMb"] = s.ramMinMb;
  j["ramMaxMb"] = s.ramMaxMb;
  j["jvmArgs"] = s.jvmArgs;
  // An unset path is written as null, which settings_from_json reads back as unset.
  j["javaPath"] = s.javaPath ? Json(*s.javaPath) : Json(nullptr);
  j["fullscreen"] = s.fullscreen;
  j["windowWidth"] = s.windowWidth;
  j["windowHeight"] = s.windowHeight;
  j["autoConnect"] = s.autoConnect;
  j["minimizeWhilePlaying"] = s.minimizeWhilePlaying;
  j["openLogsOnLaunch"] = s.openLogsOnLaunch;
  j["gameDir"] = s.gameDir ? Json(*s.gameDir) : Json(nullptr);
  j["betaChannel"] = s.betaChannel;
  j["staffRank"] = s.staffRank;
  j["personalModsEnabled"] = s.personalModsEnabled;
  j["importOffered"] = s.importOffered;
  return j;
}

std::expected<Settings, std::string> settings_from_json(const Json& v) {
  if (!v.is_object()) return std::unexpected(json_detail::type_mismatch("struct Settings", v));
  Settings d;
  Settings s;
  std::string error;
  // Reads one member unless an earlier one failed, so the error reported is that of the first bad
  // member in the order of the calls below. Keys that no call names are ignored.
  auto get = [&](auto& field, std::string_view key) {
    using T = std::remove_reference_t<decltype(field)>;
    if (!error.empty()) return;
    // The field still holds its initial value, which serves as the fallback for an absent key. T
    // comes from the field, so an unsigned member refuses -1 as out of range.
    auto r = defaulted<T>(v, key, field);
    if (r) field = std::move(*r);
    else error = r.error();
  };
  auto get_opt = [&](std::optional<std::string>& field, std::string_view key) {
    if (!error.empty()) return;
    auto r = optional<std::string>(v, key);
    if (r) field = std::move(*r);
    else error = r.error();
  };
  get(s.ramMinMb, "ramMinMb");
  get(s.ramMaxMb, "ramMaxMb");
  get(s.jvmArgs, "jvmArgs");
  get_opt(s.javaPath, "javaPath");
  get(s.fullscreen, "fullscreen");
  get(s.windowWidth, "windowWidth");
  get(s.windowHeight, "windowHeight");
  get(s.autoConnect, "autoConnect");
  get(s.minimizeWhilePlaying, "minimizeWhilePlaying");
  get(s.openLogsOnLaunch, "openLogsOnLaunch");
  get_opt(s.gameDir, "gameDir");
  get(s.betaChannel, "betaChannel");
  get(s.staffRank, "staffRank");
  get(s.personalModsEnabled, "personalModsEnabled");
  get(s.importOffered, "importOffered");
  if (!error.empty()) return std::unexpected(error);
  return s;
}

std::expected<Settings, std::string> parse_settings(std::string_view text) {
  if (!is_valid_utf8(text)) return std::unexpected(std::string("invalid UTF-8"));
  auto doc = parse_json_strict(text);
  if (!doc) return std::unexpected(doc.error());
  return settings_from_json(*doc);
}

Result<std::filesystem::path> settings_path(const AppFolders& folders) {
  if (!folders.config_dir) return std::unexpected(fail_with_shell_detail(kConfigDirMissing, folders.config_dir.error()));
  return *folders.config_dir / "settings.json";
}

// One bad member costs the whole file: with "ramMaxMb" given as the string "2048", parsing fails
// and every setting takes its default, not just that one.
Settings load_settings(const AppFolders& folders) {
  auto path = settings_path(folders);
  if (!path) return {};
  auto bytes = read_whole_file(*path);
  if (!bytes) return {};
  return parse_settings(*bytes).value_or(Settings{});
}

// Writes the values as they are; the limits are applied in save_settings. The folder is created
// first, as it may not exist before the first save.
Status save_settings_file(const AppFolders& folders, const Settings& settings) {
  auto path = settings_path(folders);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected(fail_with_io_detail(kSaveFailed, ec));
  // Replaced through a sibling and a rename: a crash mid-write must not lose the settings.
  if (auto write = replace_file_atomically(*path, write_json_pretty(settings_json(settings))); write)
    return std::unexpected(fail_with_io_detail(kSaveFailed, write));
  return {};
}

Result<std::filesystem::path> game_dir(const AppFolders& folders, const Settings& settings) {
  // A chosen folder is enough on its own: a missing data folder is an error only when none is set.
  if (settings.gameDir) return std::filesystem::path(*settings.gameDir);
  if (!folders.data_dir) return std::unexpected(fail_with_shell_detail(kDataDirMissing, folders.data_dir.error()));
  return *folders.data_dir / "game";
}

namespace {

CommandError refuse(std::string_view sentence) {
  return fail_with_string_detail(sentence, "paramètres refusés : " + std::string(sentence));
}

bool is_regular_file_following_links(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a Java executable passes, while a dangling link or a
  // directory does not.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Result<Settings> save_settings(const AppFolders& folders, Settings s) {
  // Checked before the clamp below, which needs its upper bound to be no lower than 256. With a
  // maximum of 1024, a minimum of 4096 becomes 1024 and one of 100 becomes 256.
  if (s.ramMaxMb < 512 || s.ramMaxMb > 65536) return std::unexpected(refuse(kRamRefusal));
  s.ramMinMb = std::clamp(s.ramMinMb, 256u, s.ramMaxMb);
  // Window sizes are corrected rather than refused: 300 by 200 is stored as 640 by 480.
  s.windowWidth = std::clamp(s.windowWidth, 640u, 7680u);
  s.windowHeight = std::clamp(s.windowHeight, 480u, 4320u);
  s.jvmArgs = std::string(trim_unicode(s.jvmArgs));
  // Counted in bytes, after trimming, so accented characters use up more of the limit.
  if (s.jvmArgs.size() > 2000) return std::unexpected(refuse(kJvmArgsRefusal));
  if (s.javaPath) {
    std::string trimmed(trim_unicode(*s.javaPath));
    // A blank path means no choice and is stored as null, not refused.
    if (trimmed.empty()) s.javaPath.reset();
    else if (!is_regular_file_following_links(trimmed)) return std::unexpected(refuse(kJavaPathRefusal));
    else s.javaPath = trimmed;
  }
  if (s.gameDir) {
    std::string trimmed(trim_unicode(*s.gameDir));
    // The empty case must come first, since front() needs at least one character.
    if (trimmed.empty()) s.gameDir.reset();
    else if (trimmed.front() != '/') return std::unexpected(refuse(kGameDirRefusal));
    else if (splits_class_path(trimmed)) return std::unexpected(refuse(kGameDirColonRefusal));
    else s.gameDir = trimmed;
  }
  // Both flags are taken from the file whatever the caller sent, so a page holding older settings
  // cannot undo them.
  Settings stored = load_settings(folders);
  s.staffRank = stored.staffRank;
  s.importOffered = stored.importOffered;
  if (auto saved = save_settings_file(folders, s); !saved) return std::unexpected(saved.error());
  // The adjusted settings, which the command answers with so that the page can show what was
  // really stored.
  return s;
}

namespace {

Status open_game_folder(AppContext& ctx, bool logs) {
  Settings settings = load_settings(ctx.folders);
  auto dir = game_dir(ctx.folders, settings);
  if (!dir) return std::unexpected(dir.error());
  std::filesystem::path chosen = *dir;
  std::error_code ec;
  // Without an existing logs folder, or when the test fails, the game folder is opened instead.
  // The call below sets ec afresh, so an error here is not reported.
  if (logs && std::filesystem::is_directory(*dir / "instance" / "logs", ec)) chosen = *dir / "instance" / "logs";
  // Created if needed, so that the folder can be opened before a game has ever run.
  std::filesystem::create_directories(chosen, ec);
  if (ec) return std::unexpected(fail_with_io_detail(kOpenGameFolderFailed, ec));
  if (auto opened = ctx.opener->open(chosen.string()); !opened)
    return std::unexpected(fail_with_string_detail(kOpenGameFolderFailed, opened.error()));
  return {};
}

}  // namespace

void register_settings_commands(CommandTable& table) {
  table["get_settings"] = {CommandMode::sync, [](AppContext& ctx, const Json&) -> Answer {
                             return settings_json(load_settings(ctx.folders));
                           }};
  table["save_settings"] = {CommandMode::sync, [](AppContext& ctx, const Json& args) -> Answer {
                              ArgReader r("save_settings", args);
                              auto member = r.member("settings");
                              if (!member) return std::unexpected(member.error());
                              // A member left out of the sent object takes its default, not its
                              // stored value, so the page has to send them all.
                              auto sent = settings_from_json(**member);
                              if (!sent) return std::unexpected(r.refusal("settings", sent.error()));
                              auto saved = save_settings(ctx.folders, *sent);
                              if (!saved) return std::unexpected(command_error_json(saved.error()));
                              return settings_json(*saved);
                            }};
  table["mark_import_offered"] = {CommandMode::sync, [](AppContext& ctx, const Json&) -> Answer {
                                    Settings s = load_settings(ctx.folders);
                                    // Already marked: the file is not rewritten.
                                    if (s.importOffered) return Json(nullptr);
                                    s.importOffered = true;
                                    // Written directly, because save_settings would put the stored
                                    // flag back and lose this change.
                                    return answer_of(save_settings_file(ctx.folders, s));
                                  }};
  table["set_staff_rank"] = {CommandMode::sync, [](AppContext& ctx, const Json& args) -> Answer {
                               auto staff = ArgReader("set_staff_rank", args).boolean("staff");
                               if (!staff) return std::unexpected(staff.error());
                               Settings s = load_settings(ctx.folders);
                               if (s.staffRank == *staff) return Json(nullptr);
                               s.staffRank = *staff;
                               // Bypasses save_settings for the same reason: it would restore the
                               // former rank.
                               return answer_of(save_settings_file(ctx.folders, s));
                             }};
  table["open_game_folder"] = {CommandMode::sync, [](AppContext& ctx, const Json& args) -> Answer {
                                 auto logs = ArgReader("open_game_folder", args).boolean("logs");
                                 if (!logs) return std::unexpected(logs.error());
                                 return answer_of(open_game_folder(ctx, *logs));
                               }};
}

}  // namespace orvelle

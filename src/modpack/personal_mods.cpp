/*
 * Manages the extra jars that staff members load beside the modpack. Each command first resolves
 * the staff folder, which reads the settings and refuses anyone without the rank, then works
 * directly on the files there. The folder is the only record of the mods: the file name says
 * whether a jar is enabled, and its label is read from the jar at each listing. Adding, removing
 * and switching a mod answer with a new listing, so the caller sees the disk as it is after the
 * change. The launch argument is built from the same listing.
 */
#include "modpack/personal_mods.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/app_context.hpp"
#include "core/file_picker.hpp"
#include "core/settings.hpp"
#include "core/text.hpp"
#include "modpack/ascii.hpp"
#include "modpack/mod_compat.hpp"
#include "modpack/mod_metadata.hpp"
#include "platform/opener.hpp"
#include "platform/path_names.hpp"
#include "platform/player_file.hpp"

namespace fs = std::filesystem;

namespace orvelle {
namespace {

// Counts bytes, not characters, so accented letters use up more of it. With the nine bytes of
// ".disabled" a name on disk reaches at most 159 bytes, below the 255 that common file systems
// allow.
constexpr std::size_t kMaxPersonalModFileNameBytes = 150;

// The template is only known at run time, hence fmt::runtime, and a malformed one throws here
// instead of failing to compile. Braces inside the name are harmless, as it is an argument and is
// not parsed.
std::string filled(std::string_view templ, std::string_view name) { return fmt::format(fmt::runtime(templ), name); }

// The file name without its last extension; a name whose only dot leads stays whole.
std::string stem_of(const std::string& file) {
  auto dot = file.rfind('.');
  if (dot == std::string::npos || dot == 0) return file;
  return file.substr(0, dot);
}

// The suffix follows the whole name, so "a.jar" becomes "a.jar.disabled" and no longer ends in
// ".jar".
fs::path disabled_path(const fs::path& folder, std::string_view file) {
  return folder / (std::string(file) + std::string(kDisabledSuffix));
}

Result<fs::path> staff_folder(AppContext& ctx) {
  auto dir = require_staff_game_dir(ctx);
  if (!dir) return std::unexpected(dir.error());
  return staff_mods_dir(*dir);
}

// Nothing to do when both are the very same file (adding a jar from the folder itself).
std::error_code copy_replacing(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  // equivalent() compares the files themselves, not the spelling of their paths, so a link to the
  // target is also recognised as the same file.
  if (fs::exists(target, ec) && fs::equivalent(source, target, ec)) return {};
  // The limit is handed to the copy as well, because the source may change after add_one has
  // measured it.
  return copy_into_player_file(source, target, CopySource{.follow_link = true, .max_bytes = kMaxModJarBytes});
}

// Returns the message for one refused source, or nothing on success, so that the caller can go on
// with the remaining files.
std::optional<std::string> add_one(const fs::path& folder, const fs::path& source) {
  std::string name = last_component(source);
  // The name is judged before the disk is touched. An empty name, as last_component gives for
  // "..", is refused here too.
  if (!is_valid_mod_file_name(name)) return filled(kNotAJar, name);
  std::error_code ec;
  // status() follows links, so a link to a regular file is accepted while a directory or a pipe is
  // not.
  auto status = fs::status(source, ec);
  if (ec || !fs::is_regular_file(status)) return filled(kSourceMissing, name);
  auto size = fs::file_size(source, ec);
  if (ec) return filled(kSourceMissing, name);
  // A jar of exactly 536,870,912 bytes passes; one byte more is refused.
  if (size > kMaxModJarBytes) return filled(kSourceTooLarge, name);
  // If a disabled form exists, the new jar replaces that one and stays disabled. Writing to the
  // plain name would leave both forms of the same mod in the folder.
  fs::path target = fs::exists(disabled_path(folder, name), ec) ? disabled_path(folder, name) : folder / name;
  if (auto copy_error = copy_replacing(source, target))
    return with_game_folder_advice(fmt::format("{} : {}", name, io_error_text(copy_error)), copy_error);
  return std::nullopt;
}

Answer list_answer(AppContext& ctx, const fs::path& folder) {
  return serialize_personal_mods(check_personal_mod_compat(ctx, folder));
}

Answer list_personal_mods(AppContext& ctx) {
  auto folder = staff_folder(ctx);
  if (!folder) return answer_of(Result<Json>(std::unexpected(folder.error())));
  return list_answer(ctx, *folder);
}

Answer set_personal_mod_enabled(AppContext& ctx, const std::string& file, bool enabled) {
  auto folder = staff_folder(ctx);
  if (!folder) return answer_of(Result<Json>(std::unexpected(folder.error())));
  // An invalid name is passed over without an error, and the caller simply gets the current
  // listing.
  if (is_valid_mod_file_name(file))
    if (auto ec = set_mod_file_enabled(*folder, file, enabled)) return answer_of(Status(std::unexpected(fail_with_io_detail(kModifyFailed, ec))));
  return list_answer(ctx, *folder);
}

Answer remove_personal_mod(AppContext& ctx, const std::string& file) {
  auto folder = staff_folder(ctx);
  if (!folder) return answer_of(Result<Json>(std::unexpected(folder.error())));
  // The name rule keeps the deletion inside the folder, since a name with a separator could point
  // elsewhere.
  if (is_valid_mod_file_name(file)) {
    // The caller gives the enabled name without saying which form is on disk, so both are tried. A
    // missing file is not a failure; any other error stops here.
    for (const fs::path& path : {*folder / file, disabled_path(*folder, file)}) {
      std::error_code ec;
      if (!fs::remove(path, ec) && ec && ec != std::errc::no_such_file_or_directory)
        return answer_of(Status(std::unexpected(fail_with_io_detail(kModifyFailed, ec))));
    }
  }
  return list_answer(ctx, *folder);
}

Answer add_personal_mods(AppContext& ctx, const std::vector<std::string>& paths) {
  auto folder = staff_folder(ctx);
  if (!folder) return answer_of(Result<Json>(std::unexpected(folder.error())));
  std::vector<fs::path> sources(paths.begin(), paths.end());
  return answer_of(add_personal_mod_files(ctx, *folder, sources));
}

Answer pick_personal_mods(AppContext& ctx) {
  auto folder = staff_folder(ctx);
  if (!folder) return answer_of(Result<Json>(std::unexpected(folder.error())));
  auto picked = pick_jar_files(ctx);
  if (!picked) return answer_of(Status(std::unexpected(picked.error())));
  // A cancelled dialog answers null, which the caller can tell apart from an add that produced an
  // object with empty lists.
  if (picked->empty()) return Json(nullptr);
  return answer_of(add_personal_mod_files(ctx, *folder, *picked));
}

Answer open_personal_mods_folder(AppContext& ctx) {
  auto folder = staff_folder(ctx);
  if (!folder) return answer_of(Result<Json>(std::unexpected(folder.error())));
  std::error_code ec;
  // The folder may not exist before the first mod is added, and the opener needs something to
  // open. An existing directory is not an error.
  fs::create_directories(*folder, ec);
  if (ec) return answer_of(Status(std::unexpected(fail_with_io_detail(kModifyFailed, ec))));
  if (ctx.opener == nullptr) return answer_of(Status(std::unexpected(fail_with_shell_detail(kOpenFolderFailed, "aucun service d'ouverture"))));
  if (auto opened = ctx.opener->open(folder->string()); !opened)
    return answer_of(Status(std::unexpected(fail_with_shell_detail(kOpenFolderFailed, opened.error()))));
  return Json(nullptr);
}

Answer disable_personal_mods_after_crash(AppContext& ctx, const std::vector<std::string>& files) {
  auto folder = staff_folder(ctx);
  if (!folder) return answer_of(Result<Json>(std::unexpected(folder.error())));
  // An empty list means no particular mod is blamed: the whole feature is switched off in the
  // settings and no jar is renamed. The settings are loaded first so that the other values are
  // written back unchanged.
  if (files.empty()) {
    Settings settings = load_settings(ctx.folders);
    settings.personalModsEnabled = false;
    return answer_of(save_settings_file(ctx.folders, settings));
  }
  for (const auto& file : files) {
    // Invalid names are skipped, but the first failed rename ends the loop, and the jars renamed
    // before it stay disabled.
    if (!is_valid_mod_file_name(file)) continue;
    if (auto ec = set_mod_file_enabled(*folder, file, false)) return answer_of(Status(std::unexpected(fail_with_io_detail(kModifyFailed, ec))));
  }
  return Json(nullptr);
}

}  // namespace

// The version key is present even when the version is unknown; its value is then null.
Json personal_mod_json(const PersonalMod& mod) {
  return Json{{"file", mod.file},
              {"name", mod.name},
              {"version", mod.version ? Json(*mod.version) : Json(nullptr)},
              {"size", mod.size},
              {"enabled", mod.enabled},
              {"issues", mod.issues}};
}

Json serialize_personal_mods(const std::vector<PersonalMod>& mods) {
  Json out = Json::array();
  for (const auto& mod : mods) out.push_back(personal_mod_json(mod));
  return out;
}

Result<fs::path> require_staff_game_dir(AppContext& ctx) {
  Settings settings = load_settings(ctx.folders);
  if (!settings.staffRank) return std::unexpected(fail_with_detail(kStaffOnly, "mods personnels : grade staff absent"));
  return game_dir(ctx.folders, settings);
}

fs::path staff_mods_dir(const fs::path& game_dir) { return game_dir / "instance" / "mods-staff"; }

// Works on text because path::filename() is empty for a path ending in "/". For "/tmp/a.jar/" the
// slash is dropped and "a.jar" remains. The loop leaves a lone "/" in place, and the cut after the
// slash then gives an empty name.
std::string last_component(const fs::path& path) {
  std::string text = utf8_lossy(path.native());
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  auto slash = text.rfind('/');
  std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (name == "." || name == ".." || name == "/") return {};
  return name;
}

// The extension is matched without regard to case, so "A.JAR" passes. A bare ".jar" passes too;
// the leading dot rule of is_valid_mod_file_name is what refuses it.
bool is_jar_file_name(std::string_view name) { return name.size() >= 4 && ascii_lower(name).ends_with(".jar"); }

// Accepts a single path component only, in its enabled form: "a.jar.disabled" fails because it
// does not end in ".jar". Backslash and colon are refused on every platform, and a leading dot
// rules out hidden files.
bool is_valid_mod_file_name(std::string_view name) {
  // A NUL would cut the name short on its way to the system; other control characters have
  // no place in a file name either.
  return is_jar_file_name(name) && name.size() <= kMaxPersonalModFileNameBytes && name.find_first_of("/\\:") == std::string_view::npos &&
         name != ".." && !name.starts_with('.') && !has_control_character(name);
}

std::error_code set_mod_file_enabled(const fs::path& folder, std::string_view file, bool enabled) {
  fs::path on = folder / file;
  fs::path off = disabled_path(folder, file);
  const fs::path& source = enabled ? off : on;
  const fs::path& target = enabled ? on : off;
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone can still be renamed.
  // Asking for the state a mod already has ends here, as the source name is then absent.
  if (!fs::exists(fs::symlink_status(source, ec))) return {};
  // An existing file under the target name is replaced, so if both forms were present only the
  // source remains.
  fs::rename(source, target, ec);
  return ec;
}

fs::path personal_mod_path(const fs::path& folder, const PersonalMod& mod) {
  return mod.enabled ? folder / mod.file : disabled_path(folder, mod.file);
}

ModLabel read_mod_label(const fs::path& jar) {
  ModInfo info = read_fabric_mod_info(jar);
  return ModLabel{std::move(info.id), std::move(info.name), std::move(info.version)};
}

std::vector<PersonalMod> list_mod_jars(const fs::path& folder) {
  std::vector<PersonalMod> mods;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that does not exist yet simply lists as empty.
  if (ec) return mods;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& entry = *it;
    std::error_code type_error;
    // is_regular_file() follows links, so links need their own test to be left out.
    if (!entry.is_regular_file(type_error) || entry.is_symlink(type_error)) continue;
    std::string name = entry.path().filename().native();
    // The name ends up in JSON, whose text must be valid UTF-8.
    if (!is_valid_utf8(name)) continue;
    bool enabled = true;
    // The strict size comparison keeps a file called just ".disabled" from shrinking to an empty
    // name. "a.jar.disabled" has 14 bytes and is cut to 5, giving "a.jar".
    if (name.size() > kDisabledSuffix.size() && name.ends_with(kDisabledSuffix)) {
      name.resize(name.size() - kDisabledSuffix.size());
      enabled = false;
    }
    if (!is_jar_file_name(name)) continue;
    ModLabel label = read_mod_label(entry.path());
    std::error_code size_error;
    auto size = entry.file_size(size_error);
    // A jar that declares no name is shown by its file stem. A failed size query returns the
    // largest possible number, so the error is tested and 0 is reported instead.
    mods.push_back(PersonalMod{name, label.name.value_or(stem_of(name)), label.version, size_error ? 0 : size, enabled, {}});
  }
  // Directory order is unspecified, so the list is sorted for a steady display. Names that differ
  // only in case keep the order in which they were read.
  std::stable_sort(mods.begin(), mods.end(),
                   [](const PersonalMod& a, const PersonalMod& b) { return ascii_lower(a.file) < ascii_lower(b.file); });
  return mods;
}

std::vector<std::string> remove_mods_provided_by_modpack(const fs::path& folder, const std::vector<std::string>& ids) {
  std::vector<std::string> removed;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return removed;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    fs::path path = it->path();
    ModLabel label = read_mod_label(path);
    // The test uses the declared id and not the file name, so disabled and renamed jars are
    // matched as well. A file without an id is kept.
    if (!label.id || std::find(ids.begin(), ids.end(), *label.id) == ids.end()) continue;
    std::error_code remove_error;
    // Only files that were really deleted are reported, by name or else by id.
    if (fs::remove(path, remove_error)) removed.push_back(label.name.value_or(*label.id));
  }
  std::sort(removed.begin(), removed.end());
  return removed;
}

std::optional<std::string> fabric_add_mods_arg(const fs::path& game_dir, bool staff_rank, bool personal_mods_enabled) {
  if (!staff_rank || !personal_mods_enabled) return std::nullopt;
  fs::path folder = staff_mods_dir(game_dir);
  auto mods = list_mod_jars(folder);
  // A folder holding only disabled jars gives no argument, the same as an empty one.
  if (std::none_of(mods.begin(), mods.end(), [](const PersonalMod& m) { return m.enabled; })) return std::nullopt;
  return fmt::format("-D{}={}", "fabric.addMods", utf8_lossy(folder.native()));
}

Result<Json> add_personal_mod_files(AppContext& ctx, const fs::path& folder, const std::vector<fs::path>& sources) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(fail_with_io_detail(kModifyFailed, ec));
  Json errors = Json::array();
  // The order of steps matters: copy, then remove what the modpack already provides, then list. A
  // refused file only adds a message and the rest are still copied; only a failure to create the
  // folder fails the whole command.
  for (const auto& source : sources)
    if (auto error = add_one(folder, source)) errors.push_back(*error);

  Json removed = Json::array();
  auto modpack = lookup_modpack(ctx);
  // A failed modpack lookup is not an error here: nothing is removed, and the issues are worked
  // out with a null modpack.
  if (modpack) {
    std::vector<std::string> ids;
    for (const auto& mod : modpack->mods) ids.push_back(mod.id);
    // This covers the whole folder, not just the new files. A jar copied a moment ago whose id the
    // modpack contains is deleted again and shows up under "removed", not "errors".
    removed = remove_mods_provided_by_modpack(folder, ids);
  }
  auto mods = personal_mods_with_issues(folder, modpack ? &*modpack : nullptr);
  return Json{{"mods", serialize_personal_mods(mods)}, {"errors", std::move(errors)}, {"removed", std::move(removed)}};
}

Result<std::vector<fs::path>> pick_jar_files(AppContext& ctx) {
  return choose_files(ctx, {.title = "", .multiple = true, .filters = {FileFilter{std::string(kJarFilterName), {"jar"}}}});
}

// The handlers that take arguments read them before calling the command, so a malformed call is
// answered with the argument error even for someone without the staff rank.
void register_personal_mods_commands(CommandTable& table) {
  table["list_personal_mods"] = {CommandMode::async, [](AppContext& ctx, const Json&) { return list_personal_mods(ctx); }};
  table["add_personal_mods"] = {CommandMode::async, [](AppContext& ctx, const Json& args) -> Answer {
                                  auto paths = ArgReader("add_personal_mods", args).texts("paths");
                                  if (!paths) return std::unexpected(paths.error());
                                  return add_personal_mods(ctx, *paths);
                                }};
  table["pick_personal_mods"] = {CommandMode::async, [](AppContext& ctx, const Json&) { return pick_personal_mods(ctx); }};
  table["remove_personal_mod"] = {CommandMode::async, [](AppContext& ctx, const Json& args) -> Answer {
                                    auto file = ArgReader("remove_personal_mod", args).text("file");
                                    if (!file) return std::unexpected(file.error());
                                    return remove_personal_mod(ctx, *file);
                                  }};
  table["set_personal_mod_enabled"] = {CommandMode::async, [](AppContext& ctx, const Json& args) -> Answer {
                                         ArgReader reader("set_personal_mod_enabled", args);
                                         // The file is read before the flag, so when both are
                                         // wrong the error is about the file.
                                         auto file = reader.text("file");
                                         if (!file) return std::unexpected(file.error());
                                         auto enabled = reader.boolean("enabled");
                                         if (!enabled) return std::unexpected(enabled.error());
                                         return set_personal_mod_enabled(ctx, *file, *enabled);
                                       }};
  table["open_personal_mods_folder"] = {CommandMode::sync,
                                        [](AppContext& ctx, const Json&) { return open_personal_mods_folder(ctx); }};
  table["disable_personal_mods_after_crash"] = {CommandMode::sync, [](AppContext& ctx, const Json& args) -> Answer {
                                                  auto files = ArgReader("disable_personal_mods_after_crash", args).texts("files");
                                                  if (!files) return std::unexpected(files.error());
                                                  return disable_personal_mods_after_crash(ctx, *files);
                                                }};
}

}  // namespace orvelle

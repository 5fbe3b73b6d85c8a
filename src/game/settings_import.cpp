/*
 * Copies a player's settings from another launcher, or from an options file picked by hand, into
 * the instance folder of the game. Both commands first require an idle game, then resolve the game
 * folder, copy, and turn the resulting report into the page's answer. The report has two lists,
 * what was taken and what was too large, and they are filled as the copy goes on. A file over its
 * size bound does not stop an import, while any other copy error ends it; files copied before that
 * point stay in place.
 */
#include "game/settings_import.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/settings.hpp"
#include "core/text.hpp"
#include "core/file_picker.hpp"
#include "install/options_file.hpp"
#include "platform/atomic_file.hpp"
#include "platform/path_names.hpp"
#include "platform/player_file.hpp"

namespace orvelle {
namespace {

// The single place where a file system error becomes the import's error, so each copy path words
// it alike.
CommandError copy_failure(const std::error_code& error) {
  return fail_with_string_detail(kImportCopyFailed, with_game_folder_advice("import : " + io_error_text(error), error));
}

// Another launcher's options file, a link to it included.
constexpr CopySource kOptionsSource{.follow_link = true, .max_bytes = kMaxOptionsFileBytes};
constexpr std::string_view kTooLargeLeftOut = "[jeu] import : {} laissé de côté (plus de {} octets)";

void leave_out(const std::filesystem::path& file, std::uintmax_t max_bytes, const std::filesystem::path& shown,
               std::vector<std::string>& left_out) {
  // The log gets the full source path and the exact bound in bytes; the report gets only the
  // shorter path meant for display.
  write_stderr_line(fmt::format(fmt::runtime(kTooLargeLeftOut), file.string(), max_bytes));
  // The shift by 20 turns bytes into whole mebibytes, rounding down: 8388608 becomes 8.
  left_out.push_back(fmt::format(fmt::runtime(kLeftOutTooLarge), isolated(utf8_lossy(shown.generic_string())), max_bytes >> 20));
}

// The options file; one larger than its bound is left out, and the rest of the import goes on.
std::error_code copy_options(const std::filesystem::path& file, const std::filesystem::path& instance,
                             const std::string& shown, ImportReport& report) {
  // The target name is fixed: whatever the picked file is called, it becomes the instance's
  // options.txt.
  auto failed = copy_into_player_file(file, instance / "options.txt", kOptionsSource);
  if (failed == std::errc::file_too_large) {
    leave_out(file, kMaxOptionsFileBytes, shown, report.left_out);
    // Success is returned although nothing was copied; the caller learns of it from left_out, as
    // items stays unchanged.
    return {};
  }
  if (!failed) report.items.emplace_back(kOptionsLabel);
  return failed;
}

}  // namespace

Status ensure_idle_for_import(GameRuntime& runtime) {
  GamePhase phase;
  {
    // The lock covers only the read of the phase, and the error is built after it is released.
    std::lock_guard lock(runtime.lock);
    phase = runtime.phase;
  }
  if (phase != GamePhase::idle) return std::unexpected(fail_with_detail(kImportWhilePlaying, kImportWhilePlayingDetail));
  return {};
}

// Returns the number of files copied, subfolders included: two files beside a folder of three give
// 5. Files left out or already present are not counted. The shown path grows along with the
// recursion, so a file too large deep down is reported as config/sub/file and not by its full
// path.
std::expected<std::size_t, std::error_code> copy_dir_recursive(const std::filesystem::path& source,
                                                               const std::filesystem::path& destination,
                                                               bool overwrite, std::uintmax_t max_file_bytes,
                                                               const std::filesystem::path& shown,
                                                               std::vector<std::string>& left_out) {
  std::error_code error;
  // A source that does not exist counts as zero files, so callers need not check for the config or
  // shader folder first.
  if (!std::filesystem::is_directory(source, error)) return 0;
  std::filesystem::directory_iterator it(source, error);
  if (error) return std::unexpected(error);
  std::size_t copied = 0;
  for (std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    if (error) return std::unexpected(error);
    const auto& entry = *it;
    auto name = entry.path().filename();
    // A writer's temporary that another launcher left mid-write is no setting of the player's,
    // and a name with a control character is never made into a path of the game folder.
    if (name == kLoaderDependencyFile || is_temporary_name(name.native()) || has_control_character(name.native()))
      continue;
    // The type is read without following links, so a link is neither a folder nor a regular file
    // here and is skipped. This also keeps a link to a parent folder from making the recursion
    // endless.
    auto type = entry.symlink_status(error).type();
    if (error) return std::unexpected(error);
    auto target = destination / name;
    if (type == std::filesystem::file_type::directory) {
      // The same left_out list goes down, so entries from subfolders need no merging afterwards;
      // only the count has to be added.
      auto inner = copy_dir_recursive(entry.path(), target, overwrite, max_file_bytes, shown / name, left_out);
      if (!inner) return inner;
      copied += *inner;
    } else if (type == std::filesystem::file_type::regular) {
      std::error_code ignored;
      // Without overwrite the file already in the game folder wins, and it is not reported as left
      // out.
      if (!overwrite && std::filesystem::exists(target, ignored)) continue;
      // Never through a link, which may have taken the place of the file listed.
      auto failed = copy_into_player_file(entry.path(), target, {.follow_link = false, .max_bytes = max_file_bytes});
      if (failed == std::errc::file_too_large) {
        leave_out(entry.path(), max_file_bytes, shown / name, left_out);
        continue;
      }
      if (failed) return std::unexpected(failed);
      ++copied;
    }
  }
  return copied;
}

Result<ImportReport> copy_options_file(const std::filesystem::path& file, const std::filesystem::path& instance,
                                       const std::string& shown) {
  ImportReport report;
  if (auto failed = copy_options(file, instance, shown, report)) return std::unexpected(copy_failure(failed));
  return report;
}

// A source that is not full carries the path of one options file; a full one carries a folder with
// three parts to copy. Those are taken in turn, and the first that fails discards the report,
// though not the files already written.
Result<ImportReport> copy_settings_from_source(const ImportSource& source, const std::filesystem::path& game_folder) {
  auto instance = game_folder / "instance";
  if (!source.full) return copy_options_file(source.path, instance, "options.txt");

  std::error_code error;
  std::filesystem::create_directories(instance, error);
  if (error) return std::unexpected(copy_failure(error));
  ImportReport report;
  std::error_code ignored;
  // A folder without an options file is no error: its mod configurations and shaders are still
  // worth taking.
  if (std::filesystem::is_regular_file(source.path / "options.txt", ignored))
    if (auto failed = copy_options(source.path / "options.txt", instance, "options.txt", report))
      return std::unexpected(copy_failure(failed));
  // Configurations overwrite what the game folder holds, so the imported settings take effect;
  // shader packs below only fill gaps.
  auto configs = copy_dir_recursive(source.path / "config", instance / "config", true, kMaxImportedConfigBytes, "config",
                                    report.left_out);
  if (!configs) return std::unexpected(copy_failure(configs.error()));
  // A part that copied nothing gets no line, which lets an empty items list mean that nothing was
  // taken at all.
  if (*configs > 0) report.items.push_back("Configuration des mods (" + std::to_string(*configs) + ")");
  auto shaders = copy_dir_recursive(source.path / "shaderpacks", instance / "shaderpacks", false,
                                    kMaxImportedShaderPackBytes, "shaderpacks", report.left_out);
  if (!shaders) return std::unexpected(copy_failure(shaders.error()));
  if (*shaders > 0) report.items.push_back("Shaders (" + std::to_string(*shaders) + ")");
  return report;
}

namespace {

// The page's answer: {items, leftOut}. Nothing copied is a refusal, which names what was left
// out and why when something was.
Result<Json> answer_of_report(Result<ImportReport> report) {
  if (!report) return std::unexpected(report.error());
  // Three outcomes are told apart. Nothing taken but something too large gives a refusal that
  // names the files, nothing at all gives the plain refusal, and a single item taken is enough for
  // success, with files left out listed beside it.
  if (report->items.empty() && !report->left_out.empty()) {
    std::string left_out;
    // The comma goes in ahead of each name but the first, so two files read "a, b".
    for (const auto& file : report->left_out) left_out += (left_out.empty() ? "" : ", ") + file;
    return std::unexpected(fail_with_detail(fmt::format(fmt::runtime(kImportNothingTaken), left_out), kImportNothingDetail));
  }
  if (report->items.empty()) return std::unexpected(fail_with_detail(kImportNothing, kImportNothingDetail));
  Json out = Json::object();
  out["items"] = report->items;
  out["leftOut"] = report->left_out;
  return out;
}

Result<Json> import_from_source(AppContext& ctx, const std::string& id) {
  if (auto idle = ensure_idle_for_import(ctx.runtime); !idle) return std::unexpected(idle.error());
  Settings settings = load_settings(ctx.folders);
  auto folder = game_dir(ctx.folders, settings);
  if (!folder) return std::unexpected(folder.error());
  // The page sends only an id. The path comes from a new scan, so a launcher removed since the
  // page was drawn ends in the missing-source error rather than in a copy from an old path.
  auto sources = scan_import_sources(ctx);
  auto source = std::find_if(sources.begin(), sources.end(), [&](const ImportSource& s) { return s.id == id; });
  if (source == sources.end())
    return std::unexpected(fail_with_string_detail(kImportSourceMissing, "source " + id + " absente"));
  return answer_of_report(copy_settings_from_source(*source, *folder));
}

Result<Json> import_options_file(AppContext& ctx) {
  // Checked before the dialog opens, so that a player whose game is running is not asked to choose
  // a file for nothing.
  if (auto idle = ensure_idle_for_import(ctx.runtime); !idle) return std::unexpected(idle.error());
  Settings settings = load_settings(ctx.folders);
  auto folder = game_dir(ctx.folders, settings);
  if (!folder) return std::unexpected(folder.error());
  FileDialogRequest request;
  request.filters.push_back(FileFilter{std::string(kOptionsFilterName), {"txt"}});
  auto picked = choose_files(ctx, request);
  if (!picked) return std::unexpected(picked.error());
  // No choice answers null, which the page can tell from a refusal; a path that is not absolute is
  // handled the same way. Only the first file of the selection is used.
  if (picked->empty() || !picked->front().is_absolute()) return Json(nullptr);
  return answer_of_report(
      copy_options_file(picked->front(), *folder / "instance", utf8_lossy(picked->front().filename().string())));
}

}  // namespace

void register_settings_import_commands(CommandTable& table) {
  // Both imports are registered as async, as they copy files and may wait on a dialog; the prompt
  // query only loads the settings and is sync.
  table["import_from_source"] = {CommandMode::async, [](AppContext& ctx, const Json& args) -> Answer {
                                   auto id = ArgReader("import_from_source", args).text("id");
                                   if (!id) return std::unexpected(id.error());
                                   return answer_of(import_from_source(ctx, *id));
                                 }};
  table["import_options_file"] = {CommandMode::async,
                                  [](AppContext& ctx, const Json&) { return answer_of(import_options_file(ctx)); }};
  table["import_prompt_needed"] = {CommandMode::sync, [](AppContext& ctx, const Json&) -> Answer {
                                     // The stored flag says that the offer was already made, so
                                     // the answer is its opposite; nothing here sets it.
                                     return Json(!load_settings(ctx.folders).importOffered);
                                   }};
}

}  // namespace orvelle

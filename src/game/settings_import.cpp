#include "game/settings_import.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/settings.hpp"
#include "core/file_picker.hpp"
#include "install/options_file.hpp"
#include "platform/atomic_file.hpp"
#include "platform/path_names.hpp"
#include "platform/player_file.hpp"

namespace orvelle {
namespace {

CommandError copy_failure(const std::error_code& error) {
  return fail_with_string_detail(kImportCopyFailed, with_game_folder_advice("import : " + io_error_text(error), error));
}

// Another launcher's options file, a link to it included.
constexpr CopySource kOptionsSource{.follow_link = true, .max_bytes = kMaxOptionsFileBytes};
constexpr std::string_view kTooLargeLeftOut = "[jeu] import : {} laissé de côté (plus de {} octets)";

}  // namespace

Status ensure_idle_for_import(GameRuntime& runtime) {
  GamePhase phase;
  {
    std::lock_guard lock(runtime.lock);
    phase = runtime.phase;
  }
  if (phase != GamePhase::idle) return std::unexpected(fail_with_detail(kImportWhilePlaying, kImportWhilePlayingDetail));
  return {};
}

std::expected<std::size_t, std::error_code> copy_dir_recursive(const std::filesystem::path& source,
                                                               const std::filesystem::path& destination,
                                                               bool overwrite, std::uintmax_t max_file_bytes) {
  std::error_code error;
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
    auto type = entry.symlink_status(error).type();
    if (error) return std::unexpected(error);
    auto target = destination / name;
    if (type == std::filesystem::file_type::directory) {
      auto inner = copy_dir_recursive(entry.path(), target, overwrite, max_file_bytes);
      if (!inner) return inner;
      copied += *inner;
    } else if (type == std::filesystem::file_type::regular) {
      std::error_code ignored;
      if (!overwrite && std::filesystem::exists(target, ignored)) continue;
      // Never through a link, which may have taken the place of the file listed.
      auto failed = copy_into_player_file(entry.path(), target, {.follow_link = false, .max_bytes = max_file_bytes});
      if (failed == std::errc::file_too_large) {
        write_stderr_line(fmt::format(fmt::runtime(kTooLargeLeftOut), entry.path().string(), max_file_bytes));
        continue;
      }
      if (failed) return std::unexpected(failed);
      ++copied;
    }
  }
  return copied;
}

Result<std::vector<std::string>> copy_options_file(const std::filesystem::path& file,
                                                   const std::filesystem::path& instance) {
  if (auto failed = copy_into_player_file(file, instance / "options.txt", kOptionsSource))
    return std::unexpected(copy_failure(failed));
  return std::vector<std::string>{std::string(kOptionsLabel)};
}

Result<std::vector<std::string>> copy_settings_from_source(const ImportSource& source,
                                                           const std::filesystem::path& game_folder) {
  auto instance = game_folder / "instance";
  if (!source.full) return copy_options_file(source.path, instance);

  std::error_code error;
  std::filesystem::create_directories(instance, error);
  if (error) return std::unexpected(copy_failure(error));
  std::vector<std::string> copied;
  std::error_code ignored;
  if (std::filesystem::is_regular_file(source.path / "options.txt", ignored)) {
    if (auto failed = copy_into_player_file(source.path / "options.txt", instance / "options.txt", kOptionsSource))
      return std::unexpected(copy_failure(failed));
    copied.emplace_back(kOptionsLabel);
  }
  auto configs = copy_dir_recursive(source.path / "config", instance / "config", true, kMaxImportedConfigBytes);
  if (!configs) return std::unexpected(copy_failure(configs.error()));
  if (*configs > 0) copied.push_back("Configuration des mods (" + std::to_string(*configs) + ")");
  auto shaders = copy_dir_recursive(source.path / "shaderpacks", instance / "shaderpacks", false, kMaxImportedShaderPackBytes);
  if (!shaders) return std::unexpected(copy_failure(shaders.error()));
  if (*shaders > 0) copied.push_back("Shaders (" + std::to_string(*shaders) + ")");
  return copied;
}

namespace {

Result<std::vector<std::string>> import_from_source(AppContext& ctx, const std::string& id) {
  if (auto idle = ensure_idle_for_import(ctx.runtime); !idle) return std::unexpected(idle.error());
  Settings settings = load_settings(ctx.folders);
  auto folder = game_dir(ctx.folders, settings);
  if (!folder) return std::unexpected(folder.error());
  auto sources = scan_import_sources(ctx);
  auto source = std::find_if(sources.begin(), sources.end(), [&](const ImportSource& s) { return s.id == id; });
  if (source == sources.end())
    return std::unexpected(fail_with_string_detail(kImportSourceMissing, "source " + id + " absente"));
  auto copied = copy_settings_from_source(*source, *folder);
  if (!copied) return copied;
  if (copied->empty()) return std::unexpected(fail_with_detail(kImportNothing, kImportNothingDetail));
  return copied;
}

Result<Json> import_options_file(AppContext& ctx) {
  if (auto idle = ensure_idle_for_import(ctx.runtime); !idle) return std::unexpected(idle.error());
  Settings settings = load_settings(ctx.folders);
  auto folder = game_dir(ctx.folders, settings);
  if (!folder) return std::unexpected(folder.error());
  FileDialogRequest request;
  request.filters.push_back(FileFilter{std::string(kOptionsFilterName), {"txt"}});
  auto picked = choose_files(ctx, request);
  if (!picked) return std::unexpected(picked.error());
  if (picked->empty() || !picked->front().is_absolute()) return Json(nullptr);
  auto copied = copy_options_file(picked->front(), *folder / "instance");
  if (!copied) return std::unexpected(copied.error());
  return Json(*copied);
}

}  // namespace

void register_settings_import_commands(CommandTable& table) {
  table["import_from_source"] = {CommandMode::async, [](AppContext& ctx, const Json& args) -> Answer {
                                   auto id = ArgReader("import_from_source", args).text("id");
                                   if (!id) return std::unexpected(id.error());
                                   return answer_of(import_from_source(ctx, *id));
                                 }};
  table["import_options_file"] = {CommandMode::async,
                                  [](AppContext& ctx, const Json&) { return answer_of(import_options_file(ctx)); }};
  table["import_prompt_needed"] = {CommandMode::sync, [](AppContext& ctx, const Json&) -> Answer {
                                     return Json(!load_settings(ctx.folders).importOffered);
                                   }};
}

}  // namespace orvelle

/*
 * Stores an installation's progress as install.json and reads it back, and works out the paths an
 * installation uses. encode_txn and decode_txn convert between a Txn and its JSON text through
 * name tables indexed by enum value, so those tables and the enums must keep the same order.
 * write_txn fills a temporary file, flushes it, renames it over install.json and flushes the
 * folder, so a reader finds the old record or the new one, not half of one. read_txn gives the
 * same empty result for an absent journal and an unusable one.
 */
#include "updater/txn_journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <sstream>

#include <fmt/format.h>

#include "core/command_error.hpp"
#include "core/json_record.hpp"
#include "core/text.hpp"
#include "platform/file_read.hpp"
#include "updater/disk_flush.hpp"
#include "updater/fault_points.hpp"

namespace orvelle {
namespace {

// In TxnMode's order. These words are what journals hold, so renaming one makes decode_txn refuse
// a journal written with the old word.
constexpr std::array kModeNames{"swap", "rename", "admin"};
// In TxnStep's order, and stored like the mode names; kStepDisplay must gain an entry at the same
// position as this table.
constexpr std::array kStepNames{"prepared", "extracted", "checked", "backed_up", "swapping", "swapped",
                                "awaiting_stable"};
constexpr std::array kStepDisplay{"Prepared", "Extracted", "Checked", "BackedUp", "Swapping", "Swapped",
                                  "AwaitingStable"};
// Root's old AppDir beside the AppDir: ".NAME.ancienne-TAG".
constexpr std::string_view kAdminOldSlotMark = "ancienne-";
constexpr const char* kInvalidPath = "path contains invalid UTF-8 characters";
// A journal is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxJournalBytes = 1 << 20;

// Reads errno, so it must run before a call that may overwrite it: write_txn saves its result
// before closing the descriptor.
std::error_code last_error() { return {errno, std::system_category()}; }

// Matches exactly, case included. The index found becomes the enum's value in decode_txn.
template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<const char*, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i)
    if (name == names[i]) return i;
  return std::nullopt;
}

}  // namespace

// The index is not range-checked here or in the two functions below. The casts in decode_txn use
// only indexes found in the tables.
std::string_view txn_mode_name(TxnMode mode) { return kModeNames[static_cast<std::size_t>(mode)]; }
std::string_view txn_step_name(TxnStep step) { return kStepNames[static_cast<std::size_t>(step)]; }
std::string_view txn_step_display_name(TxnStep step) { return kStepDisplay[static_cast<std::size_t>(step)]; }
// Relies on the enum's declaration order: backed_up gives true, while swapping, swapped and
// awaiting_stable give false. A new step must be declared on the right side of swapping.
bool step_before_swapping(TxnStep step) { return step < TxnStep::swapping; }

std::string Txn::label() const { return from + " → " + to; }

// For /opt/X.AppDir and "ancienne-17-4" this gives /opt/.X.AppDir.ancienne-17-4.
std::filesystem::path beside_app(const std::filesystem::path& app, std::string_view what) {
  return app.parent_path() / fmt::format(".{}.{}", app.filename().native(), what);
}

// Sets staging, newApp, oldSlot and backup; app, mode and step stay the caller's to fill. With
// /opt/X.AppDir, tag 17-4 and a writable folder, staging is /opt/.X.AppDir.maj-17-4 and newApp is
// nouvelle/X.AppDir inside it.
void set_installation_paths(Txn& txn, const std::filesystem::path& app, const std::filesystem::path& updater_dir,
                            std::string_view tag, bool writable) {
  std::string name = app.filename().native();
  std::filesystem::path parent = app.parent_path().empty() ? std::filesystem::path("/") : app.parent_path();
  txn.staging = writable ? parent / fmt::format(".{}.maj-{}", name, tag) : updater_dir / fmt::format("travail-{}", tag);
  txn.newApp = txn.staging / "nouvelle" / name;
  // Root's old AppDir never leaves root's folder: set aside beside it, not in the player's.
  txn.oldSlot = writable ? txn.staging / "ancienne.AppDir"
                         : beside_app(app, fmt::format("{}{}", kAdminOldSlotMark, tag));
  // Carries no tag, so successive installations of an AppDir with the same name share one backup
  // path.
  txn.backup = updater_dir / "backup" / name;
}

// Splits at the first dash: "17-4" passes, "17-" fails on its empty second part, and "1-2-3" fails
// because "2-3" is not all digits.
bool is_installation_tag(std::string_view tag) {
  auto dash = tag.find('-');
  auto digits = [](std::string_view part) {
    // Twenty digits is the length of the largest 64-bit unsigned number; only the length is
    // bounded, not the value.
    return !part.empty() && part.size() <= 20 && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return dash != std::string_view::npos && digits(tag.substr(0, dash)) && digits(tag.substr(dash + 1));
}

// Rebuilds the prefix set_installation_paths uses, so the two stay in step. For X.AppDir,
// ".X.AppDir.ancienne-17-4" matches, but another AppDir's name or a tag with extra text does not.
bool is_admin_old_slot_name(const std::filesystem::path& app, std::string_view name) {
  auto mark = beside_app(app, kAdminOldSlotMark).filename().native();
  return name.starts_with(mark) && is_installation_tag(name.substr(mark.size()));
}

std::optional<std::string> encode_txn(const Txn& txn, std::string* error) {
  // A Linux path may hold arbitrary bytes but JSON text must be UTF-8, so such a path is refused
  // rather than altered into one that names something else.
  for (const auto* path : {&txn.app, &txn.staging, &txn.newApp, &txn.oldSlot, &txn.backup}) {
    if (!is_valid_utf8(path->native())) {
      if (error) *error = kInvalidPath;
      return std::nullopt;
    }
  }
  Json record = {{"from", txn.from},
                 {"to", txn.to},
                 {"app", txn.app.native()},
                 {"staging", txn.staging.native()},
                 {"newApp", txn.newApp.native()},
                 {"oldSlot", txn.oldSlot.native()},
                 {"backup", txn.backup.native()},
                 {"mode", txn_mode_name(txn.mode)},
                 {"step", txn_step_name(txn.step)},
                 {"oldDev", txn.oldDev},
                 {"oldIno", txn.oldIno},
                 {"startedAt", txn.startedAt},
                 {"starts", txn.starts}};
  return write_json_pretty(record);
}

std::optional<Txn> decode_txn(std::string_view text) {
  if (text.size() > kMaxJournalBytes || !is_valid_utf8(text)) return std::nullopt;
  auto json = parse_json_strict(text, {.max_depth = 8, .last_duplicate_wins = true});
  if (!json || !json->is_object()) return std::nullopt;
  const Json& o = *json;
  auto from = required<std::string>(o, "from");
  auto to = required<std::string>(o, "to");
  auto app = required<std::string>(o, "app");
  auto staging = required<std::string>(o, "staging");
  auto new_app = required<std::string>(o, "newApp");
  auto old_slot = required<std::string>(o, "oldSlot");
  auto backup = required<std::string>(o, "backup");
  auto mode = required<std::string>(o, "mode");
  auto step = required<std::string>(o, "step");
  auto dev = required<std::uint64_t>(o, "oldDev");
  auto ino = required<std::uint64_t>(o, "oldIno");
  auto started = required<std::uint64_t>(o, "startedAt");
  // The one field with a default: a journal lacking it is still read, with a count of 0.
  auto starts = defaulted<std::uint32_t>(o, "starts", 0);
  if (!from || !to || !app || !staging || !new_app || !old_slot || !backup || !mode || !step || !dev || !ino ||
      !started || !starts)
    return std::nullopt;
  // An unknown word refuses the whole journal, which also keeps the casts below within the enums.
  auto mode_index = index_of(kModeNames, *mode);
  auto step_index = index_of(kStepNames, *step);
  if (!mode_index || !step_index) return std::nullopt;
  // Values go in by position and must follow Txn's member order. The leading ones are all strings
  // here, so swapping two would still compile.
  return Txn{*from,    *to,  *app,      *staging,
             *new_app, *old_slot, *backup, static_cast<TxnMode>(*mode_index), static_cast<TxnStep>(*step_index),
             *dev,     *ino, *started, *starts};
}

std::optional<Txn> read_txn(const std::filesystem::path& dir, std::string_view name) {
  auto text = read_whole_file(dir / name, kMaxJournalBytes);
  if (!text) return std::nullopt;
  return decode_txn(*text);
}

std::expected<void, std::string> write_txn(const std::filesystem::path& dir, const Txn& txn) {
  auto fail = [](std::error_code ec) { return std::unexpected(io_error_text(ec)); };
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(ec);
  // In the same folder as install.json, so the rename can replace it atomically. O_TRUNC discards
  // whatever an interrupted write left under this fixed name.
  auto tmp = dir / "install.json.tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(last_error());
  std::string error;
  auto text = encode_txn(txn, &error);
  if (!text) {
    ::close(fd);
    return std::unexpected(error);
  }
  std::string_view rest = *text;
  // write may accept only part of the text, so the loop continues from the first byte not taken
  // and retries when a signal interrupts it.
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ec = last_error();
      ::close(fd);
      return fail(ec);
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Must come before the rename: otherwise a power cut could leave install.json in place without
  // its content.
  if (::fsync(fd) != 0) {
    ec = last_error();
    ::close(fd);
    return fail(ec);
  }
  ::close(fd);
  if (auto fault = fault_point("journal.tmp")) return fail(fault);
  auto target = dir / "install.json";
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(last_error());
  // The rename is a change to the folder, so it needs the folder's own flush to survive a power
  // cut.
  flush_folder(dir);
  // An error from here comes with the new journal already in place; one from "journal.tmp" leaves
  // the previous journal standing.
  if (auto fault = fault_point("journal.rename")) return fail(fault);
  return {};
}

void delete_txn(const std::filesystem::path& dir) {
  // With no journal removed there is nothing to flush. After a removal, the flush keeps a power
  // cut from bringing the finished journal back.
  if (::unlink((dir / "install.json").c_str()) != 0) return;
  flush_folder(dir);
  fault_point("journal.delete");
}

}  // namespace orvelle

// The install journal install.json: how far an installation has got, written durably
// before each irreversible action so that the next start can finish or undo it.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvelle {

enum class TxnMode { swap, rename, admin };
enum class TxnStep { prepared, extracted, checked, backed_up, swapping, swapped, awaiting_stable };

std::string_view txn_mode_name(TxnMode mode);
std::string_view txn_step_name(TxnStep step);          // as stored: "backed_up"
std::string_view txn_step_display_name(TxnStep step);  // as logged: "BackedUp"
bool step_before_swapping(TxnStep step);

struct Txn {
  std::string from;
  std::string to;
  std::filesystem::path app;
  std::filesystem::path staging;
  std::filesystem::path newApp;
  std::filesystem::path oldSlot;
  std::filesystem::path backup;
  TxnMode mode = TxnMode::swap;
  TxnStep step = TxnStep::prepared;
  std::uint64_t oldDev = 0;
  std::uint64_t oldIno = 0;
  std::uint64_t startedAt = 0;
  std::uint32_t starts = 0;

  std::string label() const;  // "{from} → {to}"
};

// A name in the AppDir's own folder, so that a rename puts the tree in place in one step.
std::filesystem::path beside_app(const std::filesystem::path& app, std::string_view what);

// The paths an installation of the AppDir at `app` writes in its journal, from its tag
// ("{millis}-{pid}"): the work folder beside the AppDir, or in the updater folder when
// root replaces it (`writable` false); the unpacked AppDir under the AppDir's name; the old
// slot; the backup.
void set_installation_paths(Txn& txn, const std::filesystem::path& app, const std::filesystem::path& updater_dir,
                            std::string_view tag, bool writable);

// "{millis}-{pid}", as an installation makes its tag.
bool is_installation_tag(std::string_view tag);

// Whether `name` is one an administrator installation of the AppDir at `app` gives the old
// AppDir it sets aside beside it, whatever its tag.
bool is_admin_old_slot_name(const std::filesystem::path& app, std::string_view name);

// The exact bytes of install.json; an error when a path is not UTF-8.
std::optional<std::string> encode_txn(const Txn& txn, std::string* error);
std::optional<Txn> decode_txn(std::string_view text);

// install.json, or the journal under `name` beside it.
std::optional<Txn> read_txn(const std::filesystem::path& dir, std::string_view name = "install.json");
// The error is the system's text (or the writer's, for a path that is not UTF-8).
inline constexpr std::string_view kJournalFailed = "journal d'installation : {}";
std::expected<void, std::string> write_txn(const std::filesystem::path& dir, const Txn& txn);
void delete_txn(const std::filesystem::path& dir);

}  // namespace orvelle

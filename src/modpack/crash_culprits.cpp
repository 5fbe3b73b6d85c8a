#include "modpack/crash_culprits.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "modpack/ascii.hpp"
#include "modpack/mod_metadata.hpp"
#include "modpack/personal_mods.hpp"
#include "platform/file_read.hpp"

namespace orvelle {
namespace {

constexpr std::array<std::string_view, 7> kCrashKeywords = {"caused by", "exception", "error",       "crashed",
                                                            "mixin",     "incompatible", "mod '"};

bool has_keyword(std::string_view lower) {
  for (auto keyword : kCrashKeywords)
    if (lower.find(keyword) != std::string_view::npos) return true;
  return false;
}

constexpr std::size_t longest_keyword() {
  std::size_t longest = 0;
  for (auto keyword : kCrashKeywords) longest = std::max(longest, keyword.size());
  return longest;
}

// Looks with `look` in `piece` and in the join of `tail`, the last `keep` bytes before it,
// with its start, so that a match of up to `keep` + 1 bytes across the two is seen; then
// leaves the last `keep` bytes of both in `tail`.
template <typename Look>
void look_across(std::string& tail, std::string_view piece, std::size_t keep, Look look) {
  tail.append(piece.substr(0, keep));
  look(std::string_view(tail));
  look(piece);
  if (piece.size() > keep) tail.assign(piece.substr(piece.size() - keep));
  else tail.erase(0, tail.size() > keep ? tail.size() - keep : 0);
}

}  // namespace

bool is_crash_line(std::string_view line) { return has_keyword(ascii_lower(line)); }

namespace {

// Searches ids in the crash lines of an output given piece by piece, as they would be found in
// those lines lower-cased and joined with line feeds, holding only the bytes a match may still
// begin in. Whether a line is a crash line is known at its end only: what its bytes match is
// kept aside until then.
class CitationSearch {
 public:
  explicit CitationSearch(std::vector<std::string> ids)
      : ids_(std::move(ids)), cited_(ids_.size(), false), line_hits_(ids_.size(), false) {
    for (const auto& id : ids_) longest_id_ = std::max(longest_id_, id.size());
  }

  // `text` is lower-cased in place.
  void feed(std::string& text) {
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::string_view rest = text;
    while (!rest.empty()) {
      auto feed = rest.find('\n');
      std::string_view piece = rest.substr(0, feed);
      // A carriage return is a line's own only when no line feed follows it.
      if (held_return_ && !(piece.empty() && feed != std::string_view::npos)) take("\r");
      held_return_ = false;
      if (piece.ends_with('\r')) {
        piece.remove_suffix(1);
        held_return_ = feed == std::string_view::npos;
      }
      take(piece);
      if (feed == std::string_view::npos) return;
      end_line();
      rest.remove_prefix(feed + 1);
    }
  }

  std::vector<bool> finish() {
    if (held_return_) take("\r");
    end_line();
    return cited_;
  }

 private:
  void take(std::string_view lower) {
    if (!crash_line_)
      look_across(keyword_tail_, lower, longest_keyword() - 1,
                  [&](std::string_view text) { crash_line_ = crash_line_ || has_keyword(text); });
    if (longest_id_ == 0) return;
    look_across(matched_tail_, lower, longest_id_ - 1, [&](std::string_view text) {
      for (std::size_t i = 0; i < ids_.size(); ++i)
        if (!cited_[i] && !line_hits_[i] && text.find(ids_[i]) != std::string_view::npos) line_hits_[i] = true;
    });
  }

  void end_line() {
    if (crash_line_) {
      for (std::size_t i = 0; i < ids_.size(); ++i) cited_[i] = cited_[i] || line_hits_[i];
      // The next crash line joins behind a line feed.
      look_across(matched_tail_, "\n", longest_id_ > 0 ? longest_id_ - 1 : 0, [](std::string_view) {});
      committed_tail_ = matched_tail_;
    }
    matched_tail_ = committed_tail_;
    line_hits_.assign(ids_.size(), false);
    crash_line_ = false;
    keyword_tail_.clear();
  }

  std::vector<std::string> ids_;
  std::size_t longest_id_ = 0;
  std::vector<bool> cited_;
  std::vector<bool> line_hits_;
  bool crash_line_ = false;
  bool held_return_ = false;
  std::string keyword_tail_;
  std::string matched_tail_;    // the joined crash lines with this line behind them, their end
  std::string committed_tail_;  // the same without this line
};

// The enabled personal mods cited by the output that `read` hands to its callback piece by piece.
template <typename Read>
std::vector<CrashedMod> cited_mods(const std::filesystem::path& folder, Read read) {
  std::vector<CrashedMod> mods;
  std::vector<std::string> ids;
  for (const auto& mod : list_mod_jars(folder)) {
    if (!mod.enabled) continue;
    auto info = read_fabric_mod_info(folder / mod.file);
    if (!info.id) continue;
    std::string id = ascii_lower(*info.id);
    if (id.size() < kMinCitedIdBytes) continue;
    mods.push_back(CrashedMod{mod.name, mod.file});
    ids.push_back(std::move(id));
  }
  CitationSearch search(std::move(ids));
  if (!read([&](std::string& text) { search.feed(text); })) return {};
  auto cited = search.finish();
  std::vector<CrashedMod> named;
  for (std::size_t i = 0; i < mods.size(); ++i)
    if (cited[i]) named.push_back(std::move(mods[i]));
  return named;
}

}  // namespace

std::vector<CrashedMod> find_crash_culprits(const std::filesystem::path& folder, std::string_view crash_text) {
  return cited_mods(folder, [&](const auto& feed) {
    std::string text(crash_text);
    feed(text);
    return true;
  });
}

std::vector<CrashedMod> find_crash_culprits_in_file(const std::filesystem::path& folder,
                                                    const std::filesystem::path& output) {
  return cited_mods(folder, [&](const auto& feed) {
    Utf8LossyStream decoder;
    std::string text;
    auto failed = read_last_lines_in_pieces(output, kCrashSearchBytes, std::size_t{1} << 20, [&](std::string_view piece) {
      decoder.decode(piece, text);
      feed(text);
    });
    decoder.finish(text);
    feed(text);
    return !failed;  // an output that cannot be read, or none, cites no mod
  });
}

Json crashed_mods_json(const std::vector<CrashedMod>& mods) {
  Json out = Json::array();
  for (const auto& mod : mods) out.push_back(Json{{"file", mod.file}, {"name", mod.name}});
  return out;
}

}  // namespace orvelle

/*
 * Compares the documents prepared for publication with the draft the staff member was shown, and
 * refuses when they differ. For each document, the audience gives a rank, the text is parsed and
 * validated, and the shown view is reduced to what that audience should receive; then versions,
 * mods and configurations are compared. Differences from all documents are gathered into one
 * refusal, whereas a missing draft or an unusable document ends the check at once. The reduced
 * draft points into the view, which must outlive it.
 */
#include "admin/publication_check.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "core/text.hpp"
#include "modpack/modpack.hpp"

namespace orvelle {
namespace {

// A refusal names this many differences at most, then how many more there are.
constexpr std::size_t kNamedDifferences = 6;

// The tabs of the administration page, widest audience first: a document for an audience
// holds the mods of that tab and of every wider one.
constexpr std::pair<std::string_view, std::string_view> kAudiences[] = {{"all", "Tous"}, {"staff", "Staff"}, {"host", "Hosts"}};

// The position in kAudiences is the rank: "all" is 0, "staff" 1, "host" 2. Reordering that table
// would change which mods each document is expected to hold.
std::optional<std::size_t> audience_rank(std::string_view audience) {
  for (std::size_t rank = 0; rank < std::size(kAudiences); ++rank)
    if (kAudiences[rank].first == audience) return rank;
  return std::nullopt;
}

// The member, or null when the value is no object or lacks it.
const Json& member(const Json& object, std::string_view key) {
  // Static because a reference to it is returned. Since a null has no members either, calls can be
  // nested without testing each level.
  static const Json kNothing;
  if (!object.is_object()) return kNothing;
  auto found = object.find(key);
  return found != object.end() ? *found : kNothing;
}

// A missing or non-text member reads as empty, so a malformed view shows up as a difference
// instead of an exception.
std::string text_at(const Json& object, std::string_view key) {
  const Json& found = member(object, key);
  return found.is_string() ? found.get<std::string>() : std::string();
}

std::string lower(std::string text) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return (char)std::tolower(c); });
  return text;
}

// The draft as the view showed it, for one audience.
struct ShownDraft {
  std::optional<std::string> version;  // the next version the view offered
  std::string minecraft;
  std::optional<std::string> fabric_loader;  // only when the view names it
  std::vector<const Json*> mods;
  std::vector<const Json*> configs;
};

// Reduces the view to what a document of audience `rank` should contain. The expected version is
// found under versioning, options, `bump`, then "beta" or "release"; if a step is missing, the
// version stays empty.
ShownDraft shown_draft_for(const Json& view, bool beta, std::string_view bump, std::size_t rank) {
  ShownDraft draft;
  const Json& drafted = member(view, "draft");
  draft.minecraft = text_at(drafted, "minecraftVersion");
  if (const Json& loader = member(drafted, "fabricLoaderVersion"); loader.is_string()) draft.fabric_loader = loader.get<std::string>();
  const Json& next = member(member(member(view, "versioning"), "options"), bump);
  if (const Json& version = member(next, beta ? "beta" : "release"); version.is_string()) draft.version = version.get<std::string>();
  if (const Json& mods = member(drafted, "mods"); mods.is_array())
    for (const auto& mod : mods) {
      auto audience = audience_rank(text_at(mod, "audience"));
      // For "staff" (rank 1), mods marked "all" (0) and "staff" (1) are kept and "host" (2) is
      // left out. A mod with an unknown audience is expected nowhere, so finding it in a document
      // counts as an extra mod.
      if (audience && *audience <= rank) draft.mods.push_back(&mod);
    }
  // Configurations have no audience filter: the full list is expected in each document. They sit
  // beside "draft" in the view, not inside it.
  if (const Json& configs = member(view, "configs"); configs.is_array())
    for (const auto& config : configs) draft.configs.push_back(&config);
  return draft;
}

// Gathers the differences of one document, each prefixed with its tab, as in "Staff : mod manquant
// : ...". It keeps a view of the tab's name, so that text must outlive it.
class Differences {
 public:
  explicit Differences(std::string_view where) : where_(where) {}
  void add(std::string what) { found_.push_back(fmt::format("{} : {}", where_, what)); }
  bool empty() const { return found_.empty(); }
  void append_to(std::vector<std::string>& all) const { all.insert(all.end(), found_.begin(), found_.end()); }

 private:
  std::string_view where_;
  std::vector<std::string> found_;
};

// Matches mods by id, so their order doesn't matter. An id absent from the draft is an extra, a
// second occurrence is a duplicate, and neither has its fields compared. Ids never met in the
// document are reported as missing at the end.
void compare_mods(const std::vector<ModFile>& prepared, const std::vector<const Json*>& shown, Differences& out) {
  std::map<std::string, const Json*> by_id;
  for (const Json* mod : shown) by_id.emplace(text_at(*mod, "id"), mod);
  std::set<std::string> met;
  for (const auto& mod : prepared) {
    auto found = by_id.find(mod.id);
    if (found == by_id.end()) {
      out.add(fmt::format("mod en plus : {} ({})", isolated(mod.name), isolated(mod.file)));
      continue;
    }
    if (!met.insert(mod.id).second) {
      out.add(fmt::format("{} deux fois", isolated(mod.name)));
      continue;
    }
    const Json& seen = *found->second;
    const std::string name = isolated(text_at(seen, "name"));
    auto field = [&](std::string_view label, const std::string& got, const std::string& expected) {
      // The raw texts are compared; isolated() is applied to what is displayed, so it can't hide
      // or create a difference.
      if (got != expected) out.add(fmt::format("{} : {} {} au lieu de {}", name, label, isolated(got), isolated(expected)));
    };
    field("nom", mod.name, text_at(seen, "name"));
    field("version", mod.version, text_at(seen, "version"));
    field("fichier", mod.file, text_at(seen, "file"));
    const Json& size = member(seen, "size");
    // A size that is absent, negative or fractional in the view counts as a difference, even
    // before its value is compared.
    if (!size.is_number_unsigned() || size.get<std::uint64_t>() != mod.size)
      out.add(fmt::format("{} : {} octets au lieu de {}", name, mod.size, size.is_number() ? size.dump() : "?"));
    // The view names a digest when the service sends one; without it, the rest still has to match.
    const std::string digest = text_at(seen, "sha256");
    // Hexadecimal digests may differ in letter case and still be equal, hence both sides are
    // lowered.
    if (!digest.empty() && lower(digest) != lower(mod.sha256))
      out.add(fmt::format("{} : contenu du jar différent (empreinte SHA-256)", name));
  }
  for (const auto& [id, mod] : by_id)
    if (!met.contains(id)) out.add(fmt::format("mod manquant : {}", isolated(text_at(*mod, "name"))));
}

// Same method as for the mods, with the path as the key; the content must match exactly.
void compare_configs(const std::vector<ConfigFile>& prepared, const std::vector<const Json*>& shown, Differences& out) {
  std::map<std::string, const Json*> by_path;
  for (const Json* config : shown) by_path.emplace(text_at(*config, "path"), config);
  std::set<std::string> met;
  for (const auto& config : prepared) {
    const std::string path = isolated(config.path);
    auto found = by_path.find(config.path);
    if (found == by_path.end()) {
      out.add(fmt::format("configuration en plus : {}", path));
      continue;
    }
    if (!met.insert(config.path).second) {
      out.add(fmt::format("configuration {} deux fois", path));
      continue;
    }
    if (config.content != text_at(*found->second, "content")) out.add(fmt::format("configuration {} : contenu différent", path));
    const Json& force = member(*found->second, "force");  // absent: the players' file is kept
    // A "force" that is absent or not a boolean counts as false. So a prepared file with force
    // true against a view without it is reported as replacing the players' file.
    if ((force.is_boolean() && force.get<bool>()) != config.force)
      out.add(fmt::format("configuration {} : {}", path,
                          config.force ? "remplacerait le fichier des joueurs" : "ne remplacerait plus le fichier des joueurs"));
  }
  for (const auto& [path, config] : by_path)
    if (!met.contains(path)) out.add(fmt::format("configuration manquante : {}", isolated(path)));
}

void compare(const Modpack& prepared, const ShownDraft& shown, Differences& out) {
  // Both sides are optional: two absent versions are equal, and one absent against "1.2.0" is a
  // difference, displayed with an empty text.
  if (prepared.version != shown.version)
    out.add(fmt::format("version {} au lieu de {}", isolated(prepared.version.value_or("")), isolated(shown.version.value_or(""))));
  if (prepared.minecraftVersion != shown.minecraft)
    out.add(fmt::format("Minecraft {} au lieu de {}", isolated(prepared.minecraftVersion), isolated(shown.minecraft)));
  // Skipped when the view names no loader version, as there is nothing to compare with.
  if (shown.fabric_loader && prepared.fabricLoaderVersion != *shown.fabric_loader)
    out.add(fmt::format("Fabric {} au lieu de {}", isolated(prepared.fabricLoaderVersion), isolated(*shown.fabric_loader)));
  compare_mods(prepared.mods, shown.mods, out);
  compare_configs(prepared.configs, shown.configs, out);
}

// With 8 differences, the first six are joined by " ; " and the text ends in " ; et 2 de plus".
// With exactly six, there is no ending.
std::string listed(const std::vector<std::string>& differences) {
  std::string text;
  for (std::size_t i = 0; i < differences.size() && i < kNamedDifferences; ++i) text += (i ? " ; " : "") + differences[i];
  if (differences.size() > kNamedDifferences) text += fmt::format(" ; et {} de plus", differences.size() - kNamedDifferences);
  return text;
}

}  // namespace

Status check_prepared_documents(const Json& shown_view, bool beta, std::string_view bump,
                                const std::vector<PreparedText>& documents) {
  // Without a draft object there is nothing to compare with, so this refuses before any document
  // is read.
  if (!member(shown_view, "draft").is_object())
    return std::unexpected(fail_with_detail(kNoShownDraft, "publication : vue du brouillon sans brouillon"));
  std::vector<std::string> differences;
  for (const auto& document : documents) {
    auto rank = audience_rank(document.audience);
    if (!rank) {
      // With no rank, the expected content can't be worked out; the document is recorded as a
      // difference and the others are still checked.
      differences.push_back(fmt::format("variante inconnue : {}", isolated(document.audience)));
      continue;
    }
    const std::string_view where = kAudiences[*rank].second;
    // Parsing comes first, then the check of the entries, so the comparison works on a document
    // that passed both. A failure of either returns at once and leaves out differences found in
    // earlier documents.
    auto prepared = parse_modpack(document.text);
    if (!prepared)
      return std::unexpected(fail_owned_with_detail(fmt::format(fmt::runtime(kPreparedUnreadable), where),
                                                    fmt::format("publication : {} : {}", where, prepared.error())));
    if (!check_modpack_entries(*prepared))
      return std::unexpected(fail_owned_with_detail(fmt::format(fmt::runtime(kPreparedRefusedByPlayers), where),
                                                    fmt::format("publication : {} refusé à la validation", where)));
    Differences found(where);
    compare(*prepared, shown_draft_for(shown_view, beta, bump, *rank), found);
    found.append_to(differences);
  }
  if (differences.empty()) return {};
  const std::string list = listed(differences);
  // The message carries the shortened list, while the detail is a fixed sentence without it.
  return std::unexpected(fail_owned_with_detail(fmt::format(fmt::runtime(kPreparedDiffers), list),
                                                "publication : modpack préparé différent du brouillon affiché"));
}

}  // namespace orvelle

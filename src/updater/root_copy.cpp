#include "updater/root_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/command_error.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/text.hpp"
#include "updater/bundle_manifest.hpp"
#include "updater/minisign.hpp"
#include "updater/replacement.hpp"
#include "updater/txn_journal.hpp"

namespace orvelle {
namespace {

namespace fs = std::filesystem;

// Why a tree fails its check; the same check decides every restore, the player's too.
constexpr std::string_view kNotAFolder = "{} n'est pas un dossier";
constexpr std::string_view kUnreadable = "lecture de {} : {}";
constexpr std::string_view kManifestRefused = "manifeste refusé : {}";
constexpr std::string_view kOtherRelease = "{} n'est pas la version {} signée ({})";
constexpr std::string_view kDiffers = "{} diffère du manifeste signé";
constexpr std::string_view kMissing = "{} manque";
constexpr std::string_view kUnlisted = "{} n'est pas dans le manifeste signé";
// The trusted comment packaging/release signs a manifest with.
constexpr std::string_view kReleaseComment = "Orvelle {} manifest";

// Why the launcher asks for no administrator step (update.log).
constexpr std::string_view kFolderAboveRefused =
    "pas de droits administrateur : le dossier {} contient l'application mais n'appartient pas à root, ou "
    "d'autres comptes peuvent y écrire ; placez l'application dans un dossier de root, comme /opt, pour qu'elle "
    "puisse se mettre à jour.";

// What root's scripts print before they stop, having changed nothing.
constexpr std::string_view kFolderAboveOpen =
    "un dossier au-dessus de {} n'appartient pas à root, ou d'autres comptes peuvent y écrire : rien n'a été changé.";
constexpr std::string_view kSourceRefused = "{} n'est pas un dossier ou a été remplacé par un lien : rien n'a été changé.";
constexpr std::string_view kCopyUnfinished =
    "la copie de {} a échoué ou n'a pas abouti dans le temps imparti : rien n'a été changé.";
constexpr std::string_view kCopyRefused =
    "la copie de {} diffère de ce que le launcher a vérifié (manifeste signé) : rien n'a été changé.";
constexpr std::string_view kPlaceRefused = "la copie vérifiée n'a pas pu être mise en place : rien n'a été changé.";

// Root's own folders beside the AppDir: ".NAME.root.XXXXXX".
constexpr std::string_view kRootFolderMark = "root.";

// The listing, then every file's bytes, in the order and form the launcher's digest reads
// them (see root_copy_digest), run inside root's copy.
constexpr std::string_view kDigestOfCopy =
    "cd \"$w/copie\" && { LC_ALL=C /usr/bin/find . -print0 | LC_ALL=C /usr/bin/sort -z | "
    "LC_ALL=C /usr/bin/xargs -0r /bin/sh -c 'exec /usr/bin/find \"$@\" -maxdepth 0 "
    "\\( -type f -printf \"%p\\0f\\0%U:%G\\0%m\\0%s\\0\" \\) -o \\( -type l -printf \"%p\\0l\\0%U:%G\\0%l\\0\" \\) -o "
    "\\( -type d -printf \"%p\\0d\\0%U:%G\\0%m\\0\" \\) -o -printf \"%p\\0?\\0%U:%G\\0\"' sh && "
    "LC_ALL=C /usr/bin/find . -type f -print0 | LC_ALL=C /usr/bin/sort -z | /usr/bin/xargs -0r /bin/cat; } | "
    "/usr/bin/sha256sum";

// The fragments of root's scripts. Paths are named once, as shell variables.
constexpr std::string_view kNamed = "app={0}; old={1}; src={2}; aside={3}; ";
// Each folder checked prints one "x": the folders higher than the AppDir's own when root's
// and closed or sticky, the AppDir's own only when root's and closed. A link is no folder
// here.
constexpr std::string_view kFoldersAbove =
    "{{ test \"$({0}/usr/bin/find {1} -maxdepth 0 -type d -user 0 ! -perm /022 -printf x 2>/dev/null)\" = {2} || "
    "{{ echo {3} >&2; false; }}; }}";
constexpr std::string_view kHigherFolders =
    "/usr/bin/find {0} -maxdepth 0 -type d -user 0 \\( ! -perm /022 -o -perm -1000 \\) -printf x 2>/dev/null; ";
constexpr std::string_view kFoldersChecked = "{0} || exit 11; ";
// What stopped steps left goes first (rm removes a link, never what it points to); then
// root makes its own folder, which no one else may enter.
constexpr std::string_view kLeftoversRemoved = "/bin/rm -rf{0}; ";
constexpr std::string_view kOwnFolder = "w=$(/bin/mktemp -d {0}XXXXXX) || exit 11; ";
// The folder copied is the one found at the path, which is not followed: root enters it
// and compares the two by device and inode. A link put there at any moment is refused,
// and the copy reads nothing beyond the folder root stands in.
constexpr std::string_view kSourceChecked =
    "at=$(/usr/bin/stat -c %d:%i \"$src\" 2>/dev/null); "
    "cd -P \"$src\" 2>/dev/null && test -n \"$at\" && test \"$(/usr/bin/stat -c %d:%i .)\" = \"$at\" || "
    "{{ echo {0} >&2; /bin/rm -rf \"$w\"; exit 14; }}; ";
// Copied without following any link and without the source's ACLs (modes come from the
// source through umask 022, as the digest expects), within a time limit: a FIFO swapped in
// for a file would hold an open forever. Then made root's and stripped inside root's
// folder only, its top given the release's mode, flushed, and checked with owners before it
// may move; anything but folders, files and links fails that check.
constexpr std::string_view kCopied =
    "umask 022; /usr/bin/timeout -s KILL {1} /bin/cp -R -P --preserve=timestamps . \"$w/copie\" || "
    "{{ echo {0} >&2; /bin/rm -rf \"$w\"; exit 14; }}; ";
constexpr std::string_view kChecked =
    "/bin/chown -R -h 0:0 \"$w/copie\" && "
    "/bin/chmod 0{3:o} \"$w/copie\" && /usr/bin/find \"$w/copie\" ! -type l -exec /bin/chmod u-s,g-s,go-w {{}} + && /bin/sync -f \"$w/copie\" && "
    "test \"$({1})\" = '{2}  -' || {{ echo {0} >&2; /bin/rm -rf \"$w\"; exit 14; }}; ";
// A launcher's tree is copied in seconds; far beyond, the copy is held.
constexpr int kCopyLimitSeconds = 300;
constexpr std::string_view kMovedIn =
    "/bin/mv -T \"$app\" \"$old\" || { /bin/rm -rf \"$w\"; exit 11; }; "
    "if ! /bin/mv -T \"$w/copie\" \"$app\"; then /bin/mv -T \"$old\" \"$app\"; /bin/rm -rf \"$w\"; exit 12; fi; "
    "/bin/sync -f \"$app\"; /bin/rm -rf \"$old\" \"$w\"; exit 0";
// Root's own old AppDir is whole while nothing stands at the AppDir's path: it needs no
// check and goes back first.
constexpr std::string_view kOldSlotBack =
    "if test ! -e \"$app\" && test ! -L \"$app\" && test -d \"$old\" && test ! -L \"$old\" && "
    "/bin/mv -T \"$old\" \"$app\"; then /bin/sync -f \"$app\"; exit 0; fi; ";
constexpr std::string_view kPutBack =
    "{{ test ! -e \"$app\" && test ! -L \"$app\" || {{ /bin/rm -rf \"$aside\" && /bin/mv -T \"$app\" \"$aside\"; }}; }} "
    "&& /bin/mv -T \"$w/copie\" \"$app\" || {{ test -e \"$app\" || test -L \"$app\" || /bin/mv -T \"$aside\" \"$app\"; "
    "echo {0} >&2; /bin/rm -rf \"$w\"; exit 14; }}; "
    "/bin/sync -f \"$app\"; /bin/rm -rf \"$aside\" \"$old\" \"$w\"; exit 0";

// Hands the file's bytes to `take` chunk by chunk, never through a link; answers how many
// bytes it held, or why it stopped (`take` answers an error to stop early).
std::expected<std::uint64_t, std::string> read_chunks(
    const fs::path& path, const std::function<std::optional<std::string>(std::string_view)>& take) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(errno_text());
  std::uint64_t total = 0;
  char buffer[64 * 1024];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    std::optional<std::string> stop;
    if (n < 0) stop = errno_text();
    else stop = take(std::string_view(buffer, static_cast<std::size_t>(n)));
    if (stop) {
      ::close(fd);
      return std::unexpected(*stop);
    }
    total += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  return total;
}

std::expected<std::string, std::string> read_whole(const fs::path& path) {
  std::string text;
  auto read = read_chunks(path, [&](std::string_view chunk) -> std::optional<std::string> {
    text.append(chunk);
    // A manifest lists a few thousand entries; anything far larger is not one.
    if (text.size() > (64u << 20)) return std::string("fichier démesuré");
    return std::nullopt;
  });
  if (!read) return std::unexpected(read.error());
  return text;
}

// Feeds the file to both digests; answers how many bytes it held.
std::expected<std::uint64_t, std::string> hash_file(const fs::path& path, Digest& whole, Digest& one) {
  return read_chunks(path, [&](std::string_view chunk) -> std::optional<std::string> {
    whole.update(chunk);
    one.update(chunk);
    return std::nullopt;
  });
}

struct Walked {
  std::string rel;
  struct stat st {};
  std::string target;
};

std::expected<void, std::string> walk(const fs::path& root, const fs::path& folder, std::vector<Walked>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(fmt::format(fmt::runtime(kUnreadable), utf8_lossy(folder.native()), io_error_text(ec)));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(fmt::format(fmt::runtime(kUnreadable), utf8_lossy(folder.native()), io_error_text(ec)));
    Walked entry{it->path().lexically_relative(root).native(), {}, {}};
    if (::lstat(it->path().c_str(), &entry.st) != 0)
      return std::unexpected(fmt::format(fmt::runtime(kUnreadable), utf8_lossy(entry.rel), errno_text()));
    if (S_ISLNK(entry.st.st_mode)) {
      entry.target = fs::read_symlink(it->path(), ec).native();
      if (ec) return std::unexpected(fmt::format(fmt::runtime(kUnreadable), utf8_lossy(entry.rel), io_error_text(ec)));
    }
    bool folder_entry = S_ISDIR(entry.st.st_mode);
    out.push_back(std::move(entry));
    if (folder_entry)
      if (auto r = walk(root, it->path(), out); !r) return r;
  }
  return {};
}

std::string said(std::string_view text, const fs::path& path) {
  return shell_quote(fs::path(fmt::format(fmt::runtime(text), utf8_lossy(path.native()))));
}

// The folders from "/" down to the AppDir's own.
std::vector<fs::path> folders_above(const fs::path& app) {
  std::vector<fs::path> chain;
  for (auto folder = app.parent_path();; folder = folder.parent_path()) {
    chain.push_back(folder);
    if (folder == folder.parent_path()) break;
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// The paths root's script names, then its check of the folders above the AppDir, before
// it does anything.
std::string named(const fs::path& app, const fs::path& old_slot, const fs::path& source) {
  return fmt::format(fmt::runtime(kNamed), shell_quote(app), shell_quote(old_slot), shell_quote(source),
                     shell_quote(beside_app(app, "ecartee"))) +
         fmt::format(fmt::runtime(kFoldersChecked), folders_above_test(app));
}

// Root's checked copy of "$src" at "$w/copie".
std::string checked_copy(const fs::path& app, const fs::path& old_slot, const fs::path& source,
                         std::string_view digest) {
  std::string leftovers;
  for (const auto& left : root_leftovers(app, old_slot)) leftovers += " " + shell_quote(left.path);
  return (leftovers.empty() ? std::string() : fmt::format(fmt::runtime(kLeftoversRemoved), leftovers)) +
         fmt::format(fmt::runtime(kOwnFolder), shell_quote(beside_app(app, kRootFolderMark))) +
         fmt::format(fmt::runtime(kSourceChecked), said(kSourceRefused, source)) +
         fmt::format(fmt::runtime(kCopied), said(kCopyUnfinished, source), kCopyLimitSeconds) +
         fmt::format(fmt::runtime(kChecked), said(kCopyRefused, source), kDigestOfCopy, digest, kAppDirMode);
}

}  // namespace

std::map<std::string, ManifestEntry> parse_manifest_entries(std::string_view text) {
  std::map<std::string, ManifestEntry> entries;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::vector<std::string_view> fields;
    for (std::size_t at = 0;;) {
      auto tab = line.find('\t', at);
      fields.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
      if (tab == std::string_view::npos) break;
      at = tab + 1;
    }
    if (fields.size() != 6 || fields[1].size() != 1 || fields[2].empty() || fields[2].size() > 6) continue;
    ManifestEntry entry{fields[1][0], 0, std::string(fields[3]), std::string(fields[4]), std::string(fields[5])};
    bool octal = true;
    for (char c : fields[2]) {
      octal = octal && c >= '0' && c <= '7';
      entry.mode = entry.mode * 8 + static_cast<unsigned>(c - '0');
    }
    if (octal) entries.emplace(std::string(fields[0]), std::move(entry));
  }
  return entries;
}

std::expected<std::string, std::string> root_copy_digest(const fs::path& tree, std::string_view public_key,
                                                         std::optional<std::string_view> version) {
  struct stat top {};
  if (::lstat(tree.c_str(), &top) != 0 || !S_ISDIR(top.st_mode))
    return std::unexpected(fmt::format(fmt::runtime(kNotAFolder), utf8_lossy(tree.native())));
  auto manifest = read_whole(tree / kManifestName);
  auto signature = read_whole(tree / kManifestSignatureName);
  if (!manifest || !signature)
    return std::unexpected(fmt::format(fmt::runtime(kManifestRefused), manifest ? signature.error() : manifest.error()));
  auto comment = minisign_verify_text(public_key, *signature, *manifest);
  if (!comment) return std::unexpected(fmt::format(fmt::runtime(kManifestRefused), comment.error()));
  // Any older signed release would pass the signature alone.
  if (version && *comment != fmt::format(fmt::runtime(kReleaseComment), *version))
    return std::unexpected(fmt::format(fmt::runtime(kOtherRelease), utf8_lossy(tree.native()), *version, *comment));
  auto listed = parse_manifest_entries(*manifest);

  std::vector<Walked> entries;
  if (auto r = walk(tree, tree, entries); !r) return std::unexpected(r.error());
  for (auto& entry : entries) entry.rel = "./" + entry.rel;
  std::sort(entries.begin(), entries.end(), [](const Walked& a, const Walked& b) { return a.rel < b.rel; });

  std::string listing;
  auto field = [&](std::string_view text) {
    listing += text;
    listing += '\0';
  };
  // The top, which root's copy gets with the release's mode whatever the tree's is.
  for (std::string_view text : {".", "d", "0:0"}) field(text);
  field(fmt::format("{:o}", kAppDirMode));
  std::size_t found = 0;
  for (const auto& entry : entries) {
    unsigned mode = entry.st.st_mode & 07777 & ~kRootDroppedModeBits;
    char kind = S_ISREG(entry.st.st_mode) ? 'f' : S_ISLNK(entry.st.st_mode) ? 'l' : S_ISDIR(entry.st.st_mode) ? 'd' : '?';
    auto name = std::string_view(entry.rel).substr(2);
    auto it = listed.find(std::string(name));
    if (it != listed.end()) {
      ++found;
      const ManifestEntry& want = it->second;
      bool same = want.kind == kind && (kind == 'l' || (want.mode & ~kRootDroppedModeBits) == mode) &&
                  (kind != 'f' || want.size == std::to_string(entry.st.st_size)) &&
                  (kind != 'l' || want.target == entry.target);
      if (!same) return std::unexpected(fmt::format(fmt::runtime(kDiffers), utf8_lossy(name)));
    } else if (name != kManifestName && name != kManifestSignatureName) {
      return std::unexpected(fmt::format(fmt::runtime(kUnlisted), utf8_lossy(name)));
    }
    field(entry.rel);
    field(std::string(1, kind));
    // Root's copy is root's whole, whoever owns the tree read here.
    field("0:0");
    if (kind == 'f' || kind == 'd') field(fmt::format("{:o}", mode));
    if (kind == 'f') field(std::to_string(entry.st.st_size));
    else if (kind == 'l') field(entry.target);
  }
  if (found != listed.size()) {
    for (const auto& [name, want] : listed)
      if (std::none_of(entries.begin(), entries.end(), [&](const Walked& e) { return e.rel.substr(2) == name; }))
        return std::unexpected(fmt::format(fmt::runtime(kMissing), utf8_lossy(name)));
  }

  // Each file read once: its own digest checks it against the manifest while the whole
  // digest goes on.
  Digest whole(DigestKind::sha256);
  whole.update(listing);
  Digest one(DigestKind::sha256);
  for (const auto& entry : entries) {
    if (!S_ISREG(entry.st.st_mode)) continue;
    auto name = std::string_view(entry.rel).substr(2);
    auto size = hash_file(tree / name, whole, one);
    if (!size) return std::unexpected(fmt::format(fmt::runtime(kUnreadable), utf8_lossy(name), size.error()));
    if (*size != static_cast<std::uint64_t>(entry.st.st_size))
      return std::unexpected(fmt::format(fmt::runtime(kDiffers), utf8_lossy(name)));
    auto sha = hex_encode(one.finish());
    if (auto it = listed.find(std::string(name)); it != listed.end() && it->second.sha256 != sha)
      return std::unexpected(fmt::format(fmt::runtime(kDiffers), utf8_lossy(name)));
  }
  return hex_encode(whole.finish());
}

std::string root_install_script(const fs::path& app, const fs::path& old_slot, const fs::path& source,
                                std::string_view digest) {
  return named(app, old_slot, source) + checked_copy(app, old_slot, source, digest) + std::string(kMovedIn);
}

std::string root_restore_script(const fs::path& app, const fs::path& old_slot, const fs::path& backup,
                                std::string_view digest) {
  return named(app, old_slot, backup) + std::string(kOldSlotBack) + checked_copy(app, old_slot, backup, digest) +
         fmt::format(fmt::runtime(kPutBack), shell_quote(fs::path(std::string(kPlaceRefused))));
}

std::string real_folder_test(const fs::path& path) {
  return fmt::format("{{ test -d {0} && test ! -L {0} || {{ echo {1} >&2; false; }}; }}", shell_quote(path),
                     said(kSourceRefused, path));
}

std::optional<std::string> folders_above_refusal(const fs::path& app) {
  auto chain = folders_above(app);
  for (std::size_t i = 0; i < chain.size(); ++i) {
    struct stat st {};
    bool own = i + 1 == chain.size();
    bool closed = ::lstat(chain[i].c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
                  ((st.st_mode & 022) == 0 || (!own && (st.st_mode & S_ISVTX) != 0));
    if (!closed) return fmt::format(fmt::runtime(kFolderAboveRefused), utf8_lossy(chain[i].native()));
  }
  return std::nullopt;
}

std::string folders_above_test(const fs::path& app) {
  auto chain = folders_above(app);
  std::string above;
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) above += " " + shell_quote(chain[i]);
  return fmt::format(fmt::runtime(kFoldersAbove),
                     above.empty() ? std::string() : fmt::format(fmt::runtime(kHigherFolders), above),
                     shell_quote(chain.back()), std::string(chain.size(), 'x'), said(kFolderAboveOpen, app));
}

std::vector<RootLeftover> root_leftovers(const fs::path& app, const fs::path& needed) {
  std::vector<RootLeftover> found;
  auto copy_mark = beside_app(app, kRootFolderMark).filename().native();
  std::error_code ec;
  for (fs::directory_iterator it(app.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    auto name = it->path().filename();
    if (name.native().starts_with(copy_mark)) found.push_back({RootLeftover::Kind::copy, it->path()});
    else if (is_admin_old_slot_name(app, name.native()) && name != needed.filename())
      found.push_back({RootLeftover::Kind::old_app, it->path()});
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return found;
}

}  // namespace orvelle

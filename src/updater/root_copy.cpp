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
#include "updater/user_mounts.hpp"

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

constexpr std::string_view kOnUsersMedium =
    "pas de droits administrateur : le dossier {} est sur un support monté pour un utilisateur (clé USB, disque "
    "amovible, système de fichiers FUSE), dont les propriétaires et les droits sont ceux que cet utilisateur y a "
    "écrits ; placez l'application dans un dossier de root, comme /opt, pour qu'elle puisse se mettre à jour.";

// What root's scripts print before they stop: their own fixed sentences, which name no
// path and repeat nothing a command said; {} is what root copies (kNewVersion, kBackup).
constexpr std::string_view kFolderAboveOpen =
    "un dossier au-dessus de l'application n'appartient pas à root, ou d'autres comptes peuvent y écrire : rien n'a "
    "été changé.";
constexpr std::string_view kMediumOfAUser =
    "le dossier de l'application est sur un support monté pour un utilisateur : rien n'a été changé.";
constexpr std::string_view kReadOnlyFolder = "le dossier de l'application est en lecture seule : rien n'a été changé.";
constexpr std::string_view kNoOwnFolder =
    "root n'a pas pu créer son dossier de copie à côté de l'application : rien n'a été changé.";
constexpr std::string_view kSourceRefused =
    "{} n'est plus le dossier que le launcher a vérifié, ou un lien y mène : rien n'a été changé.";
constexpr std::string_view kFolderLost = "root n'a pas pu revenir dans le dossier de l'application : rien n'a été changé.";
constexpr std::string_view kCopyUnfinished =
    "la copie de {} a échoué ou n'a pas abouti dans le temps imparti : rien n'a été changé.";
constexpr std::string_view kCopyRefused =
    "la copie de {} diffère de ce que le launcher a vérifié (manifeste signé) : rien n'a été changé.";
constexpr std::string_view kBeyondSignedSize =
    "{} dépasse la taille que son manifeste signé permet, root a arrêté sa copie à cette taille : rien n'a été changé.";
constexpr std::string_view kOldNotMoved = "l'application en place n'a pas pu être écartée : rien n'a été changé.";
constexpr std::string_view kOldPutBack =
    "la nouvelle version n'a pas pu être mise en place, l'ancienne a été remise : rien n'a été changé.";
constexpr std::string_view kOldWaits =
    "la nouvelle version n'a pas pu être mise en place, ni l'ancienne remise : elle attend à côté de l'application, "
    "où le launcher la reprendra.";
constexpr std::string_view kPlaceRefused = "la copie vérifiée n'a pas pu être mise en place : rien n'a été changé.";
constexpr std::string_view kAsideWaits =
    "la copie vérifiée n'a pas pu être mise en place, ni ce qui était en place remis : il attend à côté de "
    "l'application.";
constexpr std::string_view kNewVersion = "la nouvelle version";
constexpr std::string_view kBackup = "la sauvegarde";
// The player's own check of the backup in the by-hand line, before root's step.
constexpr std::string_view kNotARealFolder = "{} n'est pas un dossier ou a été remplacé par un lien : rien n'a été changé.";

// Root's own folders beside the AppDir: ".NAME.root.XXXXXX".
constexpr std::string_view kRootFolderMark = "root.";

// Root speaks on descriptor 9 only: the output and errors of its commands go nowhere,
// since what they name is read from folders the player may change under them. Modes of
// what root creates come through its own umask.
constexpr std::string_view kQuiet = "exec 9>&2 >/dev/null 2>&1; umask 022; held=0; ";
// The listing, then every file's bytes, in the order and form the launcher's digest reads
// them (see root_copy_digest), run inside root's copy. No single quote: it runs in one.
constexpr std::string_view kDigestOfCopy =
    "{ LC_ALL=C /usr/bin/find . \\( -type f -printf \"%p//f//%U:%G//%m//%s//%n\\0\" \\) -o "
    "\\( -type l -printf \"%p//l//%U:%G//%l\\0\" \\) -o \\( -type d -printf \"%p//d//%U:%G//%m\\0\" \\) -o "
    "-printf \"%p//?//%U:%G\\0\" | LC_ALL=C /usr/bin/sort -z && "
    "LC_ALL=C /usr/bin/find . -type f -print0 | LC_ALL=C /usr/bin/sort -z | /usr/bin/xargs -0r /bin/cat; } | "
    "/usr/bin/sha256sum";

// The fragments of root's scripts. The AppDir's folder is named once; everything beside
// the AppDir is named relative to it, once root stands in it.
constexpr std::string_view kNamed = "dir={0}; app={1}; old={2}; aside={3}; ";
// Each folder checked prints one "x": the folders higher than the AppDir's own when root's
// and closed or sticky, the AppDir's own only when root's and closed. A link is no folder
// here.
constexpr std::string_view kFoldersAbove =
    "{{ test \"$({0}/usr/bin/find {1} -maxdepth 0 -type d -user 0 ! -perm /022 -printf x 2>/dev/null)\" = {2} || "
    "{{ echo {3} >&{4}; false; }}; }}";
constexpr std::string_view kHigherFolders =
    "/usr/bin/find {0} -maxdepth 0 -type d -user 0 \\( ! -perm /022 -o -perm -1000 \\) -printf x 2>/dev/null; ";
constexpr std::string_view kFoldersChecked = "{0} || exit 11; ";
// Root enters the AppDir's folder once and holds it (descriptor 3): "." must be the folder
// it checked, still root's and closed, whatever is mounted or moved at its path later. The
// mount it is on, read from the folder held, must be no user's.
constexpr std::string_view kEntered =
    "at=$(/usr/bin/find \"$dir\" -maxdepth 0 -type d -user 0 ! -perm /022 -printf %D:%i) && test -n \"$at\" && "
    "cd -P \"$dir\" && test \"$(/usr/bin/find . -maxdepth 0 -type d -user 0 ! -perm /022 -printf %D:%i)\" = \"$at\" "
    "&& exec 3<. || {{ echo {0} >&9; exit 11; }}; "
    "{1} || {{ echo {2} >&9; exit 11; }}; ";
// What stopped steps left goes first (rm removes a link, never what it points to); then
// root makes its own folder, which no one else may enter.
constexpr std::string_view kLeftoversRemoved = "/bin/rm -rf{0}; ";
constexpr std::string_view kOwnFolder =
    "w=$(/bin/mktemp -d {0}XXXXXX) && /bin/mkdir \"$w/copie\" || {{ test -z \"$w\" || /bin/rm -rf \"$w\"; "
    "if test -w .; then echo {1} >&9; else echo {2} >&9; fi; exit 11; }}; ";
// Root reaches the folder it copies from "/", one name at a time, never through a link:
// each name must be a folder when root looks at it, and the folder it then stands in that
// same folder (one look at "." and the next name, each "KIND:DEVICE:INODE/"). There it
// must stand in the folder the launcher checked (its device and inode), which it holds
// (descriptor 4); then it goes back through descriptor 3, and the copy reads through the
// folder held, never a path.
constexpr std::string_view kSourceHeld =
    "cd -P / && was=directory:$(/usr/bin/stat -c %d:%i .) && for c in {0}; do "
    "now=$(/usr/bin/stat --printf %F:%d:%i/ -- . \"./$c\") && test \"${{now%%/*}}\" = \"$was\" && "
    "was=${{now#*/}} && was=${{was%/}} && test \"${{was%%:*}}\" = directory && cd -P \"./$c\" || "
    "{{ held=x; break; }}; done; "
    "test \"$held\" = 0 && test \"directory:$(/usr/bin/stat -c %d:%i .)\" = \"$was\" && test \"$was\" = directory:{1} "
    "&& exec 4<. && held=1; "
    "cd -P /proc/self/fd/3 || {{ echo {2} >&9; exit 11; }}; "
    "test \"$held\" = 1 || {{ echo {3} >&9; /bin/rm -rf \"$w\"; exit 14; }}; ";
// Root's copy and its check share one time limit: a FIFO or a file of a player's FUSE
// mount could hold a read forever. tar walks the source through descriptors, never
// following a link, and copies each file once, hard links as links. The stream is cut one
// byte past the signed sizes, and what got through is counted (the reader drains what tar
// leaves): one byte more says the source grew past what was signed. The copy is root's,
// with modes through umask 022 and no set-id bit; its top gets the release's mode; then it
// is flushed and checked with owners, link counts and modes before it may move.
constexpr std::string_view kCopiedAndChecked =
    "/usr/bin/timeout -s KILL {0} /bin/sh -c '"
    "/bin/tar -C /proc/self/fd/4 -cf - . | /usr/bin/head -c {1} | LC_ALL=C /usr/bin/dd bs=64K 2>\"$1/lu\" | "
    "{{ /bin/tar -C \"$1/copie\" -xf - --no-same-owner --no-same-permissions; s=$?; /bin/cat >/dev/null; exit $s; }}; "
    "x=$?; n=; while read -r l r; do n=$l; done <\"$1/lu\"; test \"$n\" -lt {1} || exit 16; "
    "test $x = 0 || exit 14; "
    "cd \"$1/copie\" && /bin/chmod 0{2:o} . && /bin/sync -f . || exit 14; "
    "test \"$({3})\" = \"{4}  -\" || exit 15' sh \"$w\"; copied=$?; "
    "test $copied = 0 || {{ /bin/rm -rf \"$w\"; case $copied in 15) echo {5} >&9;; 16) echo {6} >&9;; "
    "*) echo {7} >&9;; esac; exit 14; }}; ";
// A launcher's tree is copied and checked in seconds; far beyond, the step is held.
constexpr int kCopyLimitSeconds = 300;
constexpr std::string_view kMovedIn =
    "/bin/mv -T \"$app\" \"$old\" || {{ /bin/rm -rf \"$w\"; echo {0} >&9; exit 11; }}; "
    "if ! /bin/mv -T \"$w/copie\" \"$app\"; then /bin/rm -rf \"$w\"; "
    "if /bin/mv -T \"$old\" \"$app\"; then echo {1} >&9; else echo {2} >&9; fi; exit 12; fi; "
    "/bin/sync -f \"$app\"; /bin/rm -rf \"$old\" \"$w\"; exit 0";
// Root's own old AppDir is whole while nothing stands at the AppDir's path: it needs no
// check and goes back first.
constexpr std::string_view kOldSlotBack =
    "if test ! -e \"$app\" && test ! -L \"$app\" && test -d \"$old\" && test ! -L \"$old\" && "
    "/bin/mv -T \"$old\" \"$app\"; then /bin/sync -f \"$app\"; exit 0; fi; ";
// What stands at the AppDir's path is set aside until the copy is in, and goes back when
// the copy cannot.
constexpr std::string_view kPutBack =
    "moved=0; {{ test ! -e \"$app\" && test ! -L \"$app\" || "
    "{{ /bin/rm -rf \"$aside\" && /bin/mv -T \"$app\" \"$aside\" && moved=1; }}; }} "
    "&& /bin/mv -T \"$w/copie\" \"$app\" || {{ /bin/rm -rf \"$w\"; "
    "test $moved = 0 || /bin/mv -T \"$aside\" \"$app\" || {{ echo {1} >&9; exit 14; }}; echo {0} >&9; exit 14; }}; "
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

// One of root's sentences as a shell word; `what` names what root copies.
std::string said(std::string_view text, std::string_view what = {}) {
  return shell_quote(fs::path(fmt::format(fmt::runtime(text), what)));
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

// A name beside the AppDir, as root names it once it stands in the AppDir's folder.
std::string beside(const fs::path& path) { return shell_quote(fs::path(".") / path.filename()); }

std::string folders_above_condition(const fs::path& app, int speaks_on) {
  auto chain = folders_above(app);
  std::string above;
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) above += " " + shell_quote(chain[i]);
  return fmt::format(fmt::runtime(kFoldersAbove),
                     above.empty() ? std::string() : fmt::format(fmt::runtime(kHigherFolders), above),
                     shell_quote(chain.back()), std::string(chain.size(), 'x'), said(kFolderAboveOpen), speaks_on);
}

// Why root may not act in the AppDir's folder at `app`: a medium mounted for a user. A
// table that cannot be read leaves the decision to root's own check.
std::optional<std::string> users_medium_refusal(const fs::path& app) {
  if (folder_mounted_for_a_user(app.parent_path()).value_or(false))
    return fmt::format(fmt::runtime(kOnUsersMedium), utf8_lossy(app.parent_path().native()));
  return std::nullopt;
}

// The paths root's script names, its check of the folders above the AppDir, then its
// entry into the AppDir's folder, before it does anything.
std::string named(const fs::path& app, const fs::path& old_slot) {
  return std::string(kQuiet) +
         fmt::format(fmt::runtime(kNamed), shell_quote(app.parent_path()), beside(app), beside(old_slot),
                     beside(beside_app(app, "ecartee"))) +
         fmt::format(fmt::runtime(kFoldersChecked), folders_above_condition(app, 9)) +
         fmt::format(fmt::runtime(kEntered), said(kFolderAboveOpen), not_mounted_for_a_user_test(mount_tables()),
                     said(kMediumOfAUser));
}

// The names root walks from "/" to `source`. The player's links on the way (a data folder
// moved elsewhere) are resolved here, as the player; root follows none.
std::string names_from_the_top(const fs::path& source) {
  std::error_code ec;
  auto resolved = fs::canonical(source, ec);
  if (ec) resolved = source.lexically_normal();
  std::string names;
  for (const auto& name : resolved.relative_path()) names += " " + shell_quote(name);
  return names;
}

// Root's checked copy of `source` (`what` it is) at "$w/copie".
std::string checked_copy(const fs::path& app, const fs::path& old_slot, const fs::path& source,
                         const RootCopyCheck& check, std::string_view what) {
  std::string leftovers;
  for (const auto& left : root_leftovers(app, old_slot)) leftovers += " " + beside(left.path);
  return (leftovers.empty() ? std::string() : fmt::format(fmt::runtime(kLeftoversRemoved), leftovers)) +
         fmt::format(fmt::runtime(kOwnFolder), beside(beside_app(app, kRootFolderMark)), said(kNoOwnFolder),
                     said(kReadOnlyFolder)) +
         fmt::format(fmt::runtime(kSourceHeld), names_from_the_top(source), fmt::format("{}:{}", check.dev, check.ino),
                     said(kFolderLost), said(kSourceRefused, what)) +
         fmt::format(fmt::runtime(kCopiedAndChecked), kCopyLimitSeconds, check.bytes + 1, kAppDirMode, kDigestOfCopy,
                     check.digest, said(kCopyRefused, what), said(kBeyondSignedSize, what),
                     said(kCopyUnfinished, what));
}

// What tar writes for one entry at most: its header, a long name's and a long link
// target's own headers and blocks, its content in whole blocks.
std::uint64_t stream_bytes(std::size_t name, std::size_t target, std::uint64_t size) {
  auto blocks = [](std::uint64_t n) { return (n + 511) / 512 * 512; };
  return 3 * 512 + blocks(name + 2) + blocks(target + 1) + blocks(size);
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

std::expected<RootCopyCheck, std::string> root_copy_digest(const fs::path& tree, std::string_view public_key,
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

  // One record per entry, its fields joined by "//" (no path holds it), sorted as records.
  std::vector<std::string> records;
  // The top, which root's copy gets with the release's mode whatever the tree's is.
  records.push_back(fmt::format(".//d//0:0//{:o}", kAppDirMode));
  // The end of the stream and its last record, then every entry.
  std::uint64_t bytes = 2 * 10240 + stream_bytes(1, 0, 0);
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
                  (kind != 'l' || want.target == entry.target) && (kind != 'f' || entry.st.st_nlink == 1);
      if (!same) return std::unexpected(fmt::format(fmt::runtime(kDiffers), utf8_lossy(name)));
    } else if (name != kManifestName && name != kManifestSignatureName) {
      return std::unexpected(fmt::format(fmt::runtime(kUnlisted), utf8_lossy(name)));
    }
    // Root's copy is root's whole, whoever owns the tree read here, each file with one link.
    auto record = fmt::format("{}//{}//0:0", entry.rel, kind);
    if (kind == 'f') record += fmt::format("//{:o}//{}//1", mode, entry.st.st_size);
    else if (kind == 'd') record += fmt::format("//{:o}", mode);
    else if (kind == 'l') record += "//" + entry.target;
    records.push_back(std::move(record));
    bytes += stream_bytes(entry.rel.size(), entry.target.size(),
                          kind == 'f' ? static_cast<std::uint64_t>(entry.st.st_size) : 0);
  }
  if (found != listed.size()) {
    for (const auto& [name, want] : listed)
      if (std::none_of(entries.begin(), entries.end(), [&](const Walked& e) { return e.rel.substr(2) == name; }))
        return std::unexpected(fmt::format(fmt::runtime(kMissing), utf8_lossy(name)));
  }

  // Each file read once: its own digest checks it against the manifest while the whole
  // digest goes on.
  std::sort(records.begin(), records.end());
  Digest whole(DigestKind::sha256);
  for (const auto& record : records) {
    whole.update(record);
    whole.update(std::string_view("\0", 1));
  }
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
  return RootCopyCheck{hex_encode(whole.finish()), bytes, static_cast<std::uint64_t>(top.st_dev),
                       static_cast<std::uint64_t>(top.st_ino)};
}

std::string root_install_script(const fs::path& app, const fs::path& old_slot, const fs::path& source,
                                const RootCopyCheck& check) {
  return named(app, old_slot) + checked_copy(app, old_slot, source, check, kNewVersion) +
         fmt::format(fmt::runtime(kMovedIn), said(kOldNotMoved), said(kOldPutBack), said(kOldWaits));
}

std::string root_restore_script(const fs::path& app, const fs::path& old_slot, const fs::path& backup,
                                const RootCopyCheck& check) {
  return named(app, old_slot) + std::string(kOldSlotBack) + checked_copy(app, old_slot, backup, check, kBackup) +
         fmt::format(fmt::runtime(kPutBack), said(kPlaceRefused), said(kAsideWaits));
}

std::string real_folder_test(const fs::path& path) {
  return fmt::format("{{ test -d {0} && test ! -L {0} || {{ echo {1} >&2; false; }}; }}", shell_quote(path),
                     said(kNotARealFolder, utf8_lossy(path.native())));
}

std::optional<std::string> folders_above_refusal(const fs::path& app) {
  if (auto medium = users_medium_refusal(app)) return medium;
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

std::string folders_above_test(const fs::path& app) { return folders_above_condition(app, 2); }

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

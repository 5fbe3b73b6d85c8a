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

namespace orvelle {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotAFolder = "copie administrateur : {} n'est pas un dossier";
constexpr std::string_view kUnreadable = "copie administrateur : lecture de {} : {}";
constexpr std::string_view kManifestRefused = "copie administrateur : manifeste refusé : {}";
constexpr std::string_view kDiffers = "copie administrateur : {} diffère du manifeste signé";
constexpr std::string_view kMissing = "copie administrateur : {} manque";
constexpr std::string_view kUnlisted = "copie administrateur : {} n'est pas dans le manifeste signé";

// The listing, then every file's bytes, in the order and form the root side prints them
// with find, sort -z and cat (see root_copy_commands).
constexpr std::string_view kRootDigestCommand =
    "cd {0} && {{ LC_ALL=C /usr/bin/find . -mindepth 1 -print0 | LC_ALL=C /usr/bin/sort -z | "
    "LC_ALL=C /usr/bin/xargs -0r /bin/sh -c 'exec /usr/bin/find \"$@\" -maxdepth 0 "
    "\\( -type f -printf \"%p\\0f\\0%m\\0%s\\0\" \\) -o \\( -type l -printf \"%p\\0l\\0%l\\0\" \\) -o "
    "\\( -type d -printf \"%p\\0d\\0%m\\0\" \\) -o -printf \"%p\\0?\\0\"' sh && "
    "LC_ALL=C /usr/bin/find . -type f -print0 | LC_ALL=C /usr/bin/sort -z | /usr/bin/xargs -0r /bin/cat; }} | "
    "/usr/bin/sha256sum";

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
                                                         bool strays_allowed) {
  struct stat top {};
  if (::lstat(tree.c_str(), &top) != 0 || !S_ISDIR(top.st_mode))
    return std::unexpected(fmt::format(fmt::runtime(kNotAFolder), utf8_lossy(tree.native())));
  auto manifest = read_whole(tree / kManifestName);
  auto signature = read_whole(tree / kManifestSignatureName);
  if (!manifest || !signature)
    return std::unexpected(fmt::format(fmt::runtime(kManifestRefused), manifest ? signature.error() : manifest.error()));
  if (auto valid = minisign_verify_text(public_key, *signature, *manifest); !valid)
    return std::unexpected(fmt::format(fmt::runtime(kManifestRefused), valid.error()));
  auto listed = parse_manifest_entries(*manifest);

  std::vector<Walked> entries;
  if (auto r = walk(tree, tree, entries); !r) return std::unexpected(r.error());
  for (auto& entry : entries) entry.rel = "./" + entry.rel;
  std::sort(entries.begin(), entries.end(), [](const Walked& a, const Walked& b) { return a.rel < b.rel; });

  std::string listing;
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
    } else if (!strays_allowed && name != kManifestName && name != kManifestSignatureName) {
      return std::unexpected(fmt::format(fmt::runtime(kUnlisted), utf8_lossy(name)));
    }
    listing += entry.rel;
    listing += '\0';
    listing += kind;
    listing += '\0';
    if (kind == 'f') listing += fmt::format("{:o}", mode) + '\0' + std::to_string(entry.st.st_size) + '\0';
    else if (kind == 'l') listing += entry.target + '\0';
    else if (kind == 'd') listing += fmt::format("{:o}", mode) + '\0';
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

std::string root_copy_commands(const fs::path& from, const fs::path& to, std::string_view digest) {
  auto source = shell_quote(from);
  auto copy = shell_quote(to);
  return fmt::format(
      "{{ /bin/rm -rf {1} && /bin/cp -R -P --preserve=mode,timestamps {0} {1} && /bin/chmod -R u-s,g-s,go-w {1} && "
      "/bin/sync -f {1} && test -d {1} && test ! -L {1} && test \"$({2})\" = '{3}  -'; }} || {{ /bin/rm -rf {1}; false; }}",
      source, copy, fmt::format(fmt::runtime(kRootDigestCommand), copy), digest);
}

}  // namespace orvelle

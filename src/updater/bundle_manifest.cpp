/*
 * Turns a folder tree into a sorted text listing and checks it against the signed listing stored
 * at the tree's root. verify_bundle reads the stored manifest and its signature, and walks the
 * tree only once that signature holds, then compares the two texts byte for byte.
 * signed_release_version stops at the signature and takes the version from its comment, without
 * looking at the other entries. same_tree needs neither manifest nor signature: it compares two
 * trees on disk, listings first and file contents after.
 */
#include "updater/bundle_manifest.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "core/command_error.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/text.hpp"
#include "updater/minisign.hpp"

namespace orvelle {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMissingManifest = "manifeste absent : {}";
constexpr std::string_view kBadSignature = "manifeste refusé : {}";
constexpr std::string_view kDifferent = "contenu différent du manifeste : {}";
constexpr std::string_view kUnlistable = "nom de fichier invalide : {}";
// A manifest lists a few thousand entries at most.
constexpr std::size_t kMaxManifestBytes = 64 << 20;
constexpr std::size_t kMaxSignatureBytes = 64 * 1024;

// The limit is tested after each block is appended, so the text can pass it by at most one block
// of 64 KiB before the refusal; a file of exactly `limit` bytes is accepted.
std::expected<std::string, std::string> read_file(const fs::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(errno_text());
  // Grown as read: the limit is far above any real manifest, and not allocated up front.
  std::string text;
  char buffer[64 * 1024];
  while (in) {
    in.read(buffer, sizeof buffer);
    // The last read usually comes up short and sets the fail bit, yet its bytes count: gcount says
    // how many, and bad() after the loop tells a read error from the end.
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > limit) return std::unexpected(std::string("fichier démesuré"));
  }
  if (in.bad()) return std::unexpected(std::string("lecture impossible"));
  return text;
}

std::expected<std::string, std::string> file_sha256(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(errno_text());
  Digest digest(DigestKind::sha256);
  char buffer[64 * 1024];
  while (in) {
    in.read(buffer, sizeof buffer);
    digest.update(std::string_view(buffer, static_cast<std::size_t>(in.gcount())));
  }
  if (in.bad()) return std::unexpected(std::string("lecture impossible"));
  return hex_encode(digest.finish());
}

// Appends lines in the order the folders are read, a folder's own line before its contents; the
// caller sorts them. Each line has six fields, the unused ones left empty.
std::expected<void, std::string> walk(const fs::path& root, const fs::path& folder, std::vector<std::string>& lines) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(io_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(io_error_text(ec));
    const fs::path& path = it->path();
    std::string rel = path.lexically_relative(root).native();
    // A manifest cannot hold its own hash, nor its signature's. Only the two at the root are left
    // out: a file of the same name in a subfolder is listed like the others.
    if (folder == root && (rel == kManifestName || rel == kManifestSignatureName)) continue;
    // Tab and newline separate the fields and the lines, so a name holding one could make a single
    // entry read as something else.
    if (rel.find_first_of("\t\n") != std::string::npos || !is_valid_utf8(rel))
      return std::unexpected(fmt::format(fmt::runtime(kUnlistable), utf8_lossy(rel)));
    struct stat st {};
    // lstat describes a link itself, so a link to a folder is listed as a link and never walked
    // into.
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(errno_text());
    unsigned mode = st.st_mode & 07777;
    if (S_ISDIR(st.st_mode)) {
      lines.push_back(fmt::format("{}\td\t{:o}\t\t\t\n", rel, mode));
      if (auto r = walk(root, path, lines); !r) return r;
    } else if (S_ISLNK(st.st_mode)) {
      auto target = fs::read_symlink(path, ec);
      if (ec) return std::unexpected(io_error_text(ec));
      if (target.native().find_first_of("\t\n") != std::string::npos)
        return std::unexpected(fmt::format(fmt::runtime(kUnlistable), utf8_lossy(rel)));
      lines.push_back(fmt::format("{}\tl\t{:o}\t\t\t{}\n", rel, mode, target.native()));
    } else if (S_ISREG(st.st_mode)) {
      auto sha = file_sha256(path);
      if (!sha) return std::unexpected(sha.error());
      lines.push_back(fmt::format("{}\tf\t{:o}\t{}\t{}\t\n", rel, mode, st.st_size, *sha));
    } else {
      // A pipe, socket or device gets a line too, so one that the manifest does not list makes the
      // comparison fail.
      lines.push_back(fmt::format("{}\t?\t{:o}\t\t\t\n", rel, mode));
    }
  }
  return {};
}

std::string_view path_of_line(std::string_view line) { return line.substr(0, line.find('\t')); }

}  // namespace

std::expected<std::string, std::string> bundle_manifest_text(const fs::path& root) {
  std::vector<std::string> lines;
  if (auto r = walk(root, root, lines); !r) return std::unexpected(r.error());
  // Folders are read in no fixed order, so the sort is what makes equal trees give equal text. A
  // tab sorts before printable characters: the line of "bin" comes before that of "bin/x".
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const auto& line : lines) text += line;
  return text;
}

std::expected<void, std::string> verify_bundle(const fs::path& root, std::string_view public_key) {
  auto manifest = read_file(root / kManifestName, kMaxManifestBytes);
  if (!manifest) return std::unexpected(fmt::format(fmt::runtime(kMissingManifest), manifest.error()));
  auto signature = read_file(root / kManifestSignatureName, kMaxSignatureBytes);
  if (!signature) return std::unexpected(fmt::format(fmt::runtime(kMissingManifest), signature.error()));
  // The signature covers the exact bytes read above, and the same string is compared with the tree
  // below.
  if (auto valid = minisign_verify_text(public_key, *signature, *manifest); !valid)
    return std::unexpected(fmt::format(fmt::runtime(kBadSignature), valid.error()));
  auto actual = bundle_manifest_text(root);
  if (!actual) return std::unexpected(actual.error());
  if (*actual == *manifest) return {};
  // Name the first entry that differs, so the log says what was touched.
  std::string_view a = *actual, m = *manifest;
  while (!a.empty() && !m.empty()) {
    auto ae = a.find('\n'), me = m.find('\n');
    auto al = a.substr(0, ae), ml = m.substr(0, me);
    // Both lists are sorted, so the smaller path is the one the other list lacks: with "b" on disk
    // facing "c" in the manifest, "b" is the extra entry. When only mode, size or hash differ,
    // both paths are the same.
    if (al != ml)
      return std::unexpected(fmt::format(fmt::runtime(kDifferent),
                                         utf8_lossy(std::min(path_of_line(al), path_of_line(ml)))));
    a.remove_prefix(ae == std::string_view::npos ? a.size() : ae + 1);
    m.remove_prefix(me == std::string_view::npos ? m.size() : me + 1);
  }
  return std::unexpected(fmt::format(fmt::runtime(kDifferent), utf8_lossy(path_of_line(a.empty() ? m : a))));
}

std::optional<std::string> signed_release_version(const fs::path& root, std::string_view public_key) {
  constexpr std::string_view kPrefix = "Orvelle ", kSuffix = " manifest";
  auto manifest = read_file(root / kManifestName, kMaxManifestBytes);
  auto signature = read_file(root / kManifestSignatureName, kMaxSignatureBytes);
  if (!manifest || !signature) return std::nullopt;
  auto comment = minisign_verify_text(public_key, *signature, *manifest);
  // "Orvelle 1.2.3 manifest" has 22 characters: less 8 for the prefix and 9 for the suffix, 5
  // remain, "1.2.3". The size test also refuses "Orvelle manifest", where prefix and suffix share
  // one space and the subtraction below would wrap around.
  if (!comment || !comment->starts_with(kPrefix) || !comment->ends_with(kSuffix) ||
      comment->size() <= kPrefix.size() + kSuffix.size())
    return std::nullopt;
  return comment->substr(kPrefix.size(), comment->size() - kPrefix.size() - kSuffix.size());
}

namespace {

struct Entry {
  std::string rel;
  unsigned mode = 0;  // type and permission bits
  off_t size = 0;
  std::string target;
};

bool list_entries(const fs::path& root, const fs::path& folder, std::vector<Entry>& entries) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    const fs::path& path = it->path();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    // Sizes are kept for regular files only: a folder's depends on its file system and history,
    // and would make a faithful copy look different.
    Entry entry{path.lexically_relative(root).native(), st.st_mode, S_ISREG(st.st_mode) ? st.st_size : 0, {}};
    if (S_ISLNK(st.st_mode)) {
      entry.target = fs::read_symlink(path, ec).native();
      if (ec) return false;
    }
    entries.push_back(std::move(entry));
    if (S_ISDIR(st.st_mode) && !list_entries(root, path, entries)) return false;
  }
  return true;
}

bool same_content(const fs::path& a, const fs::path& b) {
  std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
  if (!in_a || !in_b) return false;
  char buffer_a[64 * 1024], buffer_b[64 * 1024];
  while (in_a && in_b) {
    in_a.read(buffer_a, sizeof buffer_a);
    in_b.read(buffer_b, sizeof buffer_b);
    if (in_a.gcount() != in_b.gcount() ||
        std::string_view(buffer_a, in_a.gcount()) != std::string_view(buffer_b, in_b.gcount()))
      return false;
  }
  // Both files must have reached their end without a read error; two empty files are equal.
  return !in_a.bad() && !in_b.bad() && in_a.eof() && in_b.eof();
}

}  // namespace

bool same_tree(const fs::path& a, const fs::path& b, unsigned ignored_mode_bits) {
  std::vector<Entry> entries_a, entries_b;
  if (!list_entries(a, a, entries_a) || !list_entries(b, b, entries_b)) return false;
  if (entries_a.size() != entries_b.size()) return false;
  auto by_path = [](const Entry& x, const Entry& y) { return x.rel < y.rel; };
  std::sort(entries_a.begin(), entries_a.end(), by_path);
  std::sort(entries_b.begin(), entries_b.end(), by_path);
  for (std::size_t i = 0; i < entries_a.size(); ++i) {
    const auto& x = entries_a[i];
    const auto& y = entries_b[i];
    // The mode includes the type bits, so a file never equals a folder unless those bits are
    // ignored. With 0222 ignored, 0755 and 0555 both become 0555 and match.
    if (x.rel != y.rel || (x.mode & ~ignored_mode_bits) != (y.mode & ~ignored_mode_bits) || x.size != y.size ||
        x.target != y.target)
      return false;
  }
  // Contents last, once the cheap listing agrees.
  for (const auto& entry : entries_a)
    if (S_ISREG(entry.mode) && !same_content(a / entry.rel, b / entry.rel)) return false;
  return true;
}

}  // namespace orvelle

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

std::expected<std::string, std::string> read_file(const fs::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(errno_text());
  // Grown as read: the limit is far above any real manifest, and not allocated up front.
  std::string text;
  char buffer[64 * 1024];
  while (in) {
    in.read(buffer, sizeof buffer);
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

std::expected<void, std::string> walk(const fs::path& root, const fs::path& folder, std::vector<std::string>& lines) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(io_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(io_error_text(ec));
    const fs::path& path = it->path();
    std::string rel = path.lexically_relative(root).native();
    if (folder == root && (rel == kManifestName || rel == kManifestSignatureName)) continue;
    if (rel.find_first_of("\t\n") != std::string::npos || !is_valid_utf8(rel))
      return std::unexpected(fmt::format(fmt::runtime(kUnlistable), utf8_lossy(rel)));
    struct stat st {};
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
    if (al != ml)
      return std::unexpected(fmt::format(fmt::runtime(kDifferent),
                                         utf8_lossy(std::min(path_of_line(al), path_of_line(ml)))));
    a.remove_prefix(ae == std::string_view::npos ? a.size() : ae + 1);
    m.remove_prefix(me == std::string_view::npos ? m.size() : me + 1);
  }
  return std::unexpected(fmt::format(fmt::runtime(kDifferent), utf8_lossy(path_of_line(a.empty() ? m : a))));
}

bool holds_same_version(const fs::path& folder, const fs::path& reference) {
  auto manifest = read_file(reference / kManifestName, kMaxManifestBytes);
  auto signature = read_file(reference / kManifestSignatureName, kMaxSignatureBytes);
  if (!manifest || !signature) return false;
  if (read_file(folder / kManifestName, kMaxManifestBytes) != manifest) return false;
  if (read_file(folder / kManifestSignatureName, kMaxSignatureBytes) != signature) return false;
  auto actual = bundle_manifest_text(folder);
  return actual && *actual == *manifest;
}

}  // namespace orvelle

/*
 * Lists, unpacks, checks and copies an application bundle packed as a gzip tar. The listing reads
 * headers only and writes nothing; extraction relies on the names it has refused, so it must come
 * first. The walk over the extracted tree then judges what a listing leaves open, such as where
 * links lead. These steps share no state, so their order is up to the caller. Failures come back
 * as text, except from the removal, which reports none.
 */
#include "updater/archive_checks.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include <fmt/format.h>

#include "core/command_error.hpp"
#include "core/text.hpp"
#include "platform/beneath.hpp"
#include "platform/path_names.hpp"
#include "updater/disk_flush.hpp"
#include "updater/fault_points.hpp"

namespace orvelle {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInvalidName = "nom de fichier invalide dans l'archive";
constexpr std::string_view kRefusedPath = "chemin refusé dans l'archive : {}";
constexpr std::string_view kTwoTopLevels = "l'archive contient plus d'un dossier de premier niveau";
constexpr std::string_view kEmpty = "archive vide";
constexpr std::string_view kNotBundle = "l'archive ne contient pas une application (.AppDir) : {}";
constexpr std::string_view kUnreadable = "archive illisible : {}";
constexpr std::string_view kTooLarge = "archive démesurée";
constexpr std::string_view kExtractFolder = "dossier d'extraction : {}";
constexpr std::string_view kExtractFailed = "extraction échouée : {}";
constexpr std::string_view kEscapingLink = "lien qui sort de l'application : {} -> {}";
constexpr std::string_view kRefusedType = "type de fichier refusé : {}";
constexpr std::string_view kHardLink = "lien physique refusé : {}";
constexpr std::string_view kCopyParent = "dossier de {} : {}";
constexpr std::string_view kCopyFailed = "copie échouée : {}";
constexpr std::string_view kCopyFlushFailed = "copie non écrite sur le disque : {}";

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

std::string archive_error(archive* a) {
  // libarchive returns null when it has recorded no message, and a fixed text then takes its
  // place.
  const char* text = archive_error_string(a);
  return std::string(trim_unicode(utf8_lossy(text ? text : "erreur inconnue")));
}

// Only the gzip filter and the tar format are enabled, so libarchive does not recognise a zip or
// an xz stream.
ArchivePtr open_reader() {
  ArchivePtr a(archive_read_new(), archive_read_free);
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  return a;
}

bool ends_with_bundle(std::string_view name) { return name.ends_with(kBundleSuffix); }

// Gives the name of the single top-level folder. The pass uses up the reader, which cannot go
// back, so extraction opens one of its own.
std::expected<std::string, std::string> list_entries(archive* a) {
  std::optional<std::string> top;
  std::size_t count = 0;
  archive_entry* entry = nullptr;
  while (true) {
    int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) break;
    // After a warning the entry is still usable; any other status ends the listing.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return std::unexpected(fmt::format(fmt::runtime(kUnreadable), archive_error(a)));
    // Counted before "./" entries are skipped, so each header counts towards the limit.
    if (++count > kStagedTreeMaxEntries) return std::unexpected(std::string(kTooLarge));
    const char* raw = archive_entry_pathname(entry);
    std::string line = raw ? raw : "";
    if (line.empty()) return std::unexpected(std::string(kInvalidName));
    std::string text = utf8_lossy(line);
    if (has_control_character(text)) return std::unexpected(std::string(kInvalidName));
    std::string_view rest = text;
    // An archive made from "." starts with a "./" entry, which is skipped here, and "./Name/x" is
    // judged as "Name/x".
    if (rest.starts_with("./")) rest.remove_prefix(2);
    if (rest.empty() || rest == ".") continue;
    auto parts = path_components(rest);
    // ".." is refused even where it would stay inside, as in "a/b/../c". Whole components are
    // compared, so "a..b" is not affected.
    bool refused = rest.starts_with("/") ||
                   std::any_of(parts.begin(), parts.end(), [](std::string_view p) { return p == ".."; });
    // The first component other than "." names the top level; a path made only of dots leaves it
    // empty and is refused.
    std::string_view first;
    for (auto p : parts)
      if (p != ".") {
        first = p;
        break;
      }
    if (refused || first.empty()) return std::unexpected(fmt::format(fmt::runtime(kRefusedPath), text));
    // Hard links and special files never belong in an application.
    if (archive_entry_hardlink(entry) != nullptr) return std::unexpected(fmt::format(fmt::runtime(kHardLink), text));
    // Symbolic links pass here whatever their target; walk_staged judges the target once the tree
    // is on disk.
    auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
      return std::unexpected(fmt::format(fmt::runtime(kRefusedType), text));
    // The first entry sets the folder the others must share: after "A/x", an entry "B/y" is
    // refused.
    if (!top) top = std::string(first);
    else if (*top != first) return std::unexpected(std::string(kTwoTopLevels));
  }
  // Also reached when the archive holds nothing but "." entries.
  if (!top) return std::unexpected(std::string(kEmpty));
  if (!ends_with_bundle(*top)) return std::unexpected(fmt::format(fmt::runtime(kNotBundle), *top));
  return *top;
}

}  // namespace

std::expected<std::string, std::string> check_archive_listing(const fs::path& path) {
  auto a = open_reader();
  if (archive_read_open_filename(a.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
    return std::unexpected(fmt::format(fmt::runtime(kUnreadable), archive_error(a.get())));
  return list_entries(a.get());
}

// libarchive reads the bytes in place, so they must stay valid until this returns.
std::expected<std::string, std::string> check_archive_listing_bytes(std::string_view bytes) {
  auto a = open_reader();
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return std::unexpected(fmt::format(fmt::runtime(kUnreadable), archive_error(a.get())));
  return list_entries(a.get());
}

namespace {

// Streams each entry from the reader to a libarchive disk writer. Nothing here removes what was
// written before a failure, so the folder may be left half filled.
std::expected<void, std::string> extract_entries(archive* a, const fs::path& into) {
  std::unique_ptr<archive, decltype(&archive_write_free)> disk(archive_write_disk_new(), archive_write_free);
  // Entries are written below `into` by their joined path, so the absolute-path guard
  // cannot apply; the listing has refused absolute and ".." names already.
  archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                 ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  // The message is held by the handle that failed: the reader for a read, the disk writer for a
  // write.
  auto fail = [](archive* x) { return std::unexpected(fmt::format(fmt::runtime(kExtractFailed), archive_error(x))); };
  archive_entry* entry = nullptr;
  while (true) {
    int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return fail(a);
    // list_entries refuses entries without a name; a null pointer here would be undefined
    // behaviour.
    std::string name = archive_entry_pathname(entry);
    // The path operator drops `into` when the name is absolute, so it is the listing's refusal of
    // a leading "/" that keeps the result below the folder.
    archive_entry_copy_pathname(entry, (into / name).c_str());
    // Stricter than the reading side: a mere warning while writing already fails the extraction.
    if (archive_write_header(disk.get(), entry) != ARCHIVE_OK) return fail(disk.get());
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    // The offset is passed on with each block, so the gaps of a sparse file stay in place.
    while ((r = archive_read_data_block(a, &block, &size, &offset)) == ARCHIVE_OK)
      if (archive_write_data_block(disk.get(), block, size, offset) != ARCHIVE_OK) return fail(disk.get());
    // ARCHIVE_EOF means the end of this entry's data here, not of the archive.
    if (r != ARCHIVE_EOF) return fail(a);
    if (archive_write_finish_entry(disk.get()) != ARCHIVE_OK) return fail(disk.get());
  }
  // Closing applies the folder times and modes libarchive had put off until their content was
  // written, so errors can still appear here.
  if (archive_write_close(disk.get()) != ARCHIVE_OK) return fail(disk.get());
  if (auto fault = fault_point("extract")) return std::unexpected(fmt::format(fmt::runtime(kExtractFailed), io_error_text(fault)));
  return {};
}

// The folder made, by the path it resolves to: the guard against extracting through a
// link checks every folder of an entry's path, and the player's data folder may be
// reached through a link of the player's own.
std::expected<fs::path, std::string> make_extraction_folder(const fs::path& into) {
  std::error_code ec;
  fs::create_directories(into, ec);
  // canonical needs an existing path, hence the creation first.
  auto resolved = ec ? fs::path() : fs::canonical(into, ec);
  if (ec) return std::unexpected(fmt::format(fmt::runtime(kExtractFolder), io_error_text(ec)));
  return resolved;
}

}  // namespace

// Extracts into the resolved folder, not the path as given. An existing folder is accepted and not
// emptied.
std::expected<void, std::string> extract_archive(const fs::path& path, const fs::path& into) {
  auto made = make_extraction_folder(into);
  if (!made) return std::unexpected(made.error());
  auto a = open_reader();
  if (archive_read_open_filename(a.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
    return std::unexpected(fmt::format(fmt::runtime(kExtractFailed), archive_error(a.get())));
  return extract_entries(a.get(), *made);
}

std::expected<void, std::string> extract_archive_bytes(std::string_view bytes, const fs::path& into) {
  auto made = make_extraction_folder(into);
  if (!made) return std::unexpected(made.error());
  auto a = open_reader();
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return std::unexpected(fmt::format(fmt::runtime(kExtractFailed), archive_error(a.get())));
  return extract_entries(a.get(), *made);
}

namespace {

// Works on the text of the paths alone, so no link is followed. Meant for messages and manifest
// lines, as invalid bytes are replaced.
std::string relative_text(const fs::path& root, const fs::path& path) {
  return utf8_lossy(path.lexically_relative(root).native());
}

// The count is shared by the whole recursion, so the limit holds for the tree and not per folder.
// The root itself is not counted: with a limit of 3, the fourth entry is refused.
std::expected<void, std::string> walk_staged(const fs::path& root, const fs::path& folder, std::size_t& count,
                                             std::size_t max_entries) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(io_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(io_error_text(ec));
    if (++count > max_entries) return std::unexpected(std::string(kTooLarge));
    const fs::path& path = it->path();
    struct stat st {};
    // lstat describes a link itself, so a link to a folder is judged as a link and never walked
    // into.
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(errno_text());
    std::string rel = relative_text(root, path);
    if (S_ISDIR(st.st_mode)) {
      if (auto r = walk_staged(root, path, count, max_entries); !r) return r;
    } else if (S_ISLNK(st.st_mode)) {
      auto target = fs::read_symlink(path, ec);
      if (ec) return std::unexpected(io_error_text(ec));
      std::string target_text = utf8_lossy(target.native());
      auto escape = [&] { return std::unexpected(fmt::format(fmt::runtime(kEscapingLink), rel, target_text)); };
      // A relative target starts from the link's own folder: from "a/l", "../b" stays in the root
      // and "../../b" leaves it. The raw bytes are checked; the converted text only serves the
      // message.
      if (!link_destination_beneath(root, path.lexically_relative(root).native(), target.native())) return escape();
    } else if (!S_ISREG(st.st_mode)) {
      return std::unexpected(fmt::format(fmt::runtime(kRefusedType), rel));
    } else if (st.st_nlink > 1) {
      // A count above 1 means the file has another name somewhere, through which its content could
      // change. Folders usually exceed 1 as well, but were handled above.
      return std::unexpected(fmt::format(fmt::runtime(kHardLink), rel));
    }
  }
  return {};
}

// Appends one line per entry, in the order the folder gives them; tree_manifest sorts the result.
std::expected<void, std::string> walk_manifest(const fs::path& root, const fs::path& folder,
                                               std::vector<std::string>& lines) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(io_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(io_error_text(ec));
    const fs::path& path = it->path();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(errno_text());
    std::string rel = relative_text(root, path);
    if (S_ISDIR(st.st_mode)) {
      lines.push_back("d " + rel);
      if (auto r = walk_manifest(root, path, lines); !r) return r;
    } else if (S_ISLNK(st.st_mode)) {
      auto target = fs::read_symlink(path, ec);
      if (ec) return std::unexpected(io_error_text(ec));
      // The target is recorded as text and not followed, so a dangling link is listed too.
      lines.push_back("l " + rel + " -> " + utf8_lossy(target.native()));
    } else {
      // One execute bit, whoever it is for, is enough. Times, owners and the other mode bits are
      // left out, so they make no difference between two manifests.
      bool exec = (st.st_mode & 0111) != 0;
      // An executable "bin/run" of 120 bytes gives "f bin/run 120 true".
      lines.push_back(fmt::format("f {} {} {}", rel, st.st_size, exec ? "true" : "false"));
    }
  }
  return {};
}

std::expected<void, std::string> copy_file_contents(const fs::path& from, const fs::path& to, mode_t mode) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::unexpected(errno_text());
  // O_EXCL fails on an existing name, even a dangling link, so nothing is overwritten or written
  // through a link.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
  if (out < 0) {
    // Taken before close, which may change errno.
    auto e = errno_text();
    ::close(in);
    return std::unexpected(e);
  }
  char buffer[64 * 1024];
  std::expected<void, std::string> result;
  while (true) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    // A signal interrupted the read before it gave data, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = std::unexpected(errno_text());
      break;
    }
    if (n == 0) break;
    // write may take less than it was given: if 60 of 100 bytes go out, the next call starts at
    // byte 60 with the remaining 40.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        result = std::unexpected(errno_text());
        break;
      }
      done += w;
    }
    // The break above only leaves the write loop; this one stops the reading.
    if (!result) break;
  }
  // The umask cuts the mode given to open, 0775 to 0755 under 022 for example; fchmod sets it in
  // full.
  if (result && ::fchmod(out, mode & 07777) != 0) result = std::unexpected(errno_text());
  ::close(in);
  ::close(out);
  return result;
}

// Copies one entry, and a folder with all it holds. A folder gets its content first, then its
// mode, then its times, because each child added changes its modification time.
std::expected<void, std::string> copy_entry(const fs::path& from, const fs::path& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return std::unexpected(errno_text());
  // Read before the copy, since reading the source may move its access time.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (S_ISDIR(st.st_mode)) {
    // With 0700 the copy can be filled even when the source is read-only, such as 0555; the real
    // mode follows once the children are in. mkdir fails if the name is taken.
    if (::mkdir(to.c_str(), 0700) != 0) return std::unexpected(errno_text());
    std::error_code ec;
    fs::directory_iterator it(from, ec);
    if (ec) return std::unexpected(io_error_text(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return std::unexpected(io_error_text(ec));
      if (auto r = copy_entry(it->path(), to / it->path().filename()); !r) return r;
    }
    if (::chmod(to.c_str(), st.st_mode & 07777) != 0) return std::unexpected(errno_text());
  } else if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    auto target = fs::read_symlink(from, ec);
    if (ec) return std::unexpected(io_error_text(ec));
    // The target is copied as it stands, so a relative link inside the tree leads into the copy.
    if (::symlink(target.c_str(), to.c_str()) != 0) return std::unexpected(errno_text());
  } else if (S_ISREG(st.st_mode)) {
    if (auto r = copy_file_contents(from, to, st.st_mode); !r) return r;
  } else {
    return std::unexpected(fmt::format(fmt::runtime(kRefusedType), utf8_lossy(from.native())));
  }
  // Without AT_SYMLINK_NOFOLLOW, a link would pass the times on to its target, or fail if that
  // does not exist.
  if (::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno_text());
  if (auto fault = fault_point("copy")) return std::unexpected(io_error_text(fault));
  return {};
}

}  // namespace

std::expected<void, std::string> check_staged_tree(const fs::path& root, std::size_t max_entries) {
  std::size_t count = 0;
  return walk_staged(root, root, count, max_entries);
}

std::expected<std::vector<std::string>, std::string> tree_manifest(const fs::path& root) {
  std::vector<std::string> lines;
  if (auto r = walk_manifest(root, root, lines); !r) return std::unexpected(r.error());
  // Directory order is unspecified; sorting lets two manifests be compared line by line.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Replaces `to` with a copy of `from`. The old `to` is gone before copying starts and a failure
// does not bring it back, so `from` must not lie inside it.
std::expected<void, std::string> copy_tree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (ec)
    return std::unexpected(fmt::format(fmt::runtime(kCopyParent), utf8_lossy(to.native()), io_error_text(ec)));
  // copy_entry refuses names that exist. The removal reports no error, so a leftover shows up as a
  // failed copy.
  remove_tree(to);
  if (auto r = copy_entry(from, to); !r) return std::unexpected(fmt::format(fmt::runtime(kCopyFailed), r.error()));
  // The whole copy at once: a flush per file costs seconds on a bundle of thousands.
  if (auto r = flush_file_system(to, "copy.flush"); !r)
    return std::unexpected(fmt::format(fmt::runtime(kCopyFlushFailed), r.error()));
  return {};
}

// Removes a file, link or whole tree. Links are not followed: for a link to a folder, only the
// link goes. Errors are dropped, so a caller who needs the path gone must check.
void remove_tree(const fs::path& path) {
  if (path.empty()) return;
  std::error_code ec;
  // One entry first: a test stops there as a kill halfway through the removal would.
  if (fs::is_directory(fs::symlink_status(path, ec))) {
    fs::directory_iterator first(path, ec);
    if (!ec && first != fs::directory_iterator() && fs::remove_all(first->path(), ec) > 0) fault_point("remove.partial");
  }
  // A path that does not exist gives 0 and reaches no fault point.
  if (fs::remove_all(path, ec) > 0) fault_point("remove");
}

}  // namespace orvelle

#include "install/downloads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/file_digest.hpp"
#include "install/game_paths.hpp"
#include "platform/beneath.hpp"
#include "platform/path_names.hpp"

namespace orvelle {
namespace {

bool same_hex(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Runs `work(i)` for i in [0, count) on at most `limit` threads; a new one starts as soon
// as one ends.
template <class Work>
void run_bounded(std::size_t count, std::size_t limit, Work work) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i);
  };
  std::size_t threads = std::min(limit, count);
  if (threads <= 1) return worker();
  std::vector<std::jthread> pool;
  pool.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
}

std::string http_status_text(long status) {
  return "HTTP " + std::to_string(status) + " " + std::string(reason_phrase(status));
}

// What the downloads of one pass share: the first final error, and the stop that follows.
class PassState {
 public:
  bool abandoned() const { return abandoned_.load(); }
  // Aborts the transfers in flight once the pass is abandoned.
  const std::atomic<bool>* abandon_flag() const { return &abandoned_; }

  // Only the first final failure is reported (the helper writes its detail); it ends the pass.
  template <class MakeError>
  void fail(MakeError make_error) {
    std::lock_guard guard(lock_);
    if (error_) return;
    error_ = make_error();
    abandoned_ = true;
    wake_.notify_all();
  }

  // A pause that ends early when the pass is abandoned.
  void pause(std::chrono::milliseconds duration) {
    std::unique_lock guard(lock_);
    wake_.wait_for(guard, duration, [&] { return abandoned_.load(); });
  }

  std::optional<CommandError> error() const {
    std::lock_guard guard(lock_);
    return error_;
  }

 private:
  std::atomic<bool> abandoned_{false};
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::optional<CommandError> error_;
};

// The ".part" beside the destination, made in the destination's folder opened once for the
// attempt (beneath its root, without following a link): whatever holds that name before, a
// link included, is removed first and the file is created exclusively, so no byte is ever
// written through a link; the rename happens in that same folder.
class PartialFile {
 public:
  explicit PartialFile(const std::filesystem::path& destination)
      : name_(destination.filename().native() + std::string(kPartialSuffix)), destination_(destination.filename().native()) {}
  ~PartialFile() {
    close();
    if (folder_ >= 0) ::close(folder_);
  }

  std::optional<std::string> open_folder(const DownloadItem& item) {
    auto parent = item.path.parent_path();
    auto folder = item.beneath.empty() ? open_folder_beneath(parent, {})
                                       : open_folder_beneath(item.beneath, parent.lexically_relative(item.beneath));
    if (!folder) return io_error_text(folder.error());
    folder_ = *folder;
    return std::nullopt;
  }

  std::optional<std::string> open() {
    ::unlinkat(folder_, name_.c_str(), 0);
    fd_ = ::openat(folder_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) return errno_text();
    return std::nullopt;
  }
  bool is_open() const { return fd_ >= 0; }

  std::optional<std::string> write(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno_text();
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
  }

  std::optional<std::string> make_executable() {
    if (::fchmod(fd_, 0755) != 0) return errno_text();
    return std::nullopt;
  }

  std::optional<std::string> move_into_place() {
    close();
    if (::renameat(folder_, name_.c_str(), folder_, destination_.c_str()) != 0) return errno_text();
    return std::nullopt;
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void remove() {
    close();
    if (folder_ >= 0) ::unlinkat(folder_, name_.c_str(), 0);
  }

 private:
  std::string name_;
  std::string destination_;
  int folder_ = -1;
  int fd_ = -1;
};

// One attempt: the file in place, or the attempt's error text.
std::optional<std::string> attempt_download(const DownloadItem& item, HttpClient& client, ProgressReporter& reporter,
                                            const PassState& pass, std::int64_t& counted) {
  PartialFile partial(item.path);
  if (auto error = partial.open_folder(item)) return *error;

  HttpRequest request{.url = item.url, .cancel = pass.abandon_flag()};
  if (item.bearer) request.headers.emplace_back("Authorization", "Bearer " + *item.bearer);

  std::optional<Digest> digest;
  if (item.digest.kind == ExpectedDigest::Kind::sha1) digest.emplace(DigestKind::sha1);
  if (item.digest.kind == ExpectedDigest::Kind::sha256) digest.emplace(DigestKind::sha256);

  std::optional<std::string> failure;
  bool status_checked = false;
  auto on_data = [&](std::string_view chunk) {
    if (pass.abandoned()) return false;
    if (!status_checked) {
      status_checked = true;
      long status = client.answer_status();
      if (status < 200 || status > 299) {
        failure = http_status_text(status);
        return false;
      }
      if ((failure = partial.open())) return false;
    }
    if ((failure = partial.write(chunk))) return false;
    if (digest) digest->update(chunk);
    counted += static_cast<std::int64_t>(chunk.size());
    reporter.add_received(static_cast<std::int64_t>(chunk.size()));
    reporter.report_progress(false);
    return true;
  };
  auto answer = client.send_streamed(request, on_data);
  auto fail = [&](std::string text) {
    partial.remove();
    return text;
  };
  if (pass.abandoned()) return fail("abandonné");
  if (failure) return fail(*failure);
  if (!answer) return fail(answer.error());
  if (answer->status < 200 || answer->status > 299) return fail(http_status_text(answer->status));
  if (!partial.is_open())
    if (auto error = partial.open()) return fail(*error);  // an empty body
  if (digest) {
    std::string computed = hex_encode(digest->finish());
    if (!same_hex(computed, item.digest.hex)) return fail("empreinte inattendue (" + computed + ")");
  }
  if (item.executable)
    if (auto error = partial.make_executable()) return fail(*error);
  if (auto error = partial.move_into_place()) return fail(*error);
  return std::nullopt;
}

// Three attempts with pauses; a final failure abandons the pass.
void download_with_retries(const DownloadItem& item, HttpClient& client, ProgressReporter& reporter, PassState& pass) {
  for (int attempt = 1; attempt <= kDownloadAttempts; ++attempt) {
    std::int64_t counted = 0;
    auto error = attempt_download(item, client, reporter, pass, counted);
    if (!error) return;
    reporter.add_received(-counted);
    reporter.report_progress(false);
    if (pass.abandoned()) return;
    if (attempt == kDownloadAttempts) {
      pass.fail([&] { return fail_with_string_detail(kDownloadFailed, item.url + " : " + *error); });
      return;
    }
    write_stderr_line("[jeu] tentative " + std::to_string(attempt) + " échouée pour " + item.url + " : " + *error);
    pass.pause(kRetryPause * attempt);
    if (pass.abandoned()) return;
  }
}

// Whether the link at `name` (below the runtime folder) with content `target` leads, on disk,
// somewhere beneath the runtime folder other than its own folder or one above it: a way back
// through such a link climbs out of the runtime folder though each step stays inside on paper.
bool leads_inside(const std::filesystem::path& runtime, std::string_view name, std::string_view target) {
  auto destination = link_destination_beneath(runtime, name, target);
  if (!destination) return false;
  std::vector<std::string_view> folder;
  for (auto part : path_components(name))
    if (part != ".") folder.push_back(part);
  folder.pop_back();
  return destination->size() > folder.size() || !std::equal(destination->begin(), destination->end(), folder.begin());
}

// Every link now in the runtime folder resolved again, all of them in place: one made earlier
// may lead elsewhere through one made since. Those leading out are removed; what they were.
std::vector<std::string> remove_links_leading_out(const std::filesystem::path& runtime) {
  std::vector<std::string> removed;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(runtime, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    auto target = std::filesystem::read_symlink(it->path(), ec);
    auto name = it->path().lexically_relative(runtime);
    if (!ec && leads_inside(runtime, name.native(), target.native())) continue;
    std::filesystem::remove(it->path(), ec);
    removed.push_back(name.string() + " -> " + target.string());
  }
  return removed;
}

// Present as a regular file, following links, with the expected length (0: any length).
// Anything else there (a FIFO, a device, a folder) is never the file: it is downloaded again.
bool has_expected_size(const DownloadItem& item) {
  struct stat info {};
  if (::stat(item.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return item.size == 0 || static_cast<std::uint64_t>(info.st_size) == item.size;
}

// Only SHA-256 files are read: the others are judged by presence and size.
bool has_expected_digest(const DownloadItem& item) {
  if (item.digest.kind != ExpectedDigest::Kind::sha256) return true;
  auto computed = file_digest_hex(item.path, DigestKind::sha256);
  return computed && same_hex(*computed, item.digest.hex);
}

// Folders and links, each link checked on disk as it is made.
Status make_runtime_entries(const std::filesystem::path& runtime, const RuntimeManifest& manifest) {
  for (const auto& [name, entry] : manifest.files) {
    auto path = join_game_path(runtime, name);
    if (!path) return std::unexpected(path.error());
    bool is_link = entry.type == "link" && entry.target;
    if (entry.type != "directory" && !is_link) continue;
    std::error_code ec;
    if (is_link && std::filesystem::exists(std::filesystem::symlink_status(*path, ec))) continue;
    if (crosses_link_beneath(runtime, path->lexically_relative(runtime)))
      return std::unexpected(fail_with_string_detail(kRuntimeLinkFailed, "entrée sous un lien refusée : " + name));
    if (!is_link) {
      std::filesystem::create_directories(*path, ec);
      continue;
    }
    if (!leads_inside(runtime, path->lexically_relative(runtime).native(), *entry.target))
      return std::unexpected(fail_with_string_detail(kRuntimeLinkFailed, "lien refusé : " + name + " -> " + *entry.target));
    std::filesystem::create_directories(path->parent_path(), ec);
    std::filesystem::create_symlink(*entry.target, *path, ec);
    if (ec) return std::unexpected(fail_with_io_detail(kRuntimeLinkFailed, ec));
  }
  return {};
}

}  // namespace

Status refuse_runtime_files_through_links(const std::filesystem::path& runtime, const std::vector<DownloadItem>& items) {
  for (const DownloadItem& item : items)
    if (crosses_link_beneath(runtime, item.path.lexically_relative(runtime)))
      return std::unexpected(fail_with_string_detail(kRuntimeLinkFailed, "fichier sous un lien refusé : " + item.path.string()));
  return {};
}

bool check_file(const DownloadItem& item) { return has_expected_size(item) && has_expected_digest(item); }

std::vector<DownloadGroup> verify_groups(const std::vector<DownloadGroup>& groups, ProgressReporter& reporter) {
  std::vector<DownloadGroup> result;
  int done = 0;
  for (const DownloadGroup& group : groups) {
    // Two items for one destination must never download at the same time.
    std::unordered_set<std::string> seen;
    DownloadGroup missing{group.label, {}};
    // A stat is a few microseconds: one loop does thousands of them sooner than threads
    // would start. Only the files served by digest are read, on a few threads.
    std::vector<const DownloadItem*> to_read;
    for (const auto& item : group.items) {
      if (!seen.insert(item.path.native()).second) continue;
      if (!has_expected_size(item))
        missing.items.push_back(item);
      else if (item.digest.kind == ExpectedDigest::Kind::sha256)
        to_read.push_back(&item);
    }
    std::mutex lock;
    run_bounded(to_read.size(), kDigestChecksInFlight, [&](std::size_t i) {
      if (!has_expected_digest(*to_read[i])) {
        std::lock_guard guard(lock);
        missing.items.push_back(*to_read[i]);
      }
    });
    std::uint64_t bytes = 0;
    for (const auto& item : missing.items) bytes += item.size;
    reporter.add_total(bytes);
    ++done;
    reporter.set_progress_fraction(kVerifyStart + kVerifyStep * static_cast<float>(done));
    result.push_back(std::move(missing));
  }
  return result;
}

Status download_groups(const std::vector<DownloadGroup>& groups, const HttpClient& client, ProgressReporter& reporter) {
  if (std::ranges::all_of(groups, [](const DownloadGroup& g) { return g.items.empty(); })) return {};
  reporter.set_progress_phase(kDownloadStart, kDownloadEnd);
  PassState pass;
  // One client per transfer in flight, kept across groups so connections stay alive.
  std::vector<std::unique_ptr<HttpClient>> clients(kDownloadsInFlight);
  std::mutex clients_lock;
  auto borrow = [&]() -> std::unique_ptr<HttpClient> {
    std::lock_guard guard(clients_lock);
    for (auto& c : clients)
      if (c) return std::move(c);
    return std::make_unique<HttpClient>(client.options());
  };
  auto give_back = [&](std::unique_ptr<HttpClient> c) {
    std::lock_guard guard(clients_lock);
    for (auto& slot : clients)
      if (!slot) {
        slot = std::move(c);
        return;
      }
  };
  for (const DownloadGroup& group : groups) {
    if (group.items.empty()) continue;
    reporter.set_progress_label(group.label);
    std::size_t workers = std::min(kDownloadsInFlight, group.items.size());
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
      auto own = borrow();
      while (!pass.abandoned()) {
        std::size_t i = next.fetch_add(1);
        if (i >= group.items.size()) break;
        download_with_retries(group.items[i], *own, reporter, pass);
      }
      give_back(std::move(own));
    };
    {
      std::vector<std::jthread> pool;
      for (std::size_t t = 0; t < workers; ++t) pool.emplace_back(worker);
    }
    if (auto error = pass.error()) return std::unexpected(*error);
  }
  return {};
}

Status materialize_runtime_tree(const std::filesystem::path& runtime, const RuntimeManifest& manifest) {
  auto made = make_runtime_entries(runtime, manifest);
  auto removed = remove_links_leading_out(runtime);
  if (!made) return made;
  if (removed.empty()) return {};
  std::string detail = "lien refusé : " + removed.front();
  for (std::size_t i = 1; i < removed.size(); ++i) detail += ", " + removed[i];
  return std::unexpected(fail_with_string_detail(kRuntimeLinkFailed, detail));
}

}  // namespace orvelle

// An exclusive advisory lock on a file (flock), released when the object goes away or
// the process ends, however it ends.
#pragma once
#include <filesystem>
#include <optional>

namespace orvelle {

class FileLock {
 public:
  // Creates the file when missing; none when another open of it holds the lock, or it
  // cannot be opened.
  static std::optional<FileLock> try_acquire(const std::filesystem::path& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace orvelle

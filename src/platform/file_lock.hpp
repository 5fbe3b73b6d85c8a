// An exclusive advisory lock on a file (flock), released when the object goes away or
// the process ends, however it ends.
#pragma once
#include <expected>
#include <filesystem>
#include <system_error>

namespace orvelle {

class FileLock {
 public:
  // Creates the file when missing. flock needs no write access, so the file is opened
  // for reading only: one left by another user or made read-only still serves. The
  // error is the system's; is_contention tells another holder from a failure.
  static std::expected<FileLock, std::error_code> try_acquire(const std::filesystem::path& path);

  // Another open of the file holds the lock: the only error that is not a failure.
  static bool is_contention(const std::error_code& error);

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

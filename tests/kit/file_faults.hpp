// Files as other processes and other mounts leave them: temporaries of writers that were
// killed or are still at work, folders on a read-only volume, FIFOs no one writes.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvelle::testkit {

// The temporary that a writer of `target`, killed after writing `bytes` and before renaming,
// left behind (made by the real writer, in a child process).
std::filesystem::path killed_writer_temporary(const std::filesystem::path& target, const std::string& bytes);

// A writer of `target` still at work in another process: its temporary holds `bytes` and stays
// open until the object goes (the process is then killed).
class LiveWriter {
 public:
  LiveWriter(const std::filesystem::path& target, const std::string& bytes);
  ~LiveWriter();
  LiveWriter(const LiveWriter&) = delete;
  LiveWriter& operator=(const LiveWriter&) = delete;
  const std::filesystem::path& temporary() const { return temporary_; }

 private:
  pid_t pid_ = -1;
  int stay_ = -1;
  std::filesystem::path temporary_;
};

// Runs `work` in a child process where `folder` is mounted read-only (a private mount
// namespace) and gives back what it returned; none when this system lets no test make mounts.
std::optional<std::string> on_read_only_mount(const std::filesystem::path& folder,
                                              const std::function<std::string()>& work);

// Runs `work`, which may wait on the FIFO `fifo` for a writer; when it has not ended in a
// while, a writer opens and closes the FIFO so that it ends (and the test with it). Whether it
// waited so.
bool waited_on_fifo(const std::filesystem::path& fifo, const std::function<void()>& work,
                    std::chrono::seconds patience = std::chrono::seconds(20));

}  // namespace orvelle::testkit

#pragma once
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace orvelle {

// Runs work off the calling thread. Every task gets a thread of its own: tasks may wait
// for minutes (the sign-in wait, the game watcher), so a fixed pool could starve.
void spawn_task(std::function<void()> work);

// Tasks that must have ended before the process does (their work may be inside OpenSSL,
// which the process's exit tears down): a thread each, all joined by join_all().
class JoinedTasks {
 public:
  JoinedTasks() = default;
  ~JoinedTasks();
  JoinedTasks(const JoinedTasks&) = delete;
  JoinedTasks& operator=(const JoinedTasks&) = delete;

  // False, running nothing, once join_all() has begun.
  bool spawn(std::function<void()> work);
  // Waits for every task; the caller makes them end (they are not interrupted).
  void join_all();

 private:
  struct Task {
    std::thread thread;
    std::atomic<bool> done = false;
  };
  std::mutex lock_;
  std::list<std::unique_ptr<Task>> tasks_;
  bool closed_ = false;
};

}  // namespace orvelle

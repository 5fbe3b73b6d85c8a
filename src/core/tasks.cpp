/*
 * Runs each piece of work on its own thread, either detached or listed under a lock with a closed
 * flag, so that a late spawn cannot slip past the final join.
 */
#include "core/tasks.hpp"

namespace orvelle {

void spawn_task(std::function<void()> work) { std::thread(std::move(work)).detach(); }

JoinedTasks::~JoinedTasks() { join_all(); }

bool JoinedTasks::spawn(std::function<void()> work) {
  std::lock_guard guard(lock_);
  if (closed_) return false;
  // The threads of ended tasks are joined here, so that they do not pile up.
  std::erase_if(tasks_, [](const std::unique_ptr<Task>& task) {
    if (!task->done) return false;
    task->thread.join();
    return true;
  });
  auto task = std::make_unique<Task>();
  Task& running = *task;
  running.thread = std::thread([work = std::move(work), &running] {
    work();
    running.done = true;
  });
  tasks_.push_back(std::move(task));
  return true;
}

void JoinedTasks::join_all() {
  std::list<std::unique_ptr<Task>> tasks;
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    // Swapped out and joined without the lock, so that a task calling spawn() meanwhile gets false
    // instead of deadlocking.
    tasks.swap(tasks_);
  }
  for (auto& task : tasks) task->thread.join();
}

}  // namespace orvelle

#pragma once
#include <functional>

namespace orvelle {

// Runs work off the calling thread. Every task gets a thread of its own: tasks may wait
// for minutes (the sign-in wait, the game watcher), so a fixed pool could starve.
void spawn_task(std::function<void()> work);

}  // namespace orvelle

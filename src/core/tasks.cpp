#include "core/tasks.hpp"

#include <thread>

namespace orvelle {

void spawn_task(std::function<void()> work) { std::thread(std::move(work)).detach(); }

}  // namespace orvelle

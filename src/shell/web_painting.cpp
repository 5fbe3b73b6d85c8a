/*
 * Looks for a usable render node and, if there is none, sets WebKit's CPU painting variable.
 */
#include "shell/web_painting.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace orvelle::shell {

bool has_gpu_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  // A missing or unreadable folder gives an empty loop, hence false.
  for (const auto& entry : std::filesystem::directory_iterator(dri, error)) {
    if (!entry.path().filename().string().starts_with("renderD")) continue;
    int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    ::close(fd);
    return true;
  }
  return false;
}

void paint_on_cpu_without_gpu() {
  // The final 0 keeps a value already set in the environment.
  if (!has_gpu_render_node()) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

}  // namespace orvelle::shell

#pragma once
// How the web view paints: on a machine without a GPU, Mesa emulates one on the CPU and
// WebKit's GPU painting through it costs more time at start and far more memory than
// painting on the CPU directly.
#include <filesystem>

namespace orvelle::shell {

// Whether `dri` holds a GPU render node this process can open.
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

// Without a GPU render node, WebKit paints on the CPU, unless the environment already says
// how. Call before any thread starts (it sets an environment variable).
void paint_on_cpu_without_gpu();

}  // namespace orvelle::shell

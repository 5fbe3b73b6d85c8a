/*
 * Fills a device folder step by step, missing, empty, with card0, then with renderD128, and checks
 * that a GPU is reported only at the last step.
 */
#include "shell/web_painting.hpp"

#include <gtest/gtest.h>

#include "kit/temp_dir.hpp"

using orvelle::shell::has_gpu_render_node;
using orvelle::testkit::write_file;

TEST(WebPainting, OnlyAnOpenableRenderNodeCountsAsAGpu) {
  orvelle::testkit::TempDir dri;
  EXPECT_FALSE(has_gpu_render_node(dri.path() / "missing"));
  EXPECT_FALSE(has_gpu_render_node(dri.path()));
  write_file(dri.path() / "card0", "");
  EXPECT_FALSE(has_gpu_render_node(dri.path())) << "a display node alone does not render";
  write_file(dri.path() / "renderD128", "");
  EXPECT_TRUE(has_gpu_render_node(dri.path()));
}

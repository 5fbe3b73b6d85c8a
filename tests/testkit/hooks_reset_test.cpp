// The two tests run in this order when the program runs whole: the second finds no hook of
// the first, which ended without resetting it.
#include <gtest/gtest.h>

#include <string_view>
#include <system_error>

#include "updater/fault_points.hpp"

namespace orvelle {
namespace {

TEST(HooksReset, ATestEndsWithItsFaultHookSet) {
  set_fault_hook([](std::string_view) { return std::make_error_code(std::errc::io_error); });
  EXPECT_TRUE(fault_point("un point"));
}

TEST(HooksReset, TheNextTestFindsNoFaultHook) { EXPECT_FALSE(fault_point("un point")); }

}  // namespace
}  // namespace orvelle

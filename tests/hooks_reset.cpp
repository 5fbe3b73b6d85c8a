// Linked into every test program: a test that stops early (a failed ASSERT) leaves the
// hooks it set, holding references into its own frame; they go with the test, so that the
// next test run in the same process never calls them.
#include <gtest/gtest.h>

#include "platform/atomic_file.hpp"
#include "updater/fault_points.hpp"

namespace {

class HooksReset : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override {
    orvelle::set_fault_hook({});
    orvelle::set_temporary_file_hook({});
  }
};

const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new HooksReset);
  return true;
}();

}  // namespace

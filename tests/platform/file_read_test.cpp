// Whole and bounded file reads.
#include "platform/file_read.hpp"

#include <gtest/gtest.h>

#include "kit/temp_dir.hpp"

using namespace orvelle;
using namespace orvelle::testkit;

TEST(ReadFilePrefix, StopsAtTheLimitWhateverTheSizeSaid) {
  TempDir dir;
  const std::size_t mib = std::size_t{1} << 20;
  struct Case {
    const char* name;
    std::size_t size;
    std::size_t limit;
  } cases[] = {
      {"empty", 0, 10},          {"shorter", 9, 10},           {"exact", 10, 10},
      {"one more", 11, 10},      {"limit zero", 5, 0},         {"over a chunk", 3 * mib + 7, 2 * mib + 1},
      {"under a chunk", mib + 3, 3 * mib},
  };
  for (const auto& c : cases) {
    std::string bytes(c.size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    write_file(dir.path() / "f", bytes);
    auto read = read_file_prefix(dir.path() / "f", c.limit);
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(*read, bytes.substr(0, c.limit)) << c.name;
  }
  // A file that says it is empty and reads on for gigabytes.
  auto endless = read_file_prefix("/proc/self/pagemap", 8 * mib + 1);
  ASSERT_TRUE(endless);
  EXPECT_EQ(endless->size(), 8 * mib + 1);

  auto missing = read_file_prefix(dir.path() / "absent", 10);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(read_file_prefix(dir.path(), 10));
}

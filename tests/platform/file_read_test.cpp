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

// A record is read whole up to its bound; a larger one (a sparse file of gigabytes) is
// unreadable, and is not read to find that out.
TEST(ReadWholeFile, ALargerFileThanTheBoundIsUnreadable) {
  TempDir dir;
  auto file = dir.path() / "record.json";
  struct Case {
    const char* name;
    std::uintmax_t size;
    std::size_t limit;
    bool read;
  } cases[] = {
      {"empty", 0, 10, true},
      {"at the bound", 10, 10, true},
      {"one byte more", 11, 10, false},
      {"a record at the records' bound", kMaxRecordBytes, kMaxRecordBytes, true},
      {"one byte more than a record", kMaxRecordBytes + 1, kMaxRecordBytes, false},
      {"a sparse 64 GiB record", std::uintmax_t{64} << 30, kMaxRecordBytes, false},
  };
  for (const auto& c : cases) {
    write_file(file, "");
    std::filesystem::resize_file(file, c.size);
    auto bytes = read_whole_file(file, c.limit);
    EXPECT_EQ(bytes.has_value(), c.read) << c.name;
    EXPECT_EQ(bytes.value_or("").size(), c.read ? c.size : 0) << c.name;
  }
  write_file(file, "{\"a\": 1}");
  EXPECT_EQ(read_whole_file(file), "{\"a\": 1}");
}

// Only the lines that start within the last bytes asked for are handed over, whatever lies
// before them.
TEST(ReadLastLinesInPieces, StartsAtTheFirstLineWithinTheLastBytes) {
  TempDir dir;
  auto file = dir.path() / "output.log";
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t last_bytes;
    std::string read;
  } cases[] = {
      {"whole file within reach", "a\nb\n", 4, "a\nb\n"},
      {"first line cut", "ab\ncd\n", 4, "cd\n"},
      {"window starts a line", "ab\ncd\n", 3, "cd\n"},
      {"no line feed within reach", "abcdef", 3, ""},
      {"only a last line feed within reach", "abc\n", 1, ""},
      {"nothing asked for", "abc\n", 0, ""},
  };
  for (const auto& c : cases) {
    write_file(file, c.bytes);
    std::string read;
    auto failed = read_last_lines_in_pieces(file, c.last_bytes, 1, [&](std::string_view piece) { read += piece; });
    EXPECT_FALSE(failed) << c.name;
    EXPECT_EQ(read, c.read) << c.name;
  }
}

// A game that writes on while its output is searched must not keep the reader going (it kept
// the crash search reading 48 GiB of holes): the reader stops at the size the file had when
// it began, however the file grows at each piece read.
TEST(ReadInPieces, StopsAtTheSizeTheFileHadWhenTheReadBegan) {
  TempDir dir;
  auto file = dir.path() / "output.log";
  const std::string start = "first\nsecond\nthird\n";
  const std::size_t piece = std::size_t{64} << 10;
  struct Case {
    const char* name;
    std::function<std::error_code(const std::function<void(std::string_view)>&)> read;
    std::string expected;
  } cases[] = {
      {"whole file", [&](const auto& each) { return read_file_in_pieces(file, piece, each); }, start},
      {"last lines", [&](const auto& each) { return read_last_lines_in_pieces(file, 10, piece, each); }, "third\n"},
  };
  for (const auto& c : cases) {
    write_file(file, start);
    std::string read;
    int growths = 0;
    auto failed = c.read([&](std::string_view bytes) {
      read += bytes;
      // Bounded, so that a reader that follows the growth still ends.
      if (growths < 16) std::filesystem::resize_file(file, start.size() + (std::uintmax_t{1} << 20) * ++growths);
    });
    EXPECT_FALSE(failed) << c.name;
    EXPECT_EQ(read.size(), c.expected.size()) << c.name;
    EXPECT_EQ(read.substr(0, c.expected.size()), c.expected) << c.name;
  }
}

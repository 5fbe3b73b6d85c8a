// Digests of files in the player's folders, where a program may leave a FIFO or a link to a device.
#include "core/file_digest.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "core/encoding.hpp"
#include "kit/file_faults.hpp"
#include "kit/temp_dir.hpp"

using namespace orvelle;
using namespace orvelle::testkit;
namespace fs = std::filesystem;

// Links are followed and the target decides: link.jar gets the digest of mod.jar, while
// to-tube.jar is refused like the FIFO itself. Opening a FIFO for reading normally blocks until a
// writer comes, and /dev/zero never reaches an end, so the type must be settled before any
// reading.
TEST(FileDigest, OnlyARegularFileIsReadAndNothingWaits) {
  TempDir dir;
  std::string bytes;  // more than one piece
  for (int i = 0; bytes.size() < 300'000; ++i) bytes += std::to_string(i);
  write_file(dir.path() / "mod.jar", bytes);
  fs::create_symlink(dir.path() / "mod.jar", dir.path() / "link.jar");
  ASSERT_EQ(::mkfifo((dir.path() / "tube.jar").c_str(), 0644), 0);
  fs::create_symlink(dir.path() / "tube.jar", dir.path() / "to-tube.jar");
  fs::create_symlink("/dev/zero", dir.path() / "zero.jar");
  fs::create_directory(dir.path() / "folder.jar");
  struct Row {
    const char* name;
    std::optional<std::errc> error;  // none: the digest of `bytes`
  } rows[] = {
      {"mod.jar", std::nullopt},
      {"link.jar", std::nullopt},
      {"tube.jar", std::errc::invalid_argument},
      {"to-tube.jar", std::errc::invalid_argument},
      {"zero.jar", std::errc::invalid_argument},
      {"folder.jar", std::errc::invalid_argument},
      {"absent.jar", std::errc::no_such_file_or_directory},
  };
  // Success maps to an empty error_code, which equals none of the expected errors, so a digest
  // where a refusal is due fails the comparison.
  auto error_of = [](const auto& digest) { return digest ? std::error_code() : digest.error(); };
  for (const auto& row : rows) {
    for (auto [kind, expected] : {std::pair{DigestKind::sha1, sha1(bytes)}, std::pair{DigestKind::sha256, sha256(bytes)}}) {
      // Declared outside the lambda, which assigns it, so the result can be checked after
      // waited_on_fifo returns.
      std::expected<std::string, std::error_code> digest;
      EXPECT_FALSE(waited_on_fifo(dir.path() / "tube.jar", [&] { digest = file_digest_hex(dir.path() / row.name, kind); }))
          << row.name;
      if (row.error) EXPECT_EQ(error_of(digest), *row.error) << row.name;
      else EXPECT_EQ(digest.value_or(""), hex_encode(expected)) << row.name;
    }
  }
}

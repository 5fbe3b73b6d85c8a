// The tail of logs/launcher.log read from the file's end: the first byte picks how many lines
// are kept and within how many last bytes, the rest is the file. The records must be those the
// whole file gave for the lines that start within those bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/log_tail.hpp"
#include "kit/whole_output_reference.hpp"

namespace {

const std::vector<std::string>& secrets() {
  static const std::vector<std::string> registered = [] {
    std::vector<std::string> texts{"0123456789abcdef", "[0123456789abcdef]-and-more", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"};
    for (const auto& text : texts) orvelle::register_log_secret(text);
    return texts;
  }();
  return registered;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& registered = secrets();
  if (size == 0) return 0;
  std::size_t count = data[0] % 8 + 1;
  std::uint64_t last_bytes = data[0] >> 3 == 0 ? UINT64_MAX : (data[0] >> 3) * 3;
  std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  int fd = ::memfd_create("launcher.log", MFD_CLOEXEC);
  if (fd < 0 || !write_all(fd, file)) std::abort();
  std::vector<std::string> texts;
  auto error = orvelle::for_last_log_lines(fd, count, last_bytes,
                                           [&](orvelle::LogLineCleaner& line) { texts.push_back(line.finish()); });
  ::close(fd);
  auto within = orvelle::testkit::reference_last_lines(file, last_bytes);
  if (error || texts != orvelle::testkit::reference_log_tail(within, registered, count)) std::abort();
  return 0;
}

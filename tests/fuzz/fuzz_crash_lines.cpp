// Crash output matched against a folder of personal mods (one jar whose id is "sodium").
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "kit/fake_modpack_jar.hpp"
#include "kit/temp_dir.hpp"
#include "modpack/crash_culprits.hpp"

namespace {

// Made once per process and removed at its end.
const std::filesystem::path& mods_folder() {
  static orvelle::testkit::TempDir folder;
  static const bool filled = [] {
    using namespace orvelle::testkit;
    write_file(folder.path() / "sodium.jar", mod_jar(fabric_mod("sodium", "Sodium", "0.6.0")));
    write_file(folder.path() / "mymod.jar.disabled", mod_jar(fabric_mod("mymod", "Mon mod", "1.0")));
    return true;
  }();
  (void)filled;
  return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)orvelle::find_crash_culprits(mods_folder(), text);
  return 0;
}

// Crash output matched against a folder of personal mods (one enabled jar whose id is "sodium"),
// as a text and as an output file read piece by piece: both cite what the whole text cited.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "kit/fake_modpack_jar.hpp"
#include "kit/temp_dir.hpp"
#include "kit/whole_output_reference.hpp"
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
  using namespace orvelle;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  bool expected = testkit::reference_crash_citations(text, {"sodium"}, is_crash_line)[0];
  if (find_crash_culprits(mods_folder(), text).size() != (expected ? 1u : 0u)) std::abort();
  static orvelle::testkit::TempDir outputs;
  testkit::write_file(outputs.path() / "launcher.log", std::string(text));
  bool lossy_expected = testkit::reference_crash_citations(utf8_lossy(text), {"sodium"}, is_crash_line)[0];
  if (find_crash_culprits_in_file(mods_folder(), outputs.path() / "launcher.log").size() != (lossy_expected ? 1u : 0u))
    std::abort();
  return 0;
}

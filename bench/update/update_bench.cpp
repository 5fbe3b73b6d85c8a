// The self-update's own stages on a bundle of about 3,000 files / 160 MB (the size of a
// real release), each timed from the installation's step lines:
//   extraction  the archive listed and unpacked from memory, the tree checked
//   check       the new bundle's signed manifest against every file
//   backup      the running bundle copied to the updater folder and compared
//   exchange    up to the new bundle in place (its flush to disk, the journal, the exchange)
//   in place    the check of the bundle in place and the work folder's removal
// On the disk that holds the temporary folder (not a memory file system): flushes cost there.
//   update-bench [ROUNDS]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kit/fake_updates.hpp"
#include "kit/temp_dir.hpp"
#include "updater/archive_checks.hpp"
#include "updater/bundle_manifest.hpp"
#include "updater/installation.hpp"

using namespace orvelle;
using namespace orvelle::testkit;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kFiles = 3000;
constexpr double kTotalBytes = 160e6;

// Sizes spread on a log scale from 1 KiB to 4 MiB, scaled so that they add up to 160 MB.
std::vector<std::size_t> file_sizes() {
  std::mt19937_64 random(36);
  std::vector<double> raw;
  for (std::size_t i = 0; i < kFiles; ++i)
    raw.push_back(1024.0 * std::pow(4096.0, static_cast<double>(random() >> 11) * 0x1.0p-53));
  double sum = 0;
  for (double r : raw) sum += r;
  std::vector<std::size_t> sizes;
  for (double r : raw) sizes.push_back(static_cast<std::size_t>(r * kTotalBytes / sum));
  return sizes;
}

// An AppDir of `version` holding the files in 60 folders, bytes that do not compress.
void make_big_appdir(const fs::path& root, const std::string& version, const MinisignSigner& signer) {
  make_appdir(root, version, signer);
  std::mt19937_64 random(std::hash<std::string>{}(version));
  auto sizes = file_sizes();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    auto folder = root / "usr/share/orvelle" / ("d" + std::to_string(i % 60));
    fs::create_directories(folder);
    std::string bytes(sizes[i], '\0');
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
      auto word = random();
      std::memcpy(bytes.data() + at, &word, 8);
    }
    write_file(folder / ("f" + std::to_string(i)), bytes);
  }
  sign_appdir(root, signer);
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

const char* kStages[] = {"extraction", "check", "backup", "exchange", "in place"};
// The step line that ends each stage.
const char* kEnds[] = {"étape Extracted.", "étape Checked.", "étape BackedUp.", "étape Swapped.", "étape AwaitingStable."};

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::stoi(argv[1]) : 3;
  MinisignSigner signer;
  TempDir builds;
  auto old_build = builds.path() / "old/Orvelle.AppDir";
  auto new_build = builds.path() / "new/Orvelle.AppDir";
  make_big_appdir(old_build, "1.0.0", signer);
  make_big_appdir(new_build, "1.1.0", signer);
  std::string archive = pack_tar_gz(new_build);
  auto listed = tree_manifest(new_build);
  std::uintmax_t bytes = 0;
  for (auto& e : fs::recursive_directory_iterator(new_build))
    if (e.is_regular_file()) bytes += e.file_size();
  std::printf("bundle: %zu entries, %.1f MB; archive %.1f MB\n", listed->size(), bytes / 1e6, archive.size() / 1e6);

  std::map<std::string, std::vector<double>> figures;
  for (int round = 1; round <= rounds; ++round) {
    TempDir root;
    auto app = root.path() / "apps/Orvelle.AppDir";
    auto dir = root.path() / "data/updater";
    if (!copy_tree(old_build, app)) return 1;
    // Each round starts with nothing waiting to be written.
    if (std::system("sync") != 0) return 1;
    std::vector<std::pair<std::string, Clock::time_point>> lines;
    InstallContext context{.updater_dir = dir, .app = app, .from = "1.0.0", .to = "1.1.0",
                           .log = [&](std::string_view line) { lines.emplace_back(line, Clock::now()); },
                           .verify = [key = signer.public_key_setting()](const fs::path& p) {
                             return verify_bundle(p, key);
                           },
                           .admin = {}, .allow_exchange = true, .writable = true};
    auto started = Clock::now();
    auto done = journaled_install(context, archive);
    auto total = std::chrono::duration<double>(Clock::now() - started).count();
    if (!done) {
      std::fprintf(stderr, "installation failed: %s\n", done.error().text.c_str());
      return 1;
    }
    std::printf("round %d:", round);
    auto from = started;
    for (std::size_t s = 0; s < std::size(kStages); ++s) {
      auto end = std::ranges::find_if(lines, [&](const auto& l) { return l.first == kEnds[s]; });
      if (end == lines.end()) {
        std::fprintf(stderr, "no line \"%s\"\n", kEnds[s]);
        return 1;
      }
      double seconds = std::chrono::duration<double>(end->second - from).count();
      figures[kStages[s]].push_back(seconds);
      std::printf(" %s %.3f s;", kStages[s], seconds);
      from = end->second;
    }
    figures["total"].push_back(total);
    std::printf(" total %.3f s\n", total);
  }
  std::printf("median of %d:", rounds);
  for (const char* stage : kStages) std::printf(" %s %.3f s;", stage, median(figures[stage]));
  std::printf(" total %.3f s\n", median(figures["total"]));
  return 0;
}

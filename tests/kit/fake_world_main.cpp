// The fake world as a program of its own, for end-to-end runs: prints nothing but its
// address, writes its port and CA where asked, and runs until SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "core/json_record.hpp"
#include "kit/fake_admin.hpp"
#include "kit/fake_avatars.hpp"
#include "kit/fake_community.hpp"
#include "kit/fake_control.hpp"
#include "kit/fake_modpack.hpp"
#include "kit/fake_sign_in.hpp"
#include "kit/fake_updates.hpp"
#include "kit/fake_world.hpp"

namespace {

constexpr const char* kUsage =
    "usage: fake-world [--port-file PATH] [--ca-file PATH] [--update-key-file PATH] [--update-offer X.Y.Z|none]\n"
    "                  [--update-executable PATH] [--manifest-key-file PATH]\n";

bool is_version(const std::string& text) {
  int dots = 0;
  bool digit = false;
  for (char c : text) {
    if (c == '.') {
      if (!digit) return false;
      ++dots;
      digit = false;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return false;
    }
  }
  return dots == 2 && digit;
}

// Written beside and renamed, so a reader polling for the file never sees half of it.
bool write_whole(const std::filesystem::path& path, const std::string& bytes) {
  auto partial = path;
  partial += ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!(out << bytes)) return false;
  }
  std::error_code ec;
  std::filesystem::rename(partial, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> port_file;
  std::optional<std::filesystem::path> ca_file;
  std::optional<std::filesystem::path> update_key_file;
  std::optional<std::string> update_offer = "1.13.0";
  std::optional<std::filesystem::path> update_executable;
  std::optional<std::filesystem::path> manifest_key_file;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--port-file" || arg == "--ca-file") && i + 1 < argc) {
      (arg == "--port-file" ? port_file : ca_file) = argv[++i];
    } else if (arg == "--manifest-key-file" && i + 1 < argc) {
      manifest_key_file = argv[++i];
    } else if (arg == "--update-key-file" && i + 1 < argc) {
      update_key_file = argv[++i];
    } else if (arg == "--update-offer" && i + 1 < argc && (std::string(argv[i + 1]) == "none" || is_version(argv[i + 1]))) {
      std::string version = argv[++i];
      update_offer = version == "none" ? std::nullopt : std::optional(version);
    } else if (arg == "--update-executable" && i + 1 < argc) {
      update_executable = argv[++i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }

  // Block the stop signals before any thread starts, then wait for one of them here.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  orvelle::testkit::FakeWorld world;
  orvelle::testkit::add_community_routes(world);
  orvelle::testkit::FakeSignIn sign_in(world);
  orvelle::testkit::FakeModpack modpack(world, orvelle::testkit::demo_modpack_seed());
  // Publications go to the modpack route, which serves them from then on.
  orvelle::testkit::FakeAdmin admin(world);
  // The staff routes check publications against the key the service is configured with:
  // the demo pack's, or the one written to --manifest-key-file (as staff paste theirs into
  // the service's MANIFEST_PUBLIC_KEY), read at each publication.
  admin.set_signing_public_key(modpack.public_key_base64());
  if (manifest_key_file) admin.read_signing_public_key_from(*manifest_key_file);
  admin.on_published([&modpack](const std::string& channel, const std::string& envelope) {
    modpack.set_body(channel == "beta", envelope);
  });
  // The update service offers 1.13.0 (or --update-offer's version, an AppDir around
  // --update-executable), signed with a key made now: the launcher trusts it through
  // ORVELLE_TEST_UPDATE_PUBLIC_KEY, read from --update-key-file.
  orvelle::testkit::MinisignSigner update_signer;
  orvelle::testkit::FakeUpdates updates(world);
  if (update_executable && !std::filesystem::is_regular_file(*update_executable)) {
    std::cerr << "fake-world: no executable at " << *update_executable << "\n";
    return 1;
  }
  if (update_offer)
    updates.offer(update_executable ? orvelle::testkit::demo_offer(update_signer, *update_offer, *update_executable)
                                    : orvelle::testkit::demo_offer(update_signer, *update_offer));
  // POST /__control/update-tampered {"tampered": bool}: the archive arrives with a byte changed.
  world.route("POST", "/__control/update-tampered", [&updates](const orvelle::testkit::FakeRequest& request) {
    auto doc = orvelle::parse_json_strict(request.body);
    if (!doc || !doc->is_object() || !(*doc)["tampered"].is_boolean())
      return orvelle::testkit::FakeResponse::json(orvelle::Json{{"error", "want {\"tampered\": bool}"}}, 400);
    updates.serve_tampered((*doc)["tampered"].get<bool>());
    return orvelle::testkit::FakeResponse::json(orvelle::Json::object());
  });
  if (update_key_file && !write_whole(*update_key_file, update_signer.public_key_setting() + "\n")) {
    std::cerr << "fake-world: cannot write " << *update_key_file << "\n";
    return 1;
  }
  orvelle::testkit::add_avatar_routes(world);
  orvelle::testkit::add_control_routes(world, sign_in);
  // Where the sidebar's "Panel" lands in the demo.
  world.route("GET", "/panel", [](const orvelle::testkit::FakeRequest&) {
    return orvelle::testkit::FakeResponse::text(
        "<!doctype html><html lang=\"fr\"><title>Panel Orvelle</title><h1>Panel du staff</h1>"
        "<p>Le panel de démonstration du monde de test.</p></html>",
        200, "text/html; charset=utf-8");
  });

  std::string ca_path = world.ca_file().string();
  if (ca_file) {
    if (!write_whole(*ca_file, world.ca_pem())) {
      std::cerr << "fake-world: cannot write " << *ca_file << "\n";
      return 1;
    }
    ca_path = ca_file->string();
  }
  if (port_file && !write_whole(*port_file, std::to_string(world.port()) + "\n")) {
    std::cerr << "fake-world: cannot write " << *port_file << "\n";
    return 1;
  }
  std::cout << world.base_url() << " ca=" << ca_path << std::endl;

  int received = 0;
  sigwait(&stop_signals, &received);
  return 0;
}

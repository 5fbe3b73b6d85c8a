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

#include "kit/fake_avatars.hpp"
#include "kit/fake_community.hpp"
#include "kit/fake_control.hpp"
#include "kit/fake_sign_in.hpp"
#include "kit/fake_world.hpp"

namespace {

constexpr const char* kUsage = "usage: fake-world [--port-file PATH] [--ca-file PATH]\n";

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
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--port-file" || arg == "--ca-file") && i + 1 < argc) {
      (arg == "--port-file" ? port_file : ca_file) = argv[++i];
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
  orvelle::testkit::FakeCommunity community(world);
  orvelle::testkit::FakeSignIn sign_in(world);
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

// The files of the page's pictures: a slow or silent host holds up only its own, a download
// has a deadline, asks in flight share one, what no one waits for is given up, the launcher's
// end stops them all, and no port a web view refuses is reached.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "community/picture_downloads.hpp"
#include "core/blocked_ports.hpp"
#include "kit/fake_world.hpp"
#include "kit/photos.hpp"

using namespace orvelle;
using namespace std::chrono_literals;
using testkit::FakeResponse;
using testkit::FakeWorld;

namespace {

// The same world under two names: two hosts to the downloads.
std::string slow_host(const FakeWorld& world) { return "https://localhost:" + std::to_string(world.port()); }

// Counts by prefix, so "/lent/" takes in every picture of that folder; each match adds true as 1.
std::size_t requests_under(const FakeWorld& world, std::string_view prefix) {
  std::size_t count = 0;
  for (const auto& request : world.requests()) count += request.path.starts_with(prefix);
  return count;
}

// Waits until `count` requests reached paths under `prefix`; then no more may arrive for a while.
testing::AssertionResult exactly_requests_under(const FakeWorld& world, std::string_view prefix, std::size_t count) {
  // Up to 200 turns of 50 ms, about 10 s, for the expected requests to come. With a count of 0 the
  // loop ends at once and only the half second below watches for a stray request.
  for (int i = 0; i < 200 && requests_under(world, prefix) < count; ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(500ms);
  std::size_t seen = requests_under(world, prefix);
  if (seen == count) return testing::AssertionSuccess();
  return testing::AssertionFailure() << seen << " requests under " << prefix << ", not " << count;
}

// Gives only the size of a file that came, so a test compares one line of text whether the
// download succeeded or was refused.
std::string outcome(const DownloadedFile& file) {
  return file ? "bytes " + std::to_string((*file)->size()) : "refused: " + file.error();
}

// A listener on a port the web view refuses, where nothing else listens; it never accepts, so
// a connection made to it stays pending.
struct BlockedListener {
  // These values stay when no candidate port could be taken; the test asserts a port above 0
  // before relying on the listener.
  int fd = -1;
  long port = 0;
  BlockedListener() {
    for (long candidate : {6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080}) {
      fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(candidate));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // Both calls must succeed. Once the socket listens, the system completes connections into
      // its queue with no accept, which is what makes an attempt visible to reached().
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 16) == 0) {
        port = candidate;
        return;
      }
      close(fd);
      // Back to -1 so that the destructor does not close the same descriptor again when the last
      // candidate fails too.
      fd = -1;
    }
  }
  ~BlockedListener() {
    if (fd >= 0) close(fd);
  }
  // Looks without waiting: a listening socket is readable when a connection is queued. As none is
  // accepted, one that stays queued keeps this true for later calls.
  bool reached() const {
    pollfd waiting{fd, POLLIN, 0};
    return poll(&waiting, 1, 0) == 1;
  }
};

}  // namespace

TEST(PictureDownloads, ASilentHostHoldsOnlyItsOwnPicturesAndTheLaunchersEndStopsThem) {
  FakeWorld world;
  world.export_environment();
  world.script("GET", "/lent/*", {.status = 200, .body = "x", .delay = 60s, .content_type = "image/jpeg"});
  PictureDownloads downloads;
  // Declared after the downloads, so destroyed first: a future from std::async waits for its task
  // in its destructor, and the tasks use the downloads by reference.
  std::vector<std::future<DownloadedFile>> slow;
  // Six different paths, so no ask can share another's download: four go out and two wait for a
  // place.
  for (int i = 0; i < 6; ++i)
    slow.push_back(std::async(std::launch::async, [&, i] { return downloads.download(slow_host(world) + "/lent/" + std::to_string(i)); }));
  EXPECT_TRUE(exactly_requests_under(world, "/lent/", 4)) << "four at once from one host";

  const std::string photo = world.base_url() + "/content/photos/640x480-1.jpg";
  world.route("GET", "/content/photos/{name}", [](const testkit::FakeRequest&) {
    return FakeResponse::text(testkit::noisy_photo(640, 480, 1), 200, "image/jpeg");
  });
  EXPECT_TRUE(downloads.download(photo).has_value()) << "another host's picture meanwhile";
  // Still running, the two without a place included. The launch::async policy matters: a deferred
  // task would answer "deferred" here, not "timeout".
  for (auto& waiting : slow) EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);

  // Must come before the get() calls, which would otherwise sit through the 60 s answers.
  downloads.stop();
  for (auto& waiting : slow) EXPECT_EQ(outcome(waiting.get()), "refused: arrêt du launcher");
  // The stop lasts: even the picture that came a moment ago is refused when asked again.
  EXPECT_EQ(outcome(downloads.download(photo)), "refused: arrêt du launcher");
}

TEST(PictureDownloads, ATrickleEndsAtTheDeadlineAndAsksInFlightShareOneDownload) {
  FakeWorld world;
  world.export_environment();
  world.route("GET", "/goutte", [](const testkit::FakeRequest&) {
    FakeResponse answer = FakeResponse::text("", 200, "image/jpeg");
    // 200 pieces 100 ms apart make about 20 s of answer. Bytes keep coming, so the deadline of 1.5
    // s has to count the whole download, not the silence between two pieces.
    answer.pieces.assign(200, {.bytes = "x", .repeat = 1, .pause = 100ms});
    return answer;
  });
  world.route("GET", "/partagee", [](const testkit::FakeRequest&) {
    // Long enough for the three asks to overlap, and short enough to stay under the 1.5 s
    // deadline.
    std::this_thread::sleep_for(1s);
    return FakeResponse::text("une image", 200, "image/jpeg");
  });
  PictureDownloads downloads({.deadline = 1500ms});
  auto trickled = downloads.download(world.base_url() + "/goutte");
  ASSERT_FALSE(trickled);
  EXPECT_NE(trickled.error().find("Timeout"), std::string::npos) << trickled.error();

  std::vector<std::future<DownloadedFile>> asks;
  for (int i = 0; i < 3; ++i)
    asks.push_back(std::async(std::launch::async, [&] { return downloads.download(world.base_url() + "/partagee"); }));
  // "une image" is 9 bytes, and each ask gets the whole of it although the host saw a single
  // request.
  for (auto& ask : asks) EXPECT_EQ(outcome(ask.get()), "bytes 9");
  EXPECT_EQ(world.requests_to("/partagee").size(), 1u);
}

TEST(PictureDownloads, APictureNoOneWaitsForIsGivenUpAndFreesItsPlace) {
  FakeWorld world;
  world.export_environment();
  world.script("GET", "/lent/*", {.status = 200, .body = "x", .delay = 60s, .content_type = "image/jpeg"});
  // With one place per host, "/lent/1" holds it and "/lent/2" has to wait, though both come from
  // the same world.
  PictureDownloads downloads({.per_host = 1});
  // Raised by the test while a download's thread may be reading them, hence atomic; declared
  // before the futures so that they outlive the tasks given their addresses.
  std::atomic<bool> first_given_up = false;
  std::atomic<bool> second_given_up = false;
  auto first = std::async(std::launch::async, [&] { return downloads.download(world.base_url() + "/lent/1", &first_given_up); });
  // The first ask must hold the only place before the others start, or "/lent/2" could take it.
  ASSERT_TRUE(world.wait_for_requests("/lent/1", 1, 10s));
  // Asked again meanwhile: that ask shares the download, and leaves it at once.
  auto again = std::async(std::launch::async, [&] { return downloads.download(world.base_url() + "/lent/1", &second_given_up); });
  auto next = std::async(std::launch::async, [&] { return downloads.download(world.base_url() + "/lent/2"); });
  second_given_up = true;
  EXPECT_EQ(outcome(again.get()), "refused: abandonnée");
  EXPECT_TRUE(exactly_requests_under(world, "/lent/2", 0)) << "the first ask still waits: so does the next picture";
  first_given_up = true;
  // With its last ask gone the download itself ends, well before the 60 s answer.
  EXPECT_EQ(outcome(first.get()), "refused: abandonnée");
  EXPECT_TRUE(world.wait_for_requests("/lent/2", 1, 10s)) << "its place went to the next picture";
  // One request for two asks: the second joined or left without making its own.
  EXPECT_EQ(world.requests_to("/lent/1").size(), 1u);
  // "/lent/2" now waits on its own 60 s answer; without this stop, the get() below would wait with
  // it.
  downloads.stop();
  next.get();
}

TEST(PictureDownloads, NoPortAWebViewRefusesIsReachedFirstOrAfterARedirect) {
  // Both sides of the list, with the ends of the range: 0 is blocked and 65535 is not.
  for (auto [port, blocked] : {std::pair{0L, true}, {1L, true}, {25L, true}, {6666L, true}, {10080L, true}, {80L, false},
                               {443L, false}, {8080L, false}, {65535L, false}})
    EXPECT_EQ(is_blocked_port(port), blocked) << port;

  FakeWorld world;
  world.export_environment();
  BlockedListener listener;
  ASSERT_GT(listener.port, 0) << "no blocked port free on loopback";
  const std::string blocked = "127.0.0.1:" + std::to_string(listener.port) + "/image.png";
  world.route("GET", "/redirige", [&](const testkit::FakeRequest&) { return FakeResponse::redirect("https://" + blocked); });
  PictureDownloads downloads;
  // The first two addresses name the blocked port outright; the third starts on an allowed port
  // and meets the blocked one at its second hop.
  for (const std::string& url : {"https://" + blocked, "http://" + blocked, world.base_url() + "/redirige"}) {
    auto file = downloads.download(url);
    ASSERT_FALSE(file) << url;
    // The message must name the port: a mere failure to connect or a timeout would also leave no
    // file, but would not prove that the port was checked.
    EXPECT_NE(file.error().find("port " + std::to_string(listener.port) + " refused"), std::string::npos) << url << ": " << file.error();
    EXPECT_FALSE(listener.reached()) << url;
  }
  // The first hop was really made, so the refusal came from the redirect's target and not from the
  // starting address.
  EXPECT_EQ(world.requests_to("/redirige").size(), 1u);
}

// Images are checked locally before the session and before any request.
#include <gtest/gtest.h>

#include "admin/servers_and_images.hpp"
#include "admin_world.hpp"

using namespace orvelle;
using namespace orvelle::testkit;

namespace {

// Going through unsigned char gives numbers from 0 to 255: the signature's first byte becomes 137,
// where a signed char would give a negative number.
Json bytes_json(const std::string& bytes) {
  Json list = Json::array();
  for (unsigned char b : bytes) list.push_back(b);
  return list;
}

// The length is passed because the size test relies on it: these 8 bytes plus kImageMaxBytes - 8
// fillers land exactly on the limit.
const std::string kPng("\x89PNG\r\n\x1a\n", 8);

}  // namespace

TEST(Images, UploadsSendTheBytesRawAndTheServiceStoresThem) {
  AdminWorld w;
  const struct {
    const char* command;
    const char* path;
  } uploads[] = {{"admin_upload_login_image", "/login-images"}, {"admin_upload_welcome_image", "/welcome-image"}};
  for (const auto& u : uploads) {
    // The explicit 8 keeps the leading NUL, which would otherwise end the string at once. With
    // 0xff, which UTF-8 never contains, it shows that the 16 bytes reach the body without passing
    // through text.
    std::string image = kPng + std::string("\x00\xff image", 8);
    auto reply = w.app->call(u.command, {{"bytes", bytes_json(image)}});
    ASSERT_TRUE(reply.ok) << u.command << reply.value;
    auto sent = w.world.last_request_to(u.path);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->method, "POST");
    EXPECT_EQ(sent->header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(sent->body, image);
    EXPECT_EQ(reply.value["image"]["bytes"], image.size());
  }
  // The signature alone is accepted as an image. The id the service gives back must pass the local
  // check too, or the delete below would be refused before being sent.
  auto id = w.app->call("admin_upload_login_image", {{"bytes", bytes_json(kPng)}}).value["image"]["id"];
  ASSERT_TRUE(is_login_image_id(id.get<std::string>())) << id;
  EXPECT_TRUE(w.app->call("admin_delete_login_image", {{"id", id}}).ok);
}

TEST(Images, SizesOutsideOneByteToOneMebibyteAreRefusedBeforeAnyRequestEvenSignedOut) {
  // Signed out on purpose: getting the size message rather than the session one proves which check
  // comes first.
  AdminWorld w(false);
  for (const char* command : {"admin_upload_login_image", "admin_upload_welcome_image"}) {
    // An empty image and one a single byte over the limit get the same message, although it only
    // speaks of an image too heavy.
    for (std::size_t size : {std::size_t{0}, kImageMaxBytes + 1}) {
      auto reply = w.app->call(command, {{"bytes", bytes_json(std::string(size, 'x'))}});
      EXPECT_EQ(reply.value, (Json{{"kind", "operation_failed"},
                                   {"message", "Image trop lourde (1 Mo au maximum) : réduisez-la."}}))
          << command << size;
    }
  }
  EXPECT_TRUE(w.sent().empty());

  // Exactly 1 MiB is sent.
  AdminWorld signed_in;
  auto sent = signed_in.app->call("admin_upload_welcome_image", {{"bytes", bytes_json(kPng + std::string(kImageMaxBytes - 8, 'x'))}});
  EXPECT_TRUE(sent.ok) << sent.value;
  EXPECT_EQ(signed_in.world.last_request_to("/welcome-image")->body.size(), kImageMaxBytes);
}

TEST(Images, OnlyAnIdOf24LowerCaseHexDigitsAndPngOrJpgIsSent) {
  const struct {
    const char* id;
    bool sent;
  } cases[] = {
      {"0123456789abcdef01234567.png", true},  {"0123456789abcdef01234567.jpg", true},
      {"0123456789abcdef01234567.PNG", false}, {"0123456789ABCDEF01234567.png", false},
      {"0123456789abcdef01234567.webp", false}, {"0123456789abcdef0123456.png", false},
      {"0123456789abcdef012345678.png", false}, {"../../admin/servers.png", false},
      {"0123456789abcdef01234567/png", false},  {"", false},
  };
  AdminWorld w(false);
  for (const auto& c : cases) {
    EXPECT_EQ(is_login_image_id(c.id), c.sent) << c.id;
    auto reply = w.app->call("admin_delete_login_image", {{"id", c.id}});
    // Nobody is signed in, so a well-formed id passes the format check and stops at the session,
    // while a malformed one stops earlier. The message therefore tells which check answered, and
    // neither path sends a request.
    EXPECT_EQ(message_of(reply), c.sent ? "La session locale est invalide." : "Image inconnue.") << c.id;
  }
  EXPECT_TRUE(w.sent().empty());
}

TEST(Servers, TheDemoServiceKeepsTheEditedListAndGivesNewServersAnId) {
  AdminWorld w;
  Json servers = w.app->call("admin_get_servers").value["servers"];
  ASSERT_EQ(servers.size(), 3u);
  // The added entry has no id; the string found at index 3 after saving comes from the service.
  servers.push_back({{"name", "Événement"}, {"address", "event.orvelle.fr"}, {"restricted", false},
                     {"requiresLauncher", true}});
  auto saved = w.app->call("admin_update_servers", {{"servers", servers}});
  ASSERT_TRUE(saved.ok) << saved.value;
  EXPECT_EQ(saved.value["servers"].size(), 4u);
  EXPECT_TRUE(saved.value["servers"][3]["id"].is_string());
  // Comparing the whole replies shows that the list was stored, not merely echoed by the update.
  EXPECT_EQ(w.app->call("admin_get_servers").value, saved.value);
}

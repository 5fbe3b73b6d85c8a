/*
 * Fetches the sign-in pictures and the welcome picture and answers each as JSON with complete
 * addresses. Both go through image_request, which gives them the same deadline, and both read
 * their pictures with decode_login_image. They differ in shape: one answers an array, the other a
 * single picture or null.
 */
#include "community/images.hpp"

#include "core/build_settings.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kLoginImagesPath = "/login-images";
constexpr std::string_view kWelcomeImagePath = "/welcome-image";
constexpr std::string_view kLoginImagesSlow = "API Orvelle trop lente (images de connexion)";
constexpr std::string_view kWelcomeImageSlow = "API Orvelle trop lente (image d'accueil)";
constexpr std::chrono::seconds kImagesDeadline{3};

// Filled by position: id and url are both strings, so exchanging them would compile unnoticed.
Decoded<LoginImage> decode_login_image(const Json& value) {
  RecordReader r(value, "struct LoginImage");
  LoginImage image{r.required<std::string>("id"), r.required<std::string>("url"), r.required<std::uint64_t>("bytes")};
  return r.finish(std::move(image));
}

Json login_image_json(const LoginImage& image, const std::string& base) {
  // Image addresses are always relative to the API, whatever they hold.
  return Json{{"id", image.id}, {"url", base + image.url}, {"bytes", image.bytes}};
}

// Read again for each request, so a test can change the limit between two calls. Without an
// override the three seconds convert to 3000 ms.
std::chrono::milliseconds images_deadline() {
  // A test-hooks build lets tests on a loaded machine move the limit.
  if (auto ms = settings_of_build::test_timer("ORVELLE_TEST_IMAGES_DEADLINE_MS")) return std::chrono::milliseconds(*ms);
  return kImagesDeadline;
}

// Leaves the token unset: these pictures are asked for without a session. Each caller passes its
// own text for a slow API, so that the two cases can be told apart.
ApiRequest image_request(std::string_view path, std::string_view slow_detail) {
  return {.path = std::string(path), .deadline = images_deadline(), .slow_detail = std::string(slow_detail)};
}

}  // namespace

Decoded<std::vector<LoginImage>> decode_login_images_response(const Json& value) {
  return list_answer(value, "struct LoginImagesResponse", "images", decode_login_image);
}

Decoded<std::optional<LoginImage>> decode_welcome_image_response(const Json& value) {
  // Only the check matters here: an answer that is no object is an error, not a missing picture.
  // The field itself is then read from value.
  auto object = record_object(value, "struct WelcomeImageResponse");
  if (!object) return std::unexpected(object.error());
  return optional_record(value, "image", decode_login_image);
}

Result<Json> get_login_images(const AppContext& ctx) {
  auto base = api_base(ctx.config);
  auto images = api_request_as<std::vector<LoginImage>>(ctx.config, image_request(kLoginImagesPath, kLoginImagesSlow),
                                                        decode_login_images_response);
  if (!images) return std::unexpected(images.error());
  Json answer = Json::array();
  for (const auto& image : *images) answer.push_back(login_image_json(image, base));
  return answer;
}

Result<Json> get_welcome_image(const AppContext& ctx) {
  auto base = api_base(ctx.config);
  auto image = api_request_as<std::optional<LoginImage>>(
      ctx.config, image_request(kWelcomeImagePath, kWelcomeImageSlow), decode_welcome_image_response);
  if (!image) return std::unexpected(image.error());
  // Two layers to tell apart: the outer result says whether the request worked, the inner optional
  // whether there is a picture. No picture is a success and answers null.
  if (!*image) return Json(nullptr);
  return login_image_json(**image, base);
}

}  // namespace orvelle

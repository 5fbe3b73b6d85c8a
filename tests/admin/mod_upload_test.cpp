// Mod upload: local checks per file, one upload per jar, then the draft read again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "admin/mod_upload.hpp"
#include "modpack/personal_mods.hpp"
#include "admin_world.hpp"
#include "kit/temp_dir.hpp"

using namespace orvelle;
using namespace orvelle::testkit;

namespace {

// Returns the path as text because that is the form in which the commands take their paths
// argument.
std::string file_at(const std::filesystem::path& path, const std::string& bytes) {
  write_file(path, bytes);
  return path.string();
}

// A file of that size without writing its bytes (a hole), so size checks cost nothing.
std::string sparse_file(const std::filesystem::path& path, off_t size) {
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  // Growing an empty file with ftruncate leaves a hole that reads as zeros. The check is
  // non-fatal, so the descriptor is still closed after a failure.
  EXPECT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
  return path.string();
}

}  // namespace

TEST(ModUpload, OnlyJarsThatCanBeReadAreUploadedAndEveryOtherFileIsNamedInOrder) {
  AdminWorld w;
  TempDir dir;
  // The explicit length is needed because the text contains a NUL, where the plain constructor
  // would stop after 4 bytes. Nine characters are written out and the tenth byte is the literal's
  // own terminating NUL.
  const std::string jar("PK\x03\x04\x00 mod", 10);
  auto a = file_at(dir.path() / "a.zip", "PK zip");
  auto b = file_at(dir.path() / "b.JAR", jar);
  auto missing = (dir.path() / "missing.jar").string();

  auto reply = w.app->call("admin_add_mods", {{"paths", {a, b, missing}}, {"audience", "staff"}});
  ASSERT_TRUE(reply.ok) << reply.value;

  auto uploads = w.world.requests_to("/admin/modpack/mods");
  // The extension check ignores case, so b.JAR is the one file uploaded. The other two fail before
  // a request is made.
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].method, "POST");
  EXPECT_EQ(uploads[0].query, "filename=b.JAR&audience=staff");
  EXPECT_EQ(uploads[0].header("Content-Type"), "application/java-archive");
  EXPECT_EQ(uploads[0].body, jar);

  // Then the view, once, after the uploads.
  auto sent = w.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].target(), "/admin/modpack");
  // Json keeps the order of insertion here; sorted by name, "errors" would come before "view".
  EXPECT_EQ(reply.value.begin().key(), "view");
  EXPECT_EQ(reply.value["view"], w.admin.view());
  EXPECT_EQ(reply.value["errors"],
            Json::array({iso("a.zip") + " : ce n'est pas un fichier .jar.",
                         iso("missing.jar") + " : No such file or directory (os error 2)"}));
}

TEST(ModUpload, WithoutAudienceTheQueryHoldsTheFileNameAloneUnchanged) {
  AdminWorld w;
  TempDir dir;
  auto jar = file_at(dir.path() / "Mon Mod+1.jar", "PK\x03\x04");
  ASSERT_TRUE(w.app->call("admin_add_mods", {{"paths", {jar}}}).ok);
  auto upload = w.world.last_request_to("/admin/modpack/mods");
  ASSERT_TRUE(upload);
  // The query is form-encoded: the blank becomes + and the real plus sign becomes %2B. Left as it
  // is, that plus would be decoded as a blank and the name would change.
  EXPECT_EQ(upload->query, "filename=Mon+Mod%2B1.jar");
  EXPECT_EQ(upload->param("filename"), "Mon Mod+1.jar");
}

TEST(ModUpload, AFileOverTheLimitIsRefusedBeforeBeingRead) {
  AdminWorld w;
  TempDir dir;
  // One byte above the limit, the smallest size that must be refused. The cast comes first so that
  // the addition is done in off_t.
  auto big = sparse_file(dir.path() / "big.jar", static_cast<off_t>(kMaxModJarBytes) + 1);
  auto reply = w.app->call("admin_add_mods", {{"paths", {big}}});
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.value["errors"], Json::array({iso("big.jar") + " : fichier trop volumineux (512 Mo maximum)."}));
  EXPECT_TRUE(w.world.requests_to("/admin/modpack/mods").empty());
}

TEST(ModUpload, ServiceRefusalsBecomePerFileErrorsAndTheBatchGoesOn) {
  AdminWorld w;
  TempDir dir;
  // The launcher looks at the name and not at the content, so this file is uploaded and the
  // refusal comes from the service. The good jar after it must still arrive.
  auto broken = file_at(dir.path() / "broken.jar", "not a zip");
  auto good = file_at(dir.path() / "good.jar", "PK\x03\x04 good");
  auto reply = w.app->call("admin_add_mods", {{"paths", {broken, good}}, {"audience", "host"}});
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value["errors"], Json::array({iso("broken.jar") + " : Archive .jar illisible."}));
  auto mods = reply.value["view"]["draft"]["mods"];
  EXPECT_TRUE(std::ranges::any_of(mods, [](const Json& m) { return m["file"] == "good.jar" && m["audience"] == "host"; }));
}

TEST(ModUpload, AnEmptyListOnlyReadsTheView) {
  AdminWorld w;
  auto reply = w.app->call("admin_add_mods", {{"paths", Json::array()}});
  ASSERT_TRUE(reply.ok);
  // The errors list is present and empty rather than missing, so a reader of the reply can loop
  // over it without a test.
  EXPECT_EQ(reply.value["errors"], Json::array());
  ASSERT_EQ(w.sent().size(), 1u);
  EXPECT_EQ(w.sent()[0].target(), "/admin/modpack");
}

TEST(ModUpload, AFailedFinalViewFailsTheCommandThoughTheUploadsWentThrough) {
  AdminWorld w;
  TempDir dir;
  auto jar = file_at(dir.path() / "ok.jar", "PK\x03\x04");
  w.world.script("GET", "/admin/modpack", {.cut_connection = true});
  auto reply = w.app->call("admin_add_mods", {{"paths", {jar}}});
  EXPECT_EQ(reply.value, (Json{{"kind", "operation_failed"}, {"message", "Serveur Orvelle injoignable."}}));
  // The upload is not undone: a failed command does not mean that the draft is unchanged.
  EXPECT_EQ(w.world.requests_to("/admin/modpack/mods").size(), 1u);
}

TEST(ModUpload, ThePickerAsksForJarsAndAClosedPickerSendsNothing) {
  AdminWorld w;
  // The answer is set before the call because the command asks for it while it runs. An empty list
  // stands for a picker closed without a choice, and the command then succeeds with null.
  w.app->dialogs().answer(std::vector<std::filesystem::path>{});
  auto cancelled = w.app->call("admin_pick_mods", {{"audience", "all"}});
  ASSERT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.value, Json(nullptr));
  EXPECT_TRUE(w.sent().empty());
  auto requests = w.app->dialogs().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].multiple);
  EXPECT_EQ(requests[0].title, "");
  ASSERT_EQ(requests[0].filters.size(), 1u);
  EXPECT_EQ(requests[0].filters[0].name, "Mods Fabric (.jar)");
  EXPECT_EQ(requests[0].filters[0].extensions, std::vector<std::string>{"jar"});

  TempDir dir;
  auto jar = file_at(dir.path() / "chosen.jar", "PK\x03\x04");
  w.app->dialogs().answer(std::vector<std::filesystem::path>{jar});
  auto chosen = w.app->call("admin_pick_mods", {{"audience", "all"}});
  ASSERT_TRUE(chosen.ok);
  // The chosen paths go through the same upload route, and the audience given to the picker
  // command is sent with them.
  EXPECT_EQ(w.world.last_request_to("/admin/modpack/mods")->query, "filename=chosen.jar&audience=all");

  // The reason given by the dialog is replaced by a fixed message. This call also leaves the
  // audience out, which is allowed.
  w.app->dialogs().answer(std::unexpected(std::string("pas d'affichage")));
  EXPECT_EQ(message_of(w.app->call("admin_pick_mods")), "Impossible d'ouvrir le sélecteur de fichiers.");
}

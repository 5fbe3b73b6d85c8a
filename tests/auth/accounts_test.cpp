/*
 * These tests run account storage and the account commands against a headless app whose secret
 * store lives in memory. Saving an account puts its refresh token in the secret store and its uuid
 * and name in index.json, and loading the active account joins the two again. Each test, or each
 * table row, builds its own HeadlessApp, so files, secrets and session state never carry over.
 * Most checks look at the result from several sides: the returned value, the files on disk, the
 * secret store and, for refused saves, the exact stderr line.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "auth/accounts.hpp"
#include "kit/headless_app.hpp"
#include "kit/memory_secret_store.hpp"

using namespace orvelle;
using orvelle::testkit::HeadlessApp;
using orvelle::testkit::MemorySecretStore;
using orvelle::testkit::read_file;
using orvelle::testkit::write_file;

namespace {

// Both are in the 36-character hyphenated form. The same text is the key in the secret store and
// the stem of the legacy ".token" and ".tmp" file names.
constexpr const char* kUuidA = "01234567-89ab-cdef-0123-456789abcdef";
constexpr const char* kUuidB = "fedcba98-7654-3210-fedc-ba9876543210";

std::filesystem::path accounts_dir(HeadlessApp& app) { return app.data_dir() / "accounts"; }
std::filesystem::path index_path(HeadlessApp& app) { return accounts_dir(app) / "index.json"; }

// The cast is to a reference, so an app built with another kind of store throws std::bad_cast here
// instead of handing back a null pointer.
MemorySecretStore& memory(HeadlessApp& app) { return dynamic_cast<MemorySecretStore&>(app.secrets()); }

// The lookup result has two layers: the outer one tells whether the lookup worked, the inner one
// whether an entry exists. Both failures become nullopt here, so an empty result alone does not
// tell them apart.
std::optional<std::string> stored_token(HeadlessApp& app, const std::string& uuid) {
  auto found = app.secrets().lookup("com.orvelle.vivero", uuid);
  return found ? *found : std::nullopt;
}

// The mask drops the file type bits but keeps setuid, setgid and sticky, so a comparison with 0700
// also requires those three to be clear. The zeroed struct makes a failed stat yield 0, which
// cannot match 0700.
unsigned mode_of(const std::filesystem::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

Json summary(const char* uuid, const char* name) { return Json{{"uuid", uuid}, {"username", name}}; }

}  // namespace

TEST(AccountStore, SavesIndexBytesTokensInTheSecretStoreAndAnOwnerOnlyFolder) {
  HeadlessApp app;
  ASSERT_TRUE(save_account(app.context(), kUuidA, "Alice", "refresh-token-of-alice-0001"));
  ASSERT_TRUE(save_account(app.context(), kUuidB, "Bob", "refresh-token-of-bob-00000001"));
  // Signing in again with A keeps one entry, takes the newer name and makes A active.
  ASSERT_TRUE(save_account(app.context(), kUuidA, "Alice2", "refresh-token-of-alice-0002"));

  // Comparing the whole text pins the two-space indent, the key order and the absence of a final
  // newline. Alice2 is still listed before Bob, so saving a known uuid again updates its entry in
  // place rather than appending it.
  EXPECT_EQ(read_file(index_path(app)),
            "{\n"
            "  \"active\": \"01234567-89ab-cdef-0123-456789abcdef\",\n"
            "  \"accounts\": [\n"
            "    {\n"
            "      \"uuid\": \"01234567-89ab-cdef-0123-456789abcdef\",\n"
            "      \"username\": \"Alice2\"\n"
            "    },\n"
            "    {\n"
            "      \"uuid\": \"fedcba98-7654-3210-fedc-ba9876543210\",\n"
            "      \"username\": \"Bob\"\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(stored_token(app, kUuidA), "refresh-token-of-alice-0002");
  EXPECT_EQ(stored_token(app, kUuidB), "refresh-token-of-bob-00000001");
  EXPECT_EQ(mode_of(accounts_dir(app)), 0700u);
  // The searched text is the prefix shared by all three tokens, so neither a current token nor the
  // replaced "0001" one may appear in a file under the app's root.
  EXPECT_TRUE(testkit::files_containing(app.root(), "refresh-token-of").empty());
  // A finished save must leave no temporary index behind.
  EXPECT_FALSE(std::filesystem::exists(accounts_dir(app) / "index.json.tmp"));

  auto active = load_active_account(app.context());
  ASSERT_TRUE(active);
  EXPECT_EQ(active->uuid, kUuidA);
  EXPECT_EQ(active->refresh_token, "refresh-token-of-alice-0002");
}

// The 0755 mode is set with chmod because create_directories applies the umask, which would make
// the starting mode depend on the machine. Saving must tighten a folder that already exists, not
// just create new ones correctly.
TEST(AccountStore, ExistingLooseFolderBecomesOwnerOnly) {
  HeadlessApp app;
  std::filesystem::create_directories(accounts_dir(app));
  ::chmod(accounts_dir(app).c_str(), 0755);
  ASSERT_TRUE(save_account(app.context(), kUuidA, "Alice", "refresh-token-of-alice-0001"));
  EXPECT_EQ(mode_of(accounts_dir(app)), 0700u);
}

TEST(AccountCommands, WithNoAccountsFolderListIsEmptyAndLogoutCreatesNothing) {
  HeadlessApp app;
  EXPECT_EQ(app.call("list_accounts").value, Json::array());
  auto reply = app.call("logout");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, Json(nullptr));
  // This checks the data folder itself, not just "accounts" inside it: neither listing nor logging
  // out may create a folder as a side effect.
  EXPECT_FALSE(std::filesystem::exists(app.data_dir()));
}

// Saving makes an account active, so storing B and then A leaves A active. Logout takes no uuid:
// it drops A with its token and hands the active place to B, the first entry left.
TEST(AccountCommands, LogoutForgetsTheActiveAccountAndActivatesTheFirstRemaining) {
  HeadlessApp app;
  ASSERT_TRUE(save_account(app.context(), kUuidB, "Bob", "refresh-token-of-bob-00000001"));
  ASSERT_TRUE(save_account(app.context(), kUuidA, "Alice", "refresh-token-of-alice-0001"));
  app.context().session.set_session("minecraft-access-token");

  EXPECT_EQ(app.call("logout").value, Json(nullptr));
  EXPECT_EQ(app.call("list_accounts").value, Json::array({summary(kUuidB, "Bob")}));
  // Logout also ends the session in memory, which remove_account does not do.
  EXPECT_FALSE(app.context().session.session_token());
  EXPECT_FALSE(stored_token(app, kUuidA));
  auto active = load_active_account(app.context());
  ASSERT_TRUE(active);
  EXPECT_EQ(active->uuid, kUuidB);
}

// Every row starts with B and A saved in that order, so A is active. Removing the active account
// leaves no active one, whereas logout would activate the next. An unknown but well-formed uuid
// succeeds and changes nothing.
TEST(AccountCommands, RemoveAccount) {
  struct Case {
    const char* name;
    const char* removed;
    Json listed;
    std::optional<std::string> active;
  } cases[] = {
      {"active one", kUuidA, Json::array({summary(kUuidB, "Bob")}), std::nullopt},
      {"other one", kUuidB, Json::array({summary(kUuidA, "Alice")}), kUuidA},
      {"unknown", "00000000-0000-0000-0000-000000000000",
       Json::array({summary(kUuidB, "Bob"), summary(kUuidA, "Alice")}), kUuidA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessApp app;
    ASSERT_TRUE(save_account(app.context(), kUuidB, "Bob", "refresh-token-of-bob-00000001"));
    ASSERT_TRUE(save_account(app.context(), kUuidA, "Alice", "refresh-token-of-alice-0001"));
    app.context().session.set_session("minecraft-access-token");

    auto reply = app.call("remove_account", Json{{"uuid", c.removed}});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, Json(nullptr));
    EXPECT_EQ(app.call("list_accounts").value, c.listed);
    EXPECT_EQ(load_account_index(app.context()).active, c.active);
    EXPECT_FALSE(stored_token(app, c.removed));
    // The session of this run stays until logout.
    EXPECT_EQ(app.context().session.session_token(), "minecraft-access-token");
  }
}

// Damage is all or nothing: one bad entry or one wrong type discards the whole index, including
// parts that could be read. The "accounts missing" row, for example, loses its active "ab" too,
// and a repeated key counts as damage instead of one value winning.
TEST(AccountStore, DamagedIndexReadsAsEmpty) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"entry without username", R"({"active":null,"accounts":[{"uuid":"ab"}]})"},
      {"not JSON", "{\"active\": "},
      {"duplicate key", R"({"active":"ab","active":"cd","accounts":[]})"},
      {"accounts missing", R"({"active":"ab"})"},
      {"accounts not a list", R"({"accounts":{}})"},
      {"active not text", R"({"active":3,"accounts":[]})"},
      {"trailing text", R"({"accounts":[]} x)"},
      {"not an object", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessApp app;
    write_file(index_path(app), c.text);
    EXPECT_EQ(load_account_index(app.context()), AccountIndex{});
    EXPECT_EQ(app.call("list_accounts").value, Json::array());
  }
}

// A missing "active" reads the same as no active account, and unknown keys are skipped both at the
// top level and inside an entry. The two-letter uuid loads as it stands, so reading the index
// demands no full-length uuid.
TEST(AccountStore, ReadsIndexWithoutActiveAndWithUnknownKeys) {
  HeadlessApp app;
  write_file(index_path(app), R"({"accounts":[{"uuid":"ab","username":"X","skin":1}],"extra":true})");
  EXPECT_EQ(load_account_index(app.context()), (AccountIndex{std::nullopt, {{"ab", "X"}}}));
}

// Loading the active account is what triggers the move. Surrounding white space is trimmed first,
// and a file with nothing left after that yields no account and stays where it is.
TEST(AccountStore, LegacyTokenFileMovesIntoTheSecretStore) {
  struct Case {
    const char* name;
    std::string file;
    bool store_refuses;
    std::optional<std::string> token;
    // Applies to the ".token" file and to the half-written ".tmp" beside it: they are removed
    // together or kept together.
    bool file_left;
  } cases[] = {
      {"moved", "  legacy-refresh-token-000001\n", false, "legacy-refresh-token-000001", false},
      {"only white space", " \n\t", false, std::nullopt, true},
      {"empty", "", false, std::nullopt, true},
      {"secret store refuses", "legacy-refresh-token-000001", true, "legacy-refresh-token-000001", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessApp app;
    write_file(index_path(app), std::string(R"({"active":")") + kUuidA + R"(","accounts":[{"uuid":")" + kUuidA +
                                    R"(","username":"Alice"}]})");
    write_file(accounts_dir(app) / (std::string(kUuidA) + ".token"), c.file);
    write_file(accounts_dir(app) / (std::string(kUuidA) + ".tmp"), "half-written");
    memory(app).fail_stores(c.store_refuses);

    auto active = load_active_account(app.context());
    // With a refusing store the token read from the file is still returned, so the user stays
    // signed in and the file remains for a later attempt.
    EXPECT_EQ(active ? std::optional(active->refresh_token) : std::nullopt, c.token);
    EXPECT_EQ(std::filesystem::exists(accounts_dir(app) / (std::string(kUuidA) + ".token")), c.file_left);
    EXPECT_EQ(std::filesystem::exists(accounts_dir(app) / (std::string(kUuidA) + ".tmp")), c.file_left);
    memory(app).fail_stores(false);
    // In the refusing row c.token holds the token that was loaded, yet nothing may have reached
    // the store, hence the separate expectation.
    EXPECT_EQ(stored_token(app, kUuidA), c.store_refuses ? std::nullopt : c.token);
  }
}

// A save must clear old files for that uuid even though the account was never loaded, otherwise an
// outdated token would stay on disk in plain text.
TEST(AccountStore, SavingRemovesLegacyTokenFiles) {
  HeadlessApp app;
  write_file(accounts_dir(app) / (std::string(kUuidA) + ".token"), "old-refresh-token-0000001");
  write_file(accounts_dir(app) / (std::string(kUuidA) + ".tmp"), "old");
  ASSERT_TRUE(save_account(app.context(), kUuidA, "Alice", "refresh-token-of-alice-0001"));
  EXPECT_FALSE(std::filesystem::exists(accounts_dir(app) / (std::string(kUuidA) + ".token")));
  EXPECT_FALSE(std::filesystem::exists(accounts_dir(app) / (std::string(kUuidA) + ".tmp")));
}

// Bob is saved first so that there is an index to preserve; the refusal starts only after its
// bytes are copied.
TEST(AccountStore, SecretStoreRefusalFailsTheSaveAndKeepsTheIndex) {
  HeadlessApp app;
  ASSERT_TRUE(save_account(app.context(), kUuidB, "Bob", "refresh-token-of-bob-00000001"));
  std::string before = read_file(index_path(app));
  memory(app).fail_stores(true);

  testing::internal::CaptureStderr();
  auto saved = save_account(app.context(), kUuidA, "Alice", "refresh-token-of-alice-0001");
  std::string err = testing::internal::GetCapturedStderr();

  ASSERT_FALSE(saved);
  // The caller gets just the general message. The cause, a locked keyring, goes to stderr alone.
  EXPECT_EQ(saved.error(), (CommandError{CommandErrorKind::invalid_session, "La session locale est invalide."}));
  EXPECT_EQ(err, "[auth] session locale invalide: écriture de la session: le trousseau est verrouillé\n");
  EXPECT_EQ(read_file(index_path(app)), before);
  // A refused token must not end up in a file as a fallback.
  EXPECT_TRUE(testkit::files_containing(app.root(), "refresh-token-of-alice").empty());
}

TEST(AccountStore, HostileUuidNeverNamesAPath) {
  // The long entry has 37 characters, one more than a hyphenated uuid. The others are empty or
  // contain a slash, a dot, a space or a line break.
  const std::string hostile[] = {"../../outside", "", "0123456789abcdef0123456789abcdef01234", "ab/cd",
                                 "ab\ncd", "..", "ab cd", "ab.token"};
  for (const auto& uuid : hostile) {
    SCOPED_TRACE(uuid);
    HeadlessApp app;
    // A token file placed where the hostile uuid would point must not be read.
    write_file(app.data_dir() / "outside.token", "stolen-refresh-token-0000001");

    testing::internal::CaptureStderr();
    auto saved = save_account(app.context(), uuid, "Eve", "refresh-token-of-eve-0000001");
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, CommandErrorKind::invalid_session);
    EXPECT_EQ(err, "[auth] session locale invalide: uuid de compte invalide\n");

    EXPECT_FALSE(read_account_record(app.context(), uuid));
    // A malformed uuid is an error here, unlike the well-formed unknown one in RemoveAccount,
    // which is answered with success.
    auto reply = app.call("remove_account", Json{{"uuid", uuid}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, (Json{{"kind", "invalid_session"}, {"message", "La session locale est invalide."}}));
    EXPECT_TRUE(memory(app).items().empty());
    EXPECT_TRUE(std::filesystem::exists(app.data_dir() / "outside.token"));
    EXPECT_FALSE(std::filesystem::exists(index_path(app)));
  }
}

TEST(AccountStore, UnnamedDataFolderFailsTheSaveWithItsDetail) {
  HeadlessApp app;
  // The folder is an expected value, so the error text placed here must come out at the end of the
  // stderr line.
  app.context().folders.data_dir = std::unexpected(std::string("pas de HOME"));
  testing::internal::CaptureStderr();
  auto saved = save_account(app.context(), kUuidA, "Alice", "refresh-token-of-alice-0001");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[auth] session locale invalide: dossier de données introuvable: pas de HOME\n");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, CommandErrorKind::invalid_session);
  // Listing treats a data folder that cannot be named like an empty one and reports no error.
  EXPECT_EQ(app.call("list_accounts").value, Json::array());
}

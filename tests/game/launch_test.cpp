// Install and launch called by name against the fake world, with the stand-in as the game.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "auth/accounts.hpp"
#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/launcher_log.hpp"
#include "core/settings.hpp"
#include "kit/fake_community_files.hpp"
#include "kit/fake_game_services.hpp"
#include "kit/fake_modpack.hpp"
#include "kit/fake_modpack_jar.hpp"
#include "kit/fake_mojang.hpp"
#include "kit/fake_sign_in.hpp"
#include "kit/game_stand_in.hpp"
#include "kit/headless_app.hpp"
#include "kit/process.hpp"
#include "kit/temp_dir.hpp"

using namespace orvelle;
using namespace orvelle::testkit;
using namespace std::chrono_literals;

namespace {

constexpr const char* kUuid = "01234567-89ab-cdef-0123-456789abcdef";
// The arguments that install_game and launch_game both take.
const Json kProfile{{"profile", {{"uuid", kUuid}, {"username", "Alice"}}}};
const Json kIdle0{{"phase", "idle"}, {"exitCode", 0}, {"crashed", false}};

// A whole launcher setup: the fake services, an app pointed at them, a saved account and saved
// settings. world comes first among the members because the fakes and the app are built from it.
struct LaunchWorld {
  explicit LaunchWorld(const char* mode = "exit:0", std::function<void(Settings&)> adjust = {}) {
    ::setenv(kStandInModeVariable, mode, 1);
    world.export_environment();
    mojang.export_environment();
    modpack.export_key();
    files.add_modpack_mods(sample_release_modpack());
    app.attach_log();
    // Emptied after the log is attached, so that logged and game_lines see what this test produces
    // and not what earlier tests left.
    clear_log_buffer();
    // The refresh token is issued by the fake sign-in itself, so the launcher can later exchange
    // it as for a player who has signed in before.
    EXPECT_TRUE(save_account(app.context(), kUuid, "Alice", sign_in.grant_refresh_token(FakePlayer{})));
    settings.ramMinMb = 256;
    settings.ramMaxMb = 512;
    settings.autoConnect = true;
    settings.betaChannel = false;
    if (adjust) adjust(settings);
    EXPECT_TRUE(save_settings_file(app.context().folders, settings));
  }

  std::filesystem::path game() const { return app.data_dir() / "game"; }

  // The events once the game-state idle that ends the game has arrived.
  std::vector<RecordedEvent> wait_for_end(std::size_t idle_count = 1) {
    // 600 rounds of 100 ms, about a minute at most. On a timeout the events so far are returned
    // all the same, and the caller's own assertions report what did not arrive.
    for (int i = 0; i < 600; ++i) {
      std::size_t idles = 0;
      for (const auto& state : app.events().payloads("game-state"))
        if (state["phase"] == "idle") ++idles;
      // idle_count serves tests where an earlier operation has already left an idle behind; with
      // the default of 1, that old idle would end the wait at once.
      if (idles >= idle_count) break;
      std::this_thread::sleep_for(100ms);
    }
    return app.events().events();
  }

  std::vector<std::string> game_lines() const {
    std::vector<std::string> lines;
    for (const auto& entry : log_buffer_snapshot())
      if (entry.source == "jeu") lines.push_back(entry.text);
    return lines;
  }
  // The whole text has to match, so the sentences in the tests are exact copies of what is logged.
  bool logged(const std::string& text) const {
    for (const auto& entry : log_buffer_snapshot())
      if (entry.text == text) return true;
    return false;
  }

  FakeWorld world;
  FakeSignIn sign_in{world};
  FakeModpack modpack{world};
  FakeGameServices services{world};
  // Four assets are enough to go through the download while keeping each install short.
  FakeMojang mojang{world, FakeGameOptions{.asset_count = 4}};
  FakeCommunityFiles files{world};
  HeadlessApp app{test_auth_config(world.base_url())};
  Settings settings;
};

// Log events are dropped because they fall between the others in no fixed number; what remains is
// the sequence of states, progress and reports.
std::vector<std::string> names_of(const std::vector<RecordedEvent>& events) {
  std::vector<std::string> names;
  for (const auto& event : events)
    if (event.name != "game-log") names.push_back(event.name);
  return names;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::optional<std::string> after_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& line : lines)
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  return std::nullopt;
}

// Fails the first progress report the way a thread that cannot start or a lack of memory
// would: by an exception in the middle of the operation.
class FailingProgressSink : public EventSink {
 public:
  explicit FailingProgressSink(EventSink& next) : next_(next) {}
  void emit(std::string_view event, const Json& payload) override {
    // exchange returns the previous value, so the first progress report throws and later ones pass
    // through. The throw comes before the forwarding, which means that report is not recorded.
    if (event == "game-progress" && !failed_.exchange(true)) throw std::bad_alloc();
    next_.emit(event, payload);
  }

 private:
  EventSink& next_;
  // Atomic so that progress reported from more than one thread still fails exactly once.
  std::atomic<bool> failed_{false};
};

}  // namespace

TEST(InstallGame, InstallsThenStatusFollowsTheModpack) {
  LaunchWorld w;
  auto reply = w.app.call("install_game", kProfile);
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value, Json(nullptr));
  auto events = w.app.events().events();
  auto names = names_of(events);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names.front(), "game-state");
  EXPECT_EQ(names.back(), "game-state");
  // With a game-state at both ends, a progress count of size minus 2 leaves room for no other
  // event in between.
  EXPECT_EQ(std::count(names.begin(), names.end(), "game-progress") + 2, static_cast<long>(names.size()));
  auto states = w.app.events().payloads("game-state");
  EXPECT_EQ(states.front()["phase"], "preparing");
  // An install runs no game, so the final idle has a null exit code and is not a crash.
  EXPECT_EQ(states.back(), (Json{{"phase", "idle"}, {"exitCode", nullptr}, {"crashed", false}}));
  EXPECT_TRUE(w.logged("Le jeu est à jour."));
  EXPECT_TRUE(w.logged("[connexion] Profil récupéré : Alice (" + std::string(kUuid) + ")"));

  auto status = w.app.call("get_game_status").value;
  EXPECT_EQ(status.size(), 8u);
  EXPECT_EQ(status["install"], "ready");
  EXPECT_EQ(status["installedRevision"], status["revision"]);

  // Changing the revision alone is enough to turn a ready install into one with an update.
  Json next = sample_release_modpack();
  next["revision"] = 13;
  w.modpack.set_release(next);
  EXPECT_EQ(w.app.call("get_game_status").value["install"], "update_available");
  w.modpack.serve(ModpackVariant::not_found);
  status = w.app.call("get_game_status").value;
  EXPECT_EQ(status["install"], "unavailable");
  EXPECT_EQ(status["message"], "Le jeu n'est pas encore disponible : aucun modpack n'a été publié.");
}

TEST(InstallGame, AFailedPreparationGivesThePhaseBack) {
  LaunchWorld w;
  w.modpack.serve(ModpackVariant::not_found);
  auto reply = w.app.call("install_game", kProfile);
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.value["message"], "Le jeu n'est pas encore disponible : aucun modpack n'a été publié.");
  // The same sentence goes to the caller and, after "Échec : ", to the log.
  EXPECT_TRUE(w.logged("Échec : Le jeu n'est pas encore disponible : aucun modpack n'a été publié."));
  // The idle has to be announced as well as stored: the page follows the events, while the guard
  // reads the phase.
  EXPECT_EQ(w.app.events().payloads("game-state").back(),
            (Json{{"phase", "idle"}, {"exitCode", nullptr}, {"crashed", false}}));
  EXPECT_EQ(w.app.context().runtime.phase, GamePhase::idle);
}

TEST(InstallGame, ProfileShapes) {
  LaunchWorld w;
  w.modpack.serve(ModpackVariant::not_found);  // only the decoding matters here
  // The pair form [uuid, username] is accepted. Getting operation_failed proves it, because that
  // error comes from the modpack, which is reached after the decoding.
  EXPECT_EQ(w.app.call("install_game", Json{{"profile", Json::array({kUuid, "Alice"})}}).value["kind"],
            "operation_failed");
  // One element, three elements, no username, a number for the uuid, and a bare string.
  for (const Json& bad : {Json::array({kUuid}), Json::array({kUuid, "Alice", "x"}), Json{{"uuid", kUuid}},
                          Json{{"uuid", 1}, {"username", "Alice"}}, Json("Alice")}) {
    // Emptied for each shape, so that the check for no events below speaks of this call alone.
    w.app.events().clear();
    auto reply = w.app.call("install_game", Json{{"profile", bad}});
    ASSERT_FALSE(reply.ok);
    // A decoding failure is a plain string, not the usual object with kind and message, and it
    // comes before the phase is taken: the page sees no state change.
    EXPECT_TRUE(reply.value.is_string()) << bad;
    EXPECT_TRUE(w.app.events().events().empty()) << bad;
  }
}

TEST(LaunchGame, StartsTheStandInWithEverythingItNeeds) {
  LaunchWorld w;
  auto reply = w.app.call("launch_game", kProfile);
  ASSERT_TRUE(reply.ok) << reply.value;
  // launch_game returns once the game is started, so its ending has to be waited for apart.
  auto events = w.wait_for_end();

  // preparing → progress … → "Démarrage du jeu"/100 → running → idle {0, false}.
  auto names = names_of(events);
  std::vector<Json> states = w.app.events().payloads("game-state");
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[0]["phase"], "preparing");
  EXPECT_EQ(states[1]["phase"], "running");
  EXPECT_EQ(states[2], kIdle0);
  // One past the first game-state, so that the next search finds the second one, the move to
  // running.
  auto running = std::find(names.begin(), names.end(), "game-state") + 1;
  running = std::find(running, names.end(), "game-state");
  ASSERT_NE(running, names.begin());
  // The event just before running must be a progress report, the one that reaches 100 percent; the
  // page thus shows a full bar before the game is announced.
  EXPECT_EQ(*(running - 1), "game-progress");
  EXPECT_EQ(w.app.events().payloads("game-progress").back(), (Json{{"label", "Démarrage du jeu"}, {"percent", 100.0}}));
  EXPECT_TRUE(w.logged("Minecraft est lancé."));
  EXPECT_TRUE(w.logged("Minecraft s'est fermé normalement."));
  // The path to Java inside the game folder is not spelled out here, so the line is matched by its
  // start and its end.
  bool java_line = false;
  for (const auto& entry : log_buffer_snapshot())
    java_line |= entry.text.starts_with("Java : " + w.game().string()) && entry.text.ends_with(" — mémoire 256–512 Mo");
  EXPECT_TRUE(java_line);

  auto lines = w.game_lines();
  EXPECT_TRUE(has(lines, "stand-in: jvm=-Xms256M"));
  EXPECT_TRUE(has(lines, "stand-in: jvm=-Xmx512M"));
  EXPECT_TRUE(has(lines, "stand-in: arg=--quickPlayMultiplayer"));
  // autoConnect is on in these settings, and the address comes from the modpack's main server.
  EXPECT_TRUE(has(lines, "stand-in: arg=jeu.orvelle.example"));
  EXPECT_TRUE(has(lines, "stand-in: arg=--username"));
  EXPECT_TRUE(has(lines, "stand-in: arg=Alice"));
  // These options must be absent altogether, not passed with an empty value.
  EXPECT_FALSE(has(lines, "stand-in: arg=--xuid"));
  EXPECT_FALSE(has(lines, "stand-in: arg=--clientId"));
  EXPECT_FALSE(has(lines, "stand-in: arg=--demo"));
  EXPECT_TRUE(has(lines, "stand-in: cwd=" + (w.game() / "instance").string()));
  EXPECT_TRUE(has(lines, "stand-in: a line on stderr"));
  EXPECT_TRUE(has(lines, "stand-in: long=" + std::string(1985, 'x') + " …"));
  // The access token and the certificate never appear in clear.
  auto token = after_prefix(lines, "stand-in: arg=");
  EXPECT_TRUE(has(lines, "stand-in: arg=••••"));
  EXPECT_TRUE(has(lines, "stand-in: property orvelle.device.cert=••••"));
  EXPECT_TRUE(has(lines, "stand-in: property orvelle.servers=principal=jeu.orvelle.example,"
                         "entrainement=entrainement.orvelle.example:25566"));
  // The names are percent-encoded from UTF-8, so "Î" becomes %C3%8E and a space %20. The comma
  // between two names stays plain, which keeps it usable as the separator.
  EXPECT_TRUE(has(lines, "stand-in: property orvelle.servers.names=%C3%8Ele%20des%20%C3%89preuves,"
                         "Salle%20d%27entra%C3%AEnement"));
  auto config_dir = w.app.config_dir();
  EXPECT_TRUE(has(lines, "stand-in: property orvelle.device.keyfile=" + (config_dir / "device.pk8").string()));
  std::string file = read_file(w.game() / "logs" / "launcher.log");
  // The masks above show that something was hidden; this looks for the real values, both in the
  // file and in the buffer, in case one slipped out elsewhere.
  for (const auto& cert : w.services.issued_certificates()) {
    EXPECT_EQ(file.find(cert), std::string::npos);
    for (const auto& entry : log_buffer_snapshot()) EXPECT_EQ(entry.text.find(cert), std::string::npos);
  }
  for (const auto& issued : w.sign_in.issued_tokens()) EXPECT_EQ(file.find(issued), std::string::npos);

  // The game proves it holds the registered key.
  auto signature = after_prefix(lines, "stand-in: signature=");
  ASSERT_TRUE(signature);
  auto registered = w.services.registrations();
  ASSERT_EQ(registered.size(), 1u);
  // A signature that is not valid base64 becomes an empty string, which fails the verification
  // instead of stopping the test run.
  EXPECT_TRUE(ed25519_verify(*base64_decode(registered[0].public_key), kStandInSignedMessage,
                             base64_decode(*signature).value_or("")));
  EXPECT_EQ(w.app.context().runtime.phase, GamePhase::idle);
}

namespace {

// What another account of the computer (uid 4242) gets from a program it runs.
ProgramRun as_another_account(std::vector<std::string> command) {
  // Switches both ids and drops the supplementary groups, so no group of the current user can
  // still open the file. Changing ids this way needs root privileges.
  std::vector<std::string> args{"--reuid=4242", "--regid=4242", "--clear-groups"};
  args.insert(args.end(), command.begin(), command.end());
  return run_program("/usr/bin/setpriv", args, {{"PATH", "/usr/bin:/bin"}}, "/");
}

// Keeps the stand-in up (ORVELLE_STAND_IN_HOLD) until released or destroyed.
struct HeldGame {
  // The variable has to be set before the launch, as the game takes its environment when it
  // starts.
  HeldGame() {
    write_file(file, "");
    ::setenv("ORVELLE_STAND_IN_HOLD", file.c_str(), 1);
  }
  ~HeldGame() {
    release();
    ::unsetenv("ORVELLE_STAND_IN_HOLD");
  }
  // Removing a file that is already gone is not an error, so an explicit release followed by the
  // destructor is fine.
  void release() { std::filesystem::remove(file); }
  TempDir dir;
  // Initialised from dir, which therefore has to be declared before it.
  std::filesystem::path file = dir.path() / "hold";
};

}  // namespace

TEST(LaunchGame, NoOtherAccountSeesTheTokenWhileTheGameRuns) {
  HeldGame held;
  LaunchWorld w;
  auto folder = w.app.data_dir() / "launch";
  // What a launcher killed in mid-game would leave behind. The count of one file further down
  // shows that the next launch clears it away.
  write_file(folder / "game-left-by-a-killed-launcher.args", "\"--accessToken\"\n\"old\"\n");
  ASSERT_TRUE(w.app.call("launch_game", kProfile).ok);
  // Up to 30 seconds. The game must be up and held while the other account looks, otherwise its
  // command line would already be gone.
  for (int i = 0; i < 300 && !has(w.game_lines(), "stand-in: holding"); ++i) std::this_thread::sleep_for(100ms);
  auto pid = after_prefix(w.game_lines(), "stand-in: started pid=");
  ASSERT_TRUE(pid);

  // -e lists the processes of all users, and -ww lifts the width limit; a shortened line could
  // hide a token that is really there.
  auto ps = as_another_account({"ps", "-eww", "-o", "args"});
  auto cmdline = as_another_account({"cat", "/proc/" + *pid + "/cmdline"});
  ASSERT_EQ(ps.exit_status, 0) << ps.err;
  ASSERT_EQ(cmdline.exit_status, 0) << cmdline.err;
  // Shows that the listing reaches the game's own command line, without which finding no secret
  // would prove nothing.
  EXPECT_NE(ps.out.find("-Xmx512M"), std::string::npos) << ps.out;  // the game is in the list
  auto tokens = w.sign_in.issued_tokens();
  auto certificates = w.services.issued_certificates();
  // With empty lists the loops below would pass without comparing a single value.
  ASSERT_FALSE(tokens.empty());
  ASSERT_FALSE(certificates.empty());
  for (const auto& secrets : {tokens, certificates})
    for (const auto& secret : secrets) {
      EXPECT_EQ(ps.out.find(secret), std::string::npos) << secret;
      EXPECT_EQ(cmdline.out.find(secret), std::string::npos) << secret;
    }

  // The rest reaches the game through a file that only the player can read.
  auto names = folder_names(folder);
  // The leftover is gone and a single file serves this launch.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].ends_with(".args")) << names[0];
  auto file = folder / names[0];
  EXPECT_NE(cmdline.out.find(std::string("\0@") + file.string() + '\0'), std::string::npos) << cmdline.out;
  // The folder is closed to others as well as the file, so they cannot even list the names in it.
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_NE(as_another_account({"cat", file.string()}).exit_status, 0);

  held.release();
  w.wait_for_end();
  EXPECT_EQ(w.app.events().payloads("game-state").back(), kIdle0);
  // The argument file holds the token, so it must not outlast the game.
  EXPECT_TRUE(folder_names(folder).empty());
  // The game got what it always got.
  auto lines = w.game_lines();
  EXPECT_TRUE(has(lines, "stand-in: arg=--username"));
  EXPECT_TRUE(has(lines, "stand-in: arg=••••"));
  EXPECT_TRUE(has(lines, "stand-in: property orvelle.device.cert=••••"));
}

TEST(LaunchGame, AJavaThatReadsNoArgumentFileSaysSoAndGetsTheCommandLine) {
  // A Java 8 home, as its release file names it; it runs the JDK of the tests.
  TempDir home;
  // The version is read from this file and not from the program, which is why a modern Java can
  // pass for version 8: "1.8.0_402" is the old numbering of Java 8.
  write_file(home.path() / "release", "JAVA_VERSION=\"1.8.0_402\"\n");
  auto java = home.path() / "bin" / "java";
  // exec replaces the shell, so the process that the launcher waits for becomes Java itself, and
  // "$@" hands over the arguments unsplit.
  write_file(java, "#!/bin/sh\nexec '" + FakeMojang::system_java().string() + "' \"$@\"\n");
  std::filesystem::permissions(java, std::filesystem::perms(0755));
  LaunchWorld w("exit:0", [&](Settings& s) { s.javaPath = java.string(); });
  ASSERT_TRUE(w.app.call("launch_game", kProfile).ok);
  w.wait_for_end();
  EXPECT_TRUE(w.logged("Java 8 ne lit pas les fichiers d'arguments : les arguments du jeu passent par sa ligne de "
                       "commande, que les autres comptes de l'ordinateur peuvent lire."));
  EXPECT_EQ(w.app.events().payloads("game-state").back(), kIdle0);
  EXPECT_TRUE(has(w.game_lines(), "stand-in: arg=--username"));
  // On this path no argument file is needed, so even its folder is not created.
  EXPECT_FALSE(std::filesystem::exists(w.app.data_dir() / "launch"));
}

TEST(LaunchGame, ACrashCitingAStaffModIsReportedBeforeIdle) {
  LaunchWorld w("crash:minimap", [](Settings& s) { s.staffRank = true; });
  // The launch meets two personal mods: minimap, which the modpack does not have, and an old
  // sodium, which it does. The second is removed before the start, and the first stays and is
  // cited in the crash.
  write_file(w.game() / "instance/mods-staff/minimap-1.0.jar", mod_jar(fabric_mod("minimap", "Mini Carte", "1.0")));
  write_file(w.game() / "instance/mods-staff/sodium-old.jar", mod_jar(fabric_mod("sodium", "Sodium", "0.5.0")));
  ASSERT_TRUE(w.app.call("launch_game", kProfile).ok);
  auto events = w.wait_for_end();
  // The event carries the mod's display name, not its file name or its id.
  EXPECT_EQ(w.app.events().payloads("personal-mods-removed"), std::vector<Json>{Json::array({"Sodium"})});
  EXPECT_TRUE(w.logged("Mods personnels retirés (déjà dans le modpack) : Sodium."));
  // Counted after the removal: two files were planted and one is left.
  EXPECT_TRUE(w.logged("Mods personnels chargés : 1."));
  EXPECT_FALSE(std::filesystem::exists(w.game() / "instance/mods-staff/sodium-old.jar"));
  EXPECT_TRUE(has(w.game_lines(), "stand-in: property fabric.addMods=" + (w.game() / "instance/mods-staff").string()));

  auto names = names_of(events);
  ASSERT_GE(names.size(), 2u);
  // The report must come just before the final idle, so that the page already knows the suspects
  // when it learns that the game has ended.
  EXPECT_EQ(names[names.size() - 2], "personal-mods-crash");
  // The file name is given beside the display name, because the name alone does not say which jar
  // to act on.
  EXPECT_EQ(w.app.events().payloads("personal-mods-crash").back(),
            Json::array({Json{{"file", "minimap-1.0.jar"}, {"name", "Mini Carte"}}}));
  EXPECT_EQ(w.app.events().payloads("game-state").back(), (Json{{"phase", "idle"}, {"exitCode", 1}, {"crashed", true}}));
  EXPECT_TRUE(w.logged("Mods personnels cités dans l'erreur : Mini Carte."));
  EXPECT_TRUE(w.logged("Minecraft s'est arrêté anormalement (code 1)."));
}

TEST(LaunchGame, AKilledGameWhileOtherOperationsAreRefused) {
  LaunchWorld w("wait", [](Settings& s) { s.minimizeWhilePlaying = true; });
  ASSERT_TRUE(w.app.call("launch_game", kProfile).ok);
  std::optional<std::string> pid;
  for (int i = 0; i < 300 && !has(w.game_lines(), "stand-in: waiting"); ++i) std::this_thread::sleep_for(100ms);
  pid = after_prefix(w.game_lines(), "stand-in: started pid=");
  ASSERT_TRUE(pid);
  EXPECT_EQ(w.app.call("get_game_status").value["phase"], "running");

  // Taken before the refused calls and compared after them: a refusal must not announce any state.
  auto events_before = w.app.events().payloads("game-state").size();
  EXPECT_EQ(w.app.call("launch_game", kProfile).value["message"], "Une opération est déjà en cours.");
  EXPECT_EQ(w.app.call("install_game", kProfile).value["message"], "Une opération est déjà en cours.");
  // The import is also blocked during a game, but with a sentence of its own that tells the player
  // what to do.
  EXPECT_EQ(w.app.call("import_from_source", Json{{"id", "minecraft"}}).value["message"],
            "Fermez Minecraft avant d'importer des réglages.");
  EXPECT_EQ(w.app.events().payloads("game-state").size(), events_before);
  // A refusal is not a failed operation, so it must not be logged as one.
  EXPECT_FALSE(w.logged("Échec : Une opération est déjà en cours."));

  ASSERT_EQ(::kill(std::stoi(*pid), SIGKILL), 0);
  w.wait_for_end();
  EXPECT_EQ(w.app.events().payloads("game-state").back(),
            (Json{{"phase", "idle"}, {"exitCode", nullptr}, {"crashed", true}}));
  EXPECT_TRUE(w.logged("Minecraft s'est arrêté anormalement."));
  EXPECT_TRUE(w.app.events().payloads("personal-mods-crash").empty());  // no personal mods passed
  // The window is minimized when the game starts, and at its end it is restored before it takes
  // the focus.
  EXPECT_EQ(w.app.window().calls(), (std::vector<std::string>{"minimize", "unminimize", "focus"}));
}

TEST(LaunchGame, AJavaThatCannotRunEndsTheLaunch) {
  LaunchWorld w("exit:0", [](Settings& s) { s.javaPath = "/nonexistent/bin/java"; });
  auto reply = w.app.call("launch_game", kProfile);
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, (Json{{"kind", "operation_failed"}, {"message", "Minecraft n'a pas pu démarrer."}}));
  EXPECT_TRUE(w.logged("Échec : Minecraft n'a pas pu démarrer."));
  // Not a crash: no game ever ran, so the phase returns to idle with no exit code, as after a
  // failed preparation.
  EXPECT_EQ(w.app.events().payloads("game-state").back(),
            (Json{{"phase", "idle"}, {"exitCode", nullptr}, {"crashed", false}}));
  EXPECT_EQ(w.app.context().runtime.phase, GamePhase::idle);
}

TEST(LaunchGame, AGameFolderWhosePathHoldsTheClassPathSeparatorIsRefusedBeforeTheGameStarts) {
  TempDir parent;
  // ":" separates class path entries on Unix, so a folder with one in its path would be read by
  // Java as two entries.
  auto folder = parent.path() / "jeux:minecraft";
  LaunchWorld w("exit:0", [&](Settings& s) { s.gameDir = folder.string(); });
  auto reply = w.app.call("launch_game", kProfile);
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, (Json{{"kind", "operation_failed"}, {"message", std::string(kGameDirColonRefusal)}}));
  EXPECT_FALSE(w.logged("Minecraft est lancé."));
  // launcher.log is created when a game starts, so its absence shows that the refusal came
  // earlier.
  EXPECT_FALSE(std::filesystem::exists(folder / "logs" / "launcher.log"));
  EXPECT_EQ(w.app.context().runtime.phase, GamePhase::idle);

  // The sentence's advice, followed: a folder whose path holds no ":" is kept, and the game starts.
  auto chosen = parent.path() / "jeux-minecraft";
  // Starts from the settings as the app returns them and changes one field, so the rest of the
  // saved values stays as it was.
  auto settings = w.app.call("get_settings").value;
  settings["gameDir"] = chosen.string();
  auto saved = w.app.call("save_settings", {{"settings", settings}});
  ASSERT_TRUE(saved.ok) << saved.value;
  // The refused launch has already announced an idle. Counting what is there and waiting for one
  // more keeps the wait from ending on the old one.
  auto idles = std::ranges::count(w.app.events().payloads("game-state"), Json("idle"), [](const Json& s) { return s["phase"]; });
  auto launched = w.app.call("launch_game", kProfile);
  ASSERT_TRUE(launched.ok) << launched.value;
  w.wait_for_end(idles + 1);
  EXPECT_TRUE(w.logged("Minecraft est lancé."));
  EXPECT_TRUE(w.logged("Minecraft s'est fermé normalement."));
  EXPECT_TRUE(std::filesystem::exists(chosen / "logs" / "launcher.log"));
}

TEST(LaunchGame, WithoutNetworkForTheSignInTheSessionInMemoryIsUsed) {
  LaunchWorld w;
  // The token request loses its connection, so the sign-in cannot finish. With no session in
  // memory there is nothing to fall back on, and the install is refused.
  w.world.script("POST", kFakeTokenPath, Scripted{.cut_connection = true});
  auto refused = w.app.call("install_game", kProfile);
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, (Json{{"kind", "invalid_session"}, {"message", "La session locale est invalide."}}));
  w.app.context().session.set_session("minecraft-token-from-an-earlier-sign-in");
  auto reply = w.app.call("install_game", kProfile);
  EXPECT_TRUE(reply.ok) << reply.value;
}

TEST(LaunchGame, AnOperationLeftByAnExceptionGivesThePhaseBack) {
  for (const char* command : {"install_game", "launch_game"}) {
    LaunchWorld w;
    // Wraps the app's own recorder, so the events sent after the exception, the final idle above
    // all, can still be checked.
    FailingProgressSink failing(w.app.events());
    w.app.context().events = &failing;
    auto reply = w.app.call(command, kProfile);
    ASSERT_FALSE(reply.ok) << command;
    EXPECT_EQ(w.app.context().runtime.phase, GamePhase::idle) << command;
    EXPECT_EQ(w.app.events().payloads("game-state").back(),
              (Json{{"phase", "idle"}, {"exitCode", nullptr}, {"crashed", false}}))
        << command;
    // The exception's own text is logged, as no sentence for the player exists for it.
    EXPECT_TRUE(w.logged("Échec : std::bad_alloc")) << command;
    // The real proof that the guard is free again: a new operation is accepted and completes. It
    // goes through the same sink, whose single failure is already spent.
    auto next = w.app.call("install_game", kProfile);
    EXPECT_TRUE(next.ok) << command << ": " << next.value;
  }
}

// Files replaced whole through temporary siblings, and the player's files among them.
#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "kit/file_faults.hpp"
#include "kit/temp_dir.hpp"
#include "platform/player_file.hpp"

using namespace orvelle;
using namespace orvelle::testkit;
namespace fs = std::filesystem;

// A child process makes a temporary and kills itself, so the parent can look at what it stranded
// and then check that an ordinary write clears it away.
TEST(TemporarySibling, AWriterKilledMidWriteLeavesNothingForTheNextWriter) {
  TempDir dir;
  fs::path key = dir.path() / "device.pk8";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto temporary = create_temporary_sibling(key, 0600);
    // A failure here goes unreported in the child, but the parent's checks on the leftover's name
    // and content would catch it. SIGKILL can't be handled, so no destructor or exit handler gets
    // to tidy up.
    if (temporary) (void)write_all(temporary->fd, "secret");
    ::raise(SIGKILL);
  }
  int status = 0;
  // Waiting first guarantees that the child is dead, with its descriptors closed, before the
  // folder is read.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  auto left = folder_names(dir.path());
  ASSERT_EQ(left.size(), 1u);
  // The name carries the writer's process number: child 4242 leaves a name starting
  // "device.pk8.tmp-4242-".
  ASSERT_TRUE(left[0].starts_with("device.pk8.tmp-" + std::to_string(child) + "-")) << left[0];
  ASSERT_EQ(read_file(dir.path() / left[0]), "secret");
  ASSERT_FALSE(replace_file_atomically(key, "new", 0600));
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"device.pk8"});
}

TEST(TemporarySibling, TheSweepRemovesOnlyWhatAWriterLeftWhenItDied) {
  TempDir dir;
  fs::path target = dir.path() / "options.txt";
  auto killed = killed_writer_temporary(target, "à moitié");
  // A file of the player's under the very name a temporary could have, a link and a folder.
  const std::string gone = "options.txt.tmp-" + std::to_string(gone_pid());
  // With 4242 from gone_pid(), these are "options.txt.tmp-4242-0" to "-2": names alone can't tell
  // them from a real leftover.
  const std::vector<std::string> lookalikes{gone + "-0", gone + "-1", gone + "-2"};
  write_file(dir.path() / lookalikes[0], "du joueur");
  fs::create_symlink(lookalikes[0], dir.path() / lookalikes[1]);
  fs::create_directory(dir.path() / lookalikes[2]);
  // A writer at work whose number means nothing here: a copy in another pid namespace, or on
  // another machine sharing the folder.
  const std::string elsewhere = gone + "-9";
  {
    LiveWriter live(target, "en cours");
    // A rename keeps the same open file, so the writer stays attached to it while the name now
    // shows a number that isn't its own.
    fs::rename(live.temporary(), dir.path() / elsewhere);
    ASSERT_FALSE(replace_player_file(target, "premier"));
    // One write must tell the two apart: the dead writer's temporary goes, the live one's stays,
    // though its name carries the gone number.
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_EQ(read_file(dir.path() / elsewhere), "en cours");
  }
  // Once that writer is gone, its temporary goes with the next write; the player's files stay.
  ASSERT_FALSE(replace_player_file(target, "second"));
  // The list is in sorted order, with "options.txt" first as the prefix of the others. The "-9"
  // name is absent from it, so the comparison also proves that the second write swept that
  // temporary.
  std::vector<std::string> expected = lookalikes;
  expected.insert(expected.begin(), "options.txt");
  EXPECT_EQ(folder_names(dir.path()), expected);
  EXPECT_EQ(read_file(dir.path() / lookalikes[0]), "du joueur");
  EXPECT_TRUE(fs::is_symlink(dir.path() / lookalikes[1]));
  EXPECT_EQ(read_file(target), "second");
}

// A writer between the close and the rename of its temporary while another writer's sweep
// looks at that very temporary: the sweep leaves it, and both writes land.
TEST(TemporarySibling, TheSweepNeverTakesATemporaryItsWriterIsAboutToRename) {
  TempDir dir;
  fs::path target = dir.path() / "settings.json";
  // Made before the second thread starts, so the other writer's sweep finds it in the folder.
  auto first = create_temporary_sibling(target);
  ASSERT_TRUE(first);
  ASSERT_FALSE(write_all(first->fd, "premier"));
  // The hook runs on both writers' threads and needs this to tell which one is about to rename.
  const auto first_writer = std::this_thread::get_id();
  std::mutex lock;
  std::condition_variable changed;
  // All three flags are read and set under the mutex, and each wait tests its flag, so a
  // notification sent before the wait begins is not lost.
  bool sweeping = false, first_closed = false, second_done = false;
  // The sweep, when it gets to look at the first writer's temporary, waits there until that
  // writer has closed it; the first writer then waits to rename until the second has finished.
  set_temporary_file_hook([&](std::string_view moment) {
    // Waiting on the condition releases this mutex, so one writer can be parked in the hook while
    // the other enters it.
    std::unique_lock guard(lock);
    if (moment == "sweep") {
      sweeping = true;
      changed.notify_all();
      changed.wait(guard, [&] { return first_closed; });
    } else if (moment == "rename" && std::this_thread::get_id() == first_writer) {
      // Only the first writer stops here. The second one's rename must pass straight through,
      // because second_done is set after its whole call returns and it would wait for itself
      // forever.
      first_closed = true;
      changed.notify_all();
      changed.wait(guard, [&] { return second_done; });
    }
  });
  std::error_code second_error;
  std::jthread second([&] {
    second_error = replace_file_atomically(target, "second");
    std::lock_guard guard(lock);
    second_done = true;
    changed.notify_all();
  });
  {
    std::unique_lock guard(lock);
    // Either event will do: if the second writer finishes without its sweep reaching the hook, the
    // test goes on instead of hanging.
    changed.wait(guard, [&] { return sweeping || second_done; });
  }
  // This call enters the hook at "rename" and stays there until the second write is complete, so
  // the first writer's rename comes last.
  std::error_code first_error = finish_temporary_file(first->fd, first->path, target);
  // The join comes before second_error is read and before the hook is cleared, since the hook
  // refers to locals of this test that the second thread may still be using.
  second.join();
  set_temporary_file_hook({});
  EXPECT_FALSE(first_error) << first_error.message();
  EXPECT_FALSE(second_error) << second_error.message();
  // "second" landed first and was then replaced, so the earlier writer's text is the one that
  // remains.
  EXPECT_EQ(read_file(target), "premier");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(PlayerFile, AReadOnlyVolumeIsToldFromAReadOnlyFile) {
  TempDir dir;
  write_file(dir.path() / "volume/options.txt", "ancien");
  write_file(dir.path() / "volume/pack.zip", "pack");
  fs::permissions(dir.path() / "volume/options.txt", fs::perms(0644));
  auto errors = on_read_only_mount(dir.path() / "volume", [&] {
    std::string found;
    // Replacing a file, creating one and copying over one must each give the read-only error. The
    // messages are joined so that one string carries all three results out of the callback.
    for (auto error : {replace_player_file(dir.path() / "volume/options.txt", "nouveau"),
                       replace_player_file(dir.path() / "volume/absent.txt", "nouveau"),
                       copy_into_player_file(dir.path() / "volume/pack.zip", dir.path() / "volume/options.txt")})
      found += error.message() + "\n";
    return found;
  });
  // An empty result means the mount could not be set up, which says nothing about the code under
  // test.
  if (!errors) GTEST_SKIP() << "no private mounts here";
  std::string read_only = std::make_error_code(std::errc::read_only_file_system).message() + "\n";
  EXPECT_EQ(*errors, read_only + read_only + read_only);
  EXPECT_EQ(read_file(dir.path() / "volume/options.txt"), "ancien");
  // A file made read-only on a writable volume is still the player's own refusal.
  fs::permissions(dir.path() / "volume/options.txt", fs::perms(0444));
  // The folder is still writable, so a bare rename over the file would succeed. The refusal has to
  // come from the file's own mode.
  EXPECT_EQ(replace_player_file(dir.path() / "volume/options.txt", "nouveau"), std::errc::permission_denied);
}

TEST(PlayerFile, LinksAreFollowedToTheFileTheyName) {
  struct Case {
    const char* name;
    const char* link;     // what options.txt links to
    const char* written;  // where the text lands, from the folder
  } cases[] = {
      {"relative", "shared/options.txt", "shared/options.txt"},
      {"chain", "second", "shared/options.txt"},
      {"dangling: the named file is made", "shared/new.txt", "shared/new.txt"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir.path() / "shared/options.txt", "old");
    // Present in every case but used only by "chain", where options.txt leads to second and then
    // to shared/options.txt.
    fs::create_symlink("shared/options.txt", dir.path() / "second");
    fs::create_symlink(c.link, dir.path() / "options.txt");
    ASSERT_FALSE(replace_player_file(dir.path() / "options.txt", "new")) << c.name;
    // The text must land in the named file while the link stays a link; renaming a temporary over
    // the link itself would fail here.
    EXPECT_TRUE(fs::is_symlink(dir.path() / "options.txt")) << c.name;
    EXPECT_EQ(read_file(dir.path() / c.written), "new") << c.name;
  }
}

TEST(PlayerFile, ALinkNotToBeFollowedIsReplacedAndWhatItNamesLeftAlone) {
  TempDir dir;
  write_file(dir.path() / "outside.jar", "à moi");
  fs::create_directories(dir.path() / "mods");
  for (const auto& to : {dir.path() / "outside.jar", dir.path() / "absent.jar"}) {
    // The first round has nothing to remove, which is no error. The second must clear the regular
    // file left by the first, or creating the link would fail.
    fs::remove(dir.path() / "mods/a.jar");
    fs::create_symlink(to, dir.path() / "mods/a.jar");
    ASSERT_FALSE(replace_player_file(dir.path() / "mods/a.jar", "nouveau", false)) << to;
    EXPECT_FALSE(fs::is_symlink(dir.path() / "mods/a.jar"));
    EXPECT_EQ(read_file(dir.path() / "mods/a.jar"), "nouveau");
    EXPECT_EQ(read_file(dir.path() / "outside.jar"), "à moi");
    // In the dangling round, following the link would have created this file.
    EXPECT_FALSE(fs::exists(dir.path() / "absent.jar"));
  }
}

TEST(PlayerFile, LinksAreFollowedAsFarAsTheKernelFollowsThem) {
  struct Case {
    const char* name;
    int links;  // in a row, the player's name included
    bool written;
  } cases[] = {
      {"as many as the kernel follows", 40, true},
      {"one more", 41, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // "options.txt" -> "h1" -> ... -> "shared.txt", a real file.
    write_file(dir.path() / "shared.txt", "old");
    auto hop = [](int i) { return "h" + std::to_string(i); };
    // For 40 links this makes h1 to h39, the last naming shared.txt; options.txt is the fortieth.
    for (int i = 1; i < c.links; ++i) fs::create_symlink(i + 1 < c.links ? hop(i + 1) : "shared.txt", dir.path() / hop(i));
    fs::create_symlink(hop(1), dir.path() / "options.txt");
    // Opening the same chain directly checks that the limit in the table is the running kernel's
    // own.
    int opened = ::open((dir.path() / "options.txt").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(opened >= 0, c.written) << c.name << ": the kernel";
    if (opened >= 0) ::close(opened);
    auto error = replace_player_file(dir.path() / "options.txt", "new");
    EXPECT_EQ(error, c.written ? std::error_code() : std::make_error_code(std::errc::too_many_symbolic_link_levels))
        << c.name << ": " << error.message();
    EXPECT_EQ(read_file(dir.path() / "shared.txt"), c.written ? "new" : "old") << c.name;
    EXPECT_TRUE(fs::is_symlink(dir.path() / "options.txt")) << c.name;
  }
}

TEST(PlayerFile, ALinkLoopOrAFolderIsRefusedAndLeftAlone) {
  TempDir dir;
  fs::create_symlink("b", dir.path() / "a");
  fs::create_symlink("a", dir.path() / "b");
  EXPECT_EQ(replace_player_file(dir.path() / "a", "x"), std::errc::too_many_symbolic_link_levels);
  fs::create_directories(dir.path() / "folder/inside");
  // Any error is accepted for a folder; what matters is that it keeps its content and no temporary
  // stays beside it.
  EXPECT_TRUE(replace_player_file(dir.path() / "folder", "x"));
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"a", "b", "folder"}));
  EXPECT_EQ(folder_names(dir.path() / "folder"), std::vector<std::string>{"inside"});
}

TEST(PlayerFile, NewFilesFollowTheUmaskAndACopyKeepsTheTargetsMode) {
  TempDir dir;
  ::mode_t previous = ::umask(022);
  ASSERT_FALSE(replace_player_file(dir.path() / "new/options.txt", "x"));
  // A new file's 0666 less the umask's 022 gives 0644.
  EXPECT_EQ(fs::status(dir.path() / "new/options.txt").permissions(), fs::perms(0644));
  write_file(dir.path() / "source.zip", "pack");
  fs::permissions(dir.path() / "source.zip", fs::perms(0600));
  write_file(dir.path() / "pack.zip", "old");
  // This differs from the source's 0600 and from the 0644 a new file would get, so only keeping
  // the target's own mode can pass.
  fs::permissions(dir.path() / "pack.zip", fs::perms(0666));
  ASSERT_FALSE(copy_into_player_file(dir.path() / "source.zip", dir.path() / "pack.zip"));
  EXPECT_EQ(read_file(dir.path() / "pack.zip"), "pack");
  EXPECT_EQ(fs::status(dir.path() / "pack.zip").permissions(), fs::perms(0666));
  EXPECT_EQ(copy_into_player_file(dir.path() / "absent.zip", dir.path() / "pack.zip"), std::errc::no_such_file_or_directory);
  EXPECT_EQ(read_file(dir.path() / "pack.zip"), "pack");
  ::umask(previous);
}

TEST(PlayerFile, ACopyTakesOnlyARegularFileWithinItsBoundsAndNeverWaits) {
  TempDir dir;
  write_file(dir.path() / "small.txt", "12345");
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0644), 0);
  fs::create_symlink(dir.path() / "small.txt", dir.path() / "link.txt");
  fs::create_symlink("/dev/zero", dir.path() / "zero");
  struct Row {
    const char* name;
    const char* source;
    CopySource accepted;
    // Empty when the copy should succeed; otherwise the target must still read "kept".
    std::optional<std::errc> error;
  } rows[] = {
      {"a FIFO", "fifo", {}, std::errc::invalid_argument},
      {"a link to an endless device", "zero", {}, std::errc::invalid_argument},
      {"a folder", ".", {}, std::errc::invalid_argument},
      {"a link where links are refused", "link.txt", {.follow_link = false}, std::errc::too_many_symbolic_link_levels},
      {"a link where links are followed", "link.txt", {}, std::nullopt},
      {"one byte over the bound", "small.txt", {.max_bytes = 4}, std::errc::file_too_large},
      {"at the bound", "small.txt", {.max_bytes = 5}, std::nullopt},
  };
  for (const auto& row : rows) {
    // Written afresh for each row, so an earlier successful copy can't hide a later one that
    // wrongly changed the target.
    write_file(dir.path() / "options.txt", "kept");
    auto error = copy_into_player_file(dir.path() / row.source, dir.path() / "options.txt", row.accepted);
    if (row.error) EXPECT_EQ(error, *row.error) << row.name;
    else EXPECT_FALSE(error) << row.name << ": " << error.message();
    EXPECT_EQ(read_file(dir.path() / "options.txt"), row.error ? "kept" : "12345") << row.name;
  }
  // Neither the refused copies nor the successful ones may leave a temporary behind.
  EXPECT_EQ(folder_names(dir.path()),
            (std::vector<std::string>{"fifo", "link.txt", "options.txt", "small.txt", "zero"}));
}

/*
 * Drives start-up recovery, stable confirmation and installation against an update lock that is
 * read-only, held elsewhere or impossible to take. Each test builds an interrupted installation,
 * arranges the lock, then starts the launcher and reads the outcome from disk and from the update
 * log. A surviving work folder and a byte-identical journal show that nothing ran without the
 * lock; their disappearance shows that recovery did. Where the lock was held or broken, the same
 * world is then released or mended, started again and updated, so a refusal must leave a state
 * that can still be recovered.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "updater/fault_points.hpp"
#include "updater/recovery.hpp"
#include "updater/txn_journal.hpp"
#include "updater/updater_lock.hpp"
#include "updater_fixture.hpp"

namespace orvelle {
namespace {

using testkit::UpdaterWorld;
namespace fs = std::filesystem;

constexpr const char* kHeldMessage =
    "Un autre launcher ouvert installe ou répare une mise à jour. Fermez-le, puis réessayez.";
constexpr const char* kFailedMessage =
    "Le verrou des mises à jour est inutilisable. Supprimez le fichier update.lock indiqué dans le journal du "
    "launcher, puis réessayez.";

// An installation interrupted before the replacement: a start that takes the lock
// removes its work folder and journal.
struct Interrupted {
  // Must stay the first member: members initialise in declaration order, and `staging` reads
  // `w.apps`.
  UpdaterWorld w;
  fs::path staging = w.apps.path() / ".Orvelle.AppDir.maj-1-2";
  // The exact bytes of install.json before any start, kept to show that a refused operation
  // rewrote nothing.
  std::string journal;

  Interrupted() {
    fs::create_directories(w.dir());
    fs::create_directories(staging);
    // Of the paths under `staging`, only `staging` itself is created here; the new tree and the
    // old slot are just named in the journal.
    Txn txn{"1.0.0", "1.1.0", w.app, staging, staging / "nouvelle/Orvelle.AppDir", staging / "ancienne.AppDir",
            w.dir() / "backup/Orvelle.AppDir", TxnMode::swap, TxnStep::prepared, 0, 0, 1, 0};
    EXPECT_TRUE(write_txn(w.dir(), txn));
    journal = testkit::read_file(w.dir() / "install.json");
    w.offer("1.1.0");
    // The check runs while the lock is still untouched, so the tests can go straight to install().
    EXPECT_TRUE(w.headless->call("check_launcher_update").ok);
  }

  fs::path lock() const { return w.dir() / kUpdaterLockName; }
  void start() { recover_at_start({w.dir(), "1.0.0", 5, 60, w.environment.public_key}); }
  // Gives the answer's value whether or not the call succeeded: null after an installation, an
  // object with a "message" after a refusal.
  Json install() { return w.headless->call("install_launcher_update").value; }
  bool recovered() const { return !fs::exists(staging) && !fs::exists(w.dir() / "install.json"); }
  // Counts substrings, not whole lines, and moves on by one byte, so overlapping matches count
  // too: "aa" in "aaa" gives 2.
  std::size_t count(const std::string& line) const {
    std::size_t n = 0;
    auto log = w.update_log();
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }
};

void expect_installed(Interrupted& world) {
  auto answer = world.install();
  EXPECT_EQ(answer, Json(nullptr)) << answer.dump() << world.w.update_log();
  EXPECT_EQ(testkit::read_file(world.w.app / "test-version"), "1.1.0\n");
}

// Reads the flags first so that the file's other attributes survive the change. Returns 0, or -1
// when the open or an ioctl fails, as on a file system without this attribute.
int set_immutable(const fs::path& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int flags = 0;
  int r = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
  if (r == 0) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    r = ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  ::close(fd);
  return r;
}

TEST(UpdaterLock, AReadOnlyLockFileStillServes) {
  Interrupted world;
  // Left by a run as another user, or made read-only: no write access. Root writes
  // through any mode, so for root the file is made immutable as well.
  testkit::write_file(world.lock(), "");
  ::chmod(world.lock().c_str(), 0444);
  // Comes after the write and the chmod, since an immutable file refuses both. The result is
  // ignored: the open below finds out whether it worked.
  if (::geteuid() == 0) set_immutable(world.lock(), true);
  // Declared after `world`, so destroyed before it, on the skip path too: an immutable file could
  // not be deleted with the test's folders.
  struct Mutable {
    fs::path path;
    ~Mutable() { set_immutable(path, false); }
  } restore{world.lock()};
  int writable = ::open(world.lock().c_str(), O_RDWR | O_CLOEXEC);
  if (writable >= 0) {
    ::close(writable);
    GTEST_SKIP() << "update.lock stays writable here (root without the immutable attribute)";
  }

  world.start();
  EXPECT_TRUE(world.recovered()) << world.w.update_log();
  EXPECT_EQ(world.count("reprise au démarrage non faite"), 0u) << world.w.update_log();
  expect_installed(world);
}

// Another launcher: a descriptor of its own, or a process of its own, holding the lock.
using Holder = std::function<std::function<void()>(const fs::path& lock)>;

// flock locks belong to the open file description, so this second open conflicts with the
// launcher's own even inside one process. Closing the descriptor releases the lock.
std::function<void()> held_by_descriptor(const fs::path& lock) {
  int fd = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  return [fd] { ::close(fd); };
}

// Two pipes order the processes: `ready` tells the parent whether the child has the lock, `quit`
// keeps the child alive until release.
std::function<void()> held_by_process(const fs::path& lock) {
  int ready[2];
  int quit[2];
  EXPECT_EQ(::pipe(ready), 0);
  EXPECT_EQ(::pipe(quit), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(quit[1]);
    // Opened after the fork: a descriptor inherited from the parent would share its lock with the
    // parent.
    int fd = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    char held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &held, 1);
    // Nothing is ever written to this pipe. The read ends when the parent closes its end, which
    // works only because the child closed its own copy of the write end.
    char c;
    (void)!::read(quit[0], &c, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(quit[0]);
  char held = 'n';
  // If the child dies before answering, this reads 0 bytes instead of blocking, because the parent
  // has closed its copy of the write end.
  EXPECT_EQ(::read(ready[0], &held, 1), 1);
  EXPECT_EQ(held, 'y');
  ::close(ready[0]);
  // Waits for the child to exit, so the lock is gone when release returns and the next start
  // cannot race with it.
  return [child, quit = quit[1]] {
    ::close(quit);
    int status = 0;
    ::waitpid(child, &status, 0);
  };
}

TEST(UpdaterLock, OnlyContentionMeansAnotherLauncher) {
  for (Holder hold : {Holder(held_by_descriptor), Holder(held_by_process)}) {
    Interrupted world;
    auto release = hold(world.lock());
    world.start();
    EXPECT_TRUE(fs::exists(world.staging));
    EXPECT_EQ(testkit::read_file(world.w.dir() / "install.json"), world.journal);
    EXPECT_EQ(world.count("reprise au démarrage non faite : un autre launcher tient le verrou des mises à jour."), 1u)
        << world.w.update_log();
    EXPECT_EQ(world.install()["message"], kHeldMessage);
    EXPECT_EQ(world.count("ÉCHEC (installateur non lancé) : un autre launcher tient le verrou des mises à jour"), 1u);
    EXPECT_EQ(testkit::read_file(world.w.app / "test-version"), "1.0.0\n");
    // Compared again because the refused installation, like the refused start, must leave the
    // journal alone.
    EXPECT_EQ(testkit::read_file(world.w.dir() / "install.json"), world.journal);

    // The other launcher closed: the next start recovers and the installation goes on.
    release();
    world.start();
    EXPECT_TRUE(world.recovered()) << world.w.update_log();
    expect_installed(world);
  }
}

constexpr const char* kNoLocksMessage =
    "Les mises à jour ne peuvent pas être verrouillées : le dossier de données du launcher est sur un système de "
    "fichiers qui ne gère pas les verrous (un partage réseau, par exemple). Déplacez-le sur un disque local comme "
    "l'indique le journal du launcher, puis réessayez.";

// A lock that cannot be taken at all: `arrange` breaks it, `mend` follows the advice.
struct Broken {
  const char* name;
  std::function<void(const fs::path& lock)> arrange;
  std::string error;
  std::function<void(const fs::path& lock)> mend;
  // The defaults suit a lock file that deletion repairs; a case where deletion cannot help
  // overrides both advice and message.
  std::string advice = "supprimez ce fichier";
  std::string message = kFailedMessage;
};

TEST(UpdaterLock, ALockThatFailsIsReportedWithWhatToDo) {
  // Removes the link itself without following it, so it works on a link that loops.
  auto remove = [](const fs::path& lock) { fs::remove(lock); };
  std::vector<Broken> cases = {
      {"a link to itself", [](const fs::path& lock) { fs::create_symlink(lock.filename(), lock); },
       "Too many levels of symbolic links (os error 40)", remove},
      {"a file system without locks",
       [](const fs::path&) {
         // Fails only the "lock" point, and the hook outlives this lambda: `mend` has to clear it
         // before the second start can succeed.
         set_fault_hook([](std::string_view point) -> std::error_code {
           if (point == "lock") return {ENOLCK, std::system_category()};
           return {};
         });
       },
       // Deleting update.lock cannot help there; the folder on a local disk does.
       "No locks available (os error 37)", [](const fs::path&) { set_fault_hook({}); },
       "le dossier de données est sur un système de fichiers sans verrous : placez-le sur un disque local "
       "(XDG_DATA_HOME)",
       kNoLocksMessage},
  };
  for (const auto& broken : cases) {
    SCOPED_TRACE(broken.name);
    Interrupted world;
    broken.arrange(world.lock());
    // The three operations log this same text after different prefixes, so each count below
    // includes its prefix and expects 1, not 3.
    std::string text = "verrou des mises à jour inutilisable (" + world.lock().string() + ") : " + broken.error +
                       " ; " + broken.advice;
    world.start();
    confirm_stable(world.w.dir(), world.w.environment.public_key, testkit::minute_for_journal(world.w.dir(), "1.0.0"));
    auto answer = world.install();
    // Mended before the checks, which read only the answer, the files and the log already
    // produced.
    broken.mend(world.lock());
    EXPECT_TRUE(fs::exists(world.staging));
    EXPECT_EQ(testkit::read_file(world.w.dir() / "install.json"), world.journal);
    EXPECT_EQ(world.count("reprise au démarrage non faite : " + text + "."), 1u) << world.w.update_log();
    EXPECT_EQ(world.count("confirmation du fonctionnement stable non faite : " + text + "."), 1u);
    EXPECT_EQ(world.count("un autre launcher"), 0u);
    EXPECT_EQ(answer["message"], broken.message);
    EXPECT_EQ(world.count("ÉCHEC (installateur non lancé) : " + text), 1u);
    EXPECT_EQ(testkit::read_file(world.w.app / "test-version"), "1.0.0\n");

    world.start();
    EXPECT_TRUE(world.recovered()) << world.w.update_log();
    expect_installed(world);
  }
}

}  // namespace
}  // namespace orvelle

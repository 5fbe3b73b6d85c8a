// The game's argument file: what Java reads back from it, which Java reads one, what stays on
// the command line, and the file's folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include "game/argument_file.hpp"
#include "kit/fake_mojang.hpp"
#include "kit/game_stand_in.hpp"
#include "kit/process.hpp"
#include "kit/temp_dir.hpp"

using namespace orvelle;
using namespace orvelle::testkit;
namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// Arguments as a version document, a player's name or a server list could make them.
Args odd_arguments() {
  // This argument has 4090 + 8 + 5001 = 9099 characters, so wherever it starts, at least two
  // 4096-byte borders of the file fall inside it.
  std::string across_pieces(4090, 'y');  // the reader takes the file 4 KiB at a time
  across_pieces += "\\\"\n\r\\ #'";
  // The last backslash would take the closing quote with it if it were written unescaped.
  across_pieces += std::string(5000, 'z') + "\\";
  // The order matters: a check below finds the long argument by its index, 25, and expects the
  // empty one right after it.
  return {"",
          "a b",
          "\"quoted\"",
          "'single'",
          "\"",
          "back\\slash",
          "ends with \\",
          "\\",
          "\\\\n",
          "# not a comment",
          "#",
          "tab\there",
          "form\ffeed",
          "vertical\vtab",
          "line\nfeed",
          "carriage\rreturn",
          "\r\n",
          "\n",
          "@at",
          "@@twice",
          "--disable-@files",
          "é ü 日本 \u00a0",
          "\xff\xfe not UTF-8 \xc3",
          "${auth_access_token}",
          "\x01\x1f\x7f",
          across_pieces,
          ""};
}

// The process id differs from run to run, so its line goes, newline included, before two outputs
// are compared.
std::string without_pid(std::string out) {
  auto start = out.find("stand-in: started pid=");
  if (start != std::string::npos) out.erase(start, out.find('\n', start) + 1 - start);
  return out;
}

// Each JDK of the machine: the one the tests run the game with, and any other installed.
std::vector<fs::path> installed_javas() {
  std::vector<fs::path> javas{FakeMojang::system_java()};
  std::error_code ec;
  for (const auto& home : fs::directory_iterator("/usr/lib/jvm", ec)) {
    // Links are resolved first, so a JDK under several names is added once; an entry without
    // bin/java sets ec and is skipped.
    auto java = fs::canonical(home.path() / "bin" / "java", ec);
    if (!ec && std::ranges::find(javas, java) == javas.end()) javas.push_back(java);
  }
  return javas;
}

}  // namespace

TEST(ArgumentFile, JavaReadsBackEveryArgumentAsTheCommandLineGaveIt) {
  TempDir dir;
  Args program{std::string(kStandInMainClass)};
  for (auto& argument : odd_arguments()) program.push_back(argument);
  write_file(dir.path() / "args", java_argument_file_text(program));
  // Both locales: the arguments as text, and bytes that are no UTF-8 as this Java reads them.
  for (const char* locale : {"C.UTF-8", "C"}) {
    for (const auto& java : installed_javas()) {
      std::map<std::string, std::string> env{{"LC_ALL", locale}, {"ORVELLE_STAND_IN_MODE", "exit:0"}};
      Args direct{"-Xmx64M", "-cp", game_stand_in_jar().string()};
      // Copied before the program part is added: the JVM options stay on the command line in both
      // runs, and only the main class and its arguments move to the file.
      Args through_file = direct;
      direct.insert(direct.end(), program.begin(), program.end());
      through_file.push_back("@" + (dir.path() / "args").string());
      auto today = run_program(java, direct, env, dir.path());
      auto now = run_program(java, through_file, env, dir.path());
      ASSERT_EQ(today.exit_status, 0) << java << today.err;
      ASSERT_EQ(now.exit_status, 0) << java << now.err;
      EXPECT_EQ(without_pid(now.out), without_pid(today.out)) << java << " " << locale;
      if (std::string_view(locale) == "C.UTF-8") {
        // Fixed texts are checked too, since two runs that lost the same argument would still
        // agree.
        EXPECT_NE(today.out.find("stand-in: arg=\nstand-in: arg=a b\nstand-in: arg=\"quoted\"\n"), std::string::npos);
        EXPECT_NE(today.out.find("stand-in: arg=line\nfeed\n"), std::string::npos);
        EXPECT_NE(today.out.find("stand-in: arg=" + odd_arguments()[25] + "\nstand-in: arg=\n"), std::string::npos);
      }
    }
  }
}

TEST(ArgumentFile, TheMajorVersionOfARuntime) {
  struct Row {
    const char* release;
    std::optional<int> major;
  } rows[] = {
      {"JAVA_VERSION=\"17.0.15\"\n", 17},
      {"IMPLEMENTOR=\"Debian\"\nJAVA_RUNTIME_VERSION=\"17.0.15+6\"\nJAVA_VERSION=\"17.0.15\"\n", 17},
      {"JAVA_VERSION=\"1.8.0_402\"\nOS_NAME=\"Linux\"", 8},
      {"JAVA_VERSION=\"1.7.0\"", 7},
      {"JAVA_VERSION=\"9\"", 9},
      {"JAVA_VERSION=\"21\"", 21},
      {"JAVA_VERSION=25", 25},
      {"JAVA_VERSION=\"\"", std::nullopt},
      {"JAVA_VERSION=\"1.\"", std::nullopt},
      {"JAVA_VERSION=\"x17\"", std::nullopt},
      {"JAVA_VERSION=\"99999999999999999999\"", 999999},
      {"java_version=\"8\"", std::nullopt},
      {" JAVA_VERSION=\"8\"", std::nullopt},
      {"", std::nullopt},
  };
  // 1.8.0_402 gives 8, the number after the leading 1., while 17.0.15 gives 17. Twenty nines give
  // 999999 rather than an overflow. The key must start its line, so a space before it leaves no
  // version.
  for (const auto& row : rows) EXPECT_EQ(java_release_major(row.release), row.major) << row.release;

  EXPECT_FALSE(reads_argument_files(8));
  EXPECT_TRUE(reads_argument_files(9));
  // An unknown version counts as one that reads argument files; only a version known to be too old
  // is kept from them.
  EXPECT_TRUE(reads_argument_files(std::nullopt));

  // Through the links of /usr/bin/java, as a player's own Java is often named.
  EXPECT_EQ(java_major_version(FakeMojang::system_java()), 17);
  TempDir dir;
  // This java is a bare shebang line that can't report a version, so the 8 must come from the
  // release file, reached by following the link.
  write_file(dir.path() / "home" / "bin" / "java", "#!/bin/sh\n");
  write_file(dir.path() / "home" / "release", "JAVA_VERSION=\"1.8.0_402\"\n");
  fs::create_directories(dir.path() / "bin");
  fs::create_symlink(dir.path() / "home" / "bin" / "java", dir.path() / "bin" / "java");
  EXPECT_EQ(java_major_version(dir.path() / "bin" / "java"), 8);
  EXPECT_EQ(java_major_version(dir.path() / "missing" / "java"), std::nullopt);
}

TEST(ArgumentFile, OnlyJvmOptionsBeforeTheFirstSecretStayOnTheCommandLine) {
  const Args secrets{"TOKEN", "CERT"};
  struct Row {
    const char* name;
    Args arguments;
    std::size_t main_class_at;
    // Index of the first argument that goes into the file; those before it stay on the command
    // line.
    std::size_t start;
  } rows[] = {
      {"token among the game arguments", {"-Xmx1G", "-cp", "a.jar", "Main", "--accessToken", "TOKEN"}, 3, 3},
      {"certificate property", {"-Xmx1G", "-Dorvelle.device.cert=xCERTx", "-Dk=f", "Main"}, 3, 1},
      {"token in a JVM template", {"-Dx=TOKEN", "-Xmx1G", "Main"}, 2, 0},
      {"no secret", {"-Xmx1G", "Main", "--demo"}, 1, 1},
      {"no JVM option", {"Main", "TOKEN"}, 0, 0},
      {"an option that would keep Java from reading the file", {"-Xmx1G", "--disable-@files", "Main"}, 2, 1},
      {"the main class past the end", {"-Xmx1G"}, 5, 1},
  };
  // A secret counts anywhere inside an argument: xCERTx at index 1 starts the file there, though
  // Main is at 3. A main class index of 5 with one argument gives 1, the argument count.
  for (const auto& row : rows)
    EXPECT_EQ(argument_file_start(row.arguments, row.main_class_at, secrets), row.start) << row.name;
  // Every text contains the empty string, so an empty secret taken at its word would start the
  // file at 0; it must be ignored.
  EXPECT_EQ(argument_file_start({"-Xmx1G", "Main"}, 1, {""}), 1u);
}

TEST(ArgumentFile, AFolderOnlyThePlayerEntersAndAFileOnlyThePlayerReads) {
  TempDir dir;
  auto folder = dir.path() / "data" / "launch";
  fs::path path;
  {
    // The file lives as long as this object; the path is copied out so that the check after the
    // block can see it gone.
    auto file = write_argument_file(folder, {"Main", "a b"});
    ASSERT_TRUE(file) << file.error().message;
    path = file->path();
    EXPECT_EQ(path.parent_path(), folder);
    EXPECT_EQ(file->argument(), "@" + path.string());
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(read_file(path), "\"Main\"\n\"a b\"\n");
  }
  EXPECT_FALSE(fs::exists(path));

  // A folder opened to others is closed again; files a killed launcher left are removed.
  fs::permissions(folder, fs::perms(0755));
  write_file(folder / "game-0123456789abcdef.args", "\"--accessToken\"\n\"old\"\n");
  auto next = write_argument_file(folder, {"Main"});
  ASSERT_TRUE(next);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(folder_names(folder), std::vector<std::string>{next->path().filename().string()});

  // A link in the folder's place, or a folder of another account's, is refused.
  auto elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_symlink(elsewhere, dir.path() / "linked");
  EXPECT_FALSE(write_argument_file(dir.path() / "linked", {"Main"}));
  EXPECT_TRUE(folder_names(elsewhere).empty());
  auto foreign = dir.path() / "foreign";
  fs::create_directories(foreign);
  // Giving a folder to another account needs root rights, so the test stops here when run without
  // them.
  ASSERT_EQ(::chown(foreign.c_str(), 4242, 4242), 0);
  auto refused = write_argument_file(foreign, {"Main"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Minecraft n'a pas pu démarrer.");
  EXPECT_TRUE(folder_names(foreign).empty());
}

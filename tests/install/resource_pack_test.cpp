#include "install/resource_pack.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "install/options_file.hpp"
#include "kit/fake_community_files.hpp"
#include "kit/file_faults.hpp"
#include "kit/options_reference.hpp"
#include "kit/stderr_capture.hpp"
#include "kit/temp_dir.hpp"

namespace orvelle {
namespace {

using namespace testkit;

// The rewrite gives `after`, a second rewrite leaves it as it is, and wherever the plain
// rule's own result holds the rewrite gives exactly that (quoted names kept whole).
void expect_rewrite(std::string_view before, std::string_view after) {
  std::string once = enable_resource_pack_in_options(before);
  EXPECT_EQ(once, after) << before;
  EXPECT_EQ(enable_resource_pack_in_options(once), once) << before;
  if (auto bound = bound_activation(before)) {
    EXPECT_EQ(once, *bound) << before;
  }
}

TEST(ResourcePack, OptionsText) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "resourcePacks:[\"file/orvelle.zip\"]\n"},
      {"a\nb", "a\nb\nresourcePacks:[\"file/orvelle.zip\"]\n"},
      {"resourcePacks:[\"vanilla\", \"fabric\"]\n", "resourcePacks:[\"vanilla\",\"fabric\",\"file/orvelle.zip\"]\n"},
      {"resourcePacks:[]", "resourcePacks:[\"file/orvelle.zip\"]\n"},
      {"resourcePacks:", "resourcePacks:[\"file/orvelle.zip\"]\n"},
      {"resourcePacks:[\"file/orvelle.zip\", \"vanilla\"]\n", "resourcePacks:[\"file/orvelle.zip\",\"vanilla\"]\n"},
      {"resourcePacks:[file/orvelle.zip]\n", "resourcePacks:[file/orvelle.zip,\"file/orvelle.zip\"]\n"},
      {"a\r\nresourcePacks:[]\r\nb\r\n", "a\nresourcePacks:[\"file/orvelle.zip\"]\nb\n"},
      {"resourcePacks:[]\nresourcePacks:[x]\n", "resourcePacks:[\"file/orvelle.zip\"]\nresourcePacks:[x]\n"},
      {"resourcePacks:[\u3000\"a\"\u00a0]", "resourcePacks:[\"a\",\"file/orvelle.zip\"]\n"},
  };
  for (auto [before, after] : cases) expect_rewrite(before, after);
}

TEST(ResourcePack, PackNamesKeepTheirBracketsCommasAndQuotes) {
  // Names of the player's files, quoted in the list as the game writes it: brackets are the
  // list's only at its two ends, so every name comes back as written, wherever it stands.
  const char* names[] = {
      "file/Faithful [1.21],fix.zip", "file/Pack,[32x].zip", "file/[x],[y].zip", "file/],[.zip", "file/[[,]]",
      "file/a]",  "file/[b", "file/Pack \\\"HD\\\".zip", "file/\"],[\"", "file/ [1] spaced .zip", "file/a\rb,c.zip",
  };
  for (std::string name : names) {
    std::string quoted = "\"" + name + "\"";
    for (std::string list : {"\"vanilla\"," + quoted + ",\"file/orvelle.zip\"", quoted + ",\"file/orvelle.zip\"",
                             "\"file/orvelle.zip\"," + quoted}) {
      std::string line = "resourcePacks:[" + list + "]\n";
      expect_rewrite(line, line);
    }
    expect_rewrite("resourcePacks:[" + quoted + "]", "resourcePacks:[" + quoted + ",\"file/orvelle.zip\"]\n");
  }
}

TEST(ResourcePack, WhiteSpaceBesideACommaInsideAQuotedNameStays) {
  // The game writes the list as JSON: a comma inside quotes is part of the player's file name,
  // and so is the white space beside it. Only the white space outside the quotes goes.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"resourcePacks:[\"vanilla\",\"file/Stay True, Fixed.zip\"]\n",
       "resourcePacks:[\"vanilla\",\"file/Stay True, Fixed.zip\",\"file/orvelle.zip\"]\n"},
      {"resourcePacks:[ \"file/a , b.zip\" , \"file/orvelle.zip\" ]",
       "resourcePacks:[\"file/a , b.zip\",\"file/orvelle.zip\"]\n"},
      {"resourcePacks:[\"file/a,,b.zip\",\"file/, c .zip\",\"file/d ,\"]",
       "resourcePacks:[\"file/a,,b.zip\",\"file/, c .zip\",\"file/d ,\",\"file/orvelle.zip\"]\n"},
      {"resourcePacks:[\"file/Pack \\\"HD, 2\\\".zip\"]",
       "resourcePacks:[\"file/Pack \\\"HD, 2\\\".zip\",\"file/orvelle.zip\"]\n"},
      {"resourcePacks:[\"file/a\\\\\", \"b\"]", "resourcePacks:[\"file/a\\\\\",\"b\",\"file/orvelle.zip\"]\n"},
      {"resourcePacks:[\"file/orvelle.zip\", \"file/x, y.zip\"]\r\n",
       "resourcePacks:[\"file/orvelle.zip\",\"file/x, y.zip\"]\n"},
      // No closing quote, or one followed by more than white space before the next comma: no
      // quoted name there, so the list is cut at every comma as before.
      {"resourcePacks:[\"a, b", "resourcePacks:[\"a,b,\"file/orvelle.zip\"]\n"},
      {"resourcePacks:[\"a, b\" x, c]", "resourcePacks:[\"a,b\" x,c,\"file/orvelle.zip\"]\n"},
      {"resourcePacks:[x, \"a\", y]", "resourcePacks:[x,\"a\",y,\"file/orvelle.zip\"]\n"},
  };
  for (auto [before, after] : cases) expect_rewrite(before, after);
}

TEST(ResourcePack, ALongDamagedListTakesOnePass) {
  // Each bracket taken off an end of the list used to read the whole list again.
  std::string line = "resourcePacks:";
  for (int i = 0; i < 200000; ++i) line += "[,";
  expect_rewrite(line, "resourcePacks:[\"file/orvelle.zip\"]\n");
  // With the item listed, every "]" ending the last entry goes, as a second rewrite would take it.
  std::string listed = "resourcePacks:[\"file/orvelle.zip\",a";
  for (int i = 0; i < 200000; ++i) listed += "] ";
  expect_rewrite(listed, "resourcePacks:[\"file/orvelle.zip\",a]\n");
}

TEST(ResourcePack, OneRewriteOfOptionsTextIsFinal) {
  // Found by fuzzing: runs of CRs at line ends lost one CR per pass, so every launch rewrote
  // the player's options.txt again. Every trailing CR goes at once, on the last line too.
  // Likewise a bracket left at an end of the list (behind spaces, a stray comma or an entry
  // left empty) is taken at once, with the spaces behind it, never inside the list.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\r\r", "\nresourcePacks:[\"file/orvelle.zip\"]\n"},
      {"\r", "\nresourcePacks:[\"file/orvelle.zip\"]\n"},
      {"a\r\r\r\nb\r\r", "a\nb\nresourcePacks:[\"file/orvelle.zip\"]\n"},
      {"resourcePacks:[x]\r\r\n", "resourcePacks:[x,\"file/orvelle.zip\"]\n"},
      {"a\rb\r\n\r\r\n", "a\rb\n\nresourcePacks:[\"file/orvelle.zip\"]\n"},
      {"a\r \r\n", "a\r \nresourcePacks:[\"file/orvelle.zip\"]\n"},
      {"resourcePacks:\t[[[[", "resourcePacks:[\"file/orvelle.zip\"]\n"},
      {"resourcePacks:\r[\r", "resourcePacks:[\"file/orvelle.zip\"]\n"},
      {"resourcePacks:,[ [", "resourcePacks:[\"file/orvelle.zip\"]\n"},
      {"resourcePacks:\t[;", "resourcePacks:[;,\"file/orvelle.zip\"]\n"},
      {"resourcePacks: [a ] , [ [b]]", "resourcePacks:[a ],[ [b,\"file/orvelle.zip\"]\n"},
      {"resourcePacks: [\"a\"]", "resourcePacks:[\"a\",\"file/orvelle.zip\"]\n"},
      {"resourcePacks:[ , [\"a\",\"b]\"]", "resourcePacks:[\"a\",\"b]\",\"file/orvelle.zip\"]\n"},
      {"resourcePacks:[\"file/orvelle.zip\",\"a\"] ", "resourcePacks:[\"file/orvelle.zip\",\"a\"]\n"},
      {"resourcePacks:[\"file/orvelle.zip\",\"a\",] ]", "resourcePacks:[\"file/orvelle.zip\",\"a\"]\n"},
      {"resourcePacks:[\"file/orvelle.zip\"\r,\"a\"]\r] \r", "resourcePacks:[\"file/orvelle.zip\",\"a\"]\n"},
      // The item itself behind a bracket at the front is the item: it is not added again.
      {"resourcePacks: [\"file/orvelle.zip\"]", "resourcePacks:[\"file/orvelle.zip\"]\n"},
      // White space after the closing bracket leaves it the list's end.
      {"resourcePacks:[\"a\"] ", "resourcePacks:[\"a\",\"file/orvelle.zip\"]\n"},
      {"resourcePacks:[\"a\"]\r\r\n", "resourcePacks:[\"a\",\"file/orvelle.zip\"]\n"},
  };
  for (auto [before, after] : cases) expect_rewrite(before, after);
}

class ResourcePackStep : public ::testing::Test {
 protected:
  ResourcePackStep() : files_(world_) { world_.export_environment(); }
  void step() { resource_pack_step(dir_.path(), world_.base_url(), "jeton"); }
  std::filesystem::path options() const { return dir_.path() / "instance/options.txt"; }

  FakeWorld world_;
  FakeCommunityFiles files_;
  TempDir dir_;
};

TEST_F(ResourcePackStep, DownloadsOnceThenKeepsTheCurrentCopy) {
  step();
  EXPECT_EQ(read_file(resource_pack_path(dir_.path())), files_.resource_pack());
  EXPECT_EQ(read_file(resource_pack_marker_path(dir_.path())), files_.resource_pack_hash());
  EXPECT_EQ(read_file(options()), "resourcePacks:[\"file/orvelle.zip\"]\n");
  EXPECT_EQ(world_.last_request_to("/resourcepack")->header("Authorization"), "Bearer jeton");
  step();
  EXPECT_EQ(world_.requests_to("/packs/resourcepacks/orvelle.zip").size(), 1u);
  // A marker with a line feed is not the published hash.
  write_file(resource_pack_marker_path(dir_.path()), files_.resource_pack_hash() + "\n");
  step();
  EXPECT_EQ(world_.requests_to("/packs/resourcepacks/orvelle.zip").size(), 2u);
  EXPECT_EQ(read_file(resource_pack_marker_path(dir_.path())), files_.resource_pack_hash());
}

TEST_F(ResourcePackStep, NoPackOrNoAddressTouchesNothing) {
  write_file(resource_pack_path(dir_.path()), "ancienne copie");
  world_.script("GET", "/resourcepack", Scripted{.status = 404});
  StderrCapture err;
  step();
  files_.set_resource_pack(std::nullopt);
  step();
  EXPECT_EQ(err.text(), "");
  EXPECT_FALSE(std::filesystem::exists(options()));
}

TEST_F(ResourcePackStep, ServerDownKeepsTheCopyAndStillActivates) {
  write_file(resource_pack_path(dir_.path()), "ancienne copie");
  write_file(options(), "lang:fr_fr\n");
  world_.script("GET", "/packs/*", Scripted{.cut_connection = true});
  StderrCapture err;
  step();
  EXPECT_TRUE(err.text().starts_with("[resourcepack] pack non synchronisé ("));
  EXPECT_EQ(read_file(options()), "lang:fr_fr\nresourcePacks:[\"file/orvelle.zip\"]\n");
  EXPECT_EQ(read_file(resource_pack_path(dir_.path())), "ancienne copie");
}

TEST_F(ResourcePackStep, APackOverTheBufferedLimitIsInstalled) {
  std::string pack((std::size_t{64} << 20) + 4096, 'p');
  files_.set_resource_pack(pack);
  StderrCapture err;
  step();
  EXPECT_EQ(err.text(), "");
  EXPECT_TRUE(read_file(resource_pack_path(dir_.path())) == pack);
  EXPECT_EQ(read_file(resource_pack_marker_path(dir_.path())), files_.resource_pack_hash());
  step();
  EXPECT_EQ(world_.requests_to("/packs/resourcepacks/orvelle.zip").size(), 1u);
  for (const auto& entry : std::filesystem::directory_iterator(resource_pack_path(dir_.path()).parent_path()))
    EXPECT_TRUE(entry.path().filename() == "orvelle.zip" || entry.path().filename() == ".orvelle.sha1") << entry.path();
}

TEST_F(ResourcePackStep, OptionsAreReplacedWholeNeverRewrittenInPlace) {
  write_file(options(), "lang:fr_fr\n");
  // A reader holding the old file keeps it whole: the new text is written beside and renamed.
  std::filesystem::create_hard_link(options(), dir_.path() / "options.before");
  step();
  EXPECT_EQ(read_file(options()), "lang:fr_fr\nresourcePacks:[\"file/orvelle.zip\"]\n");
  EXPECT_EQ(read_file(dir_.path() / "options.before"), "lang:fr_fr\n");
  // No temporary of any name is left behind.
  EXPECT_EQ(folder_names(dir_.path() / "instance"), (std::vector<std::string>{"options.txt", "resourcepacks"}));
  EXPECT_EQ(folder_names(dir_.path() / "instance/resourcepacks"), (std::vector<std::string>{".orvelle.sha1", "orvelle.zip"}));
}

TEST_F(ResourcePackStep, TheArchiveNeverUsesANameARealFileCanHold) {
  // The player's own file (or link) under the name a fixed temporary would have had.
  write_file(dir_.path() / "instance/resourcepacks/orvelle.zip.tmp", "à moi");
  std::filesystem::create_symlink(dir_.path() / "ailleurs", dir_.path() / "instance/resourcepacks/orvelle.zip.part");
  StderrCapture err;
  step();
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(read_file(resource_pack_path(dir_.path())), files_.resource_pack());
  EXPECT_EQ(read_file(dir_.path() / "instance/resourcepacks/orvelle.zip.tmp"), "à moi");
  EXPECT_EQ(folder_names(dir_.path() / "instance/resourcepacks"),
            (std::vector<std::string>{".orvelle.sha1", "orvelle.zip", "orvelle.zip.part", "orvelle.zip.tmp"}));
}

// The pack and its marker are the launcher's own files: a link planted at either name is
// replaced by the file, and what it pointed to, outside the game folder, stays as it was.
TEST_F(ResourcePackStep, LinksPlantedAtThePacksNamesAreReplacedNeverWrittenThrough) {
  TempDir outside;
  write_file(outside.path() / "marker-target", "ne pas toucher");
  write_file(outside.path() / "pack-target", "ne pas toucher non plus");
  std::filesystem::create_directories(dir_.path() / "instance/resourcepacks");
  std::filesystem::create_symlink(outside.path() / "marker-target", resource_pack_marker_path(dir_.path()));
  std::filesystem::create_symlink(outside.path() / "pack-target", resource_pack_path(dir_.path()));
  StderrCapture err;
  step();
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(read_file(outside.path() / "marker-target"), "ne pas toucher");
  EXPECT_EQ(read_file(outside.path() / "pack-target"), "ne pas toucher non plus");
  EXPECT_FALSE(std::filesystem::is_symlink(resource_pack_marker_path(dir_.path())));
  EXPECT_FALSE(std::filesystem::is_symlink(resource_pack_path(dir_.path())));
  EXPECT_EQ(read_file(resource_pack_marker_path(dir_.path())), files_.resource_pack_hash());
  EXPECT_EQ(read_file(resource_pack_path(dir_.path())), files_.resource_pack());
}

TEST_F(ResourcePackStep, ALinkedOptionsFileStaysALinkAndKeepsItsMode) {
  // Key bindings shared between instances through a chain of two links.
  auto shared = dir_.path() / "partagé/options.txt";
  write_file(shared, "key_key.jump:key.keyboard.space\n");
  std::filesystem::permissions(shared, std::filesystem::perms(0600));
  std::filesystem::create_directories(dir_.path() / "instance");
  std::filesystem::create_symlink("partagé/options.txt", dir_.path() / "lien.txt");
  std::filesystem::create_symlink("../lien.txt", options());
  StderrCapture err;
  step();
  EXPECT_EQ(err.text(), "");
  EXPECT_TRUE(std::filesystem::is_symlink(options()));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.path() / "lien.txt"));
  EXPECT_EQ(read_file(shared), "key_key.jump:key.keyboard.space\nresourcePacks:[\"file/orvelle.zip\"]\n");
  EXPECT_EQ(std::filesystem::status(shared).permissions(), std::filesystem::perms(0600));
  EXPECT_EQ(folder_names(shared.parent_path()), std::vector<std::string>{"options.txt"});
  EXPECT_EQ(folder_names(dir_.path() / "instance"), (std::vector<std::string>{"options.txt", "resourcepacks"}));
}

TEST_F(ResourcePackStep, AReadOnlyOptionsFileIsLeftAsItIsAndTheActivationFails) {
  // A player stops the game rewriting its options by making the file read-only. Any write bit
  // left to others does not change what the owner said.
  for (auto mode : {0444, 0464}) {
    write_file(options(), "lang:fr_fr\n");
    std::filesystem::permissions(options(), std::filesystem::perms(mode));
    StderrCapture err;
    step();
    EXPECT_TRUE(err.text().starts_with("[resourcepack] activation dans options.txt échouée : ")) << err.text();
    EXPECT_EQ(read_file(options()), "lang:fr_fr\n");
    EXPECT_EQ(std::filesystem::status(options()).permissions(), std::filesystem::perms(mode));
    EXPECT_EQ(folder_names(dir_.path() / "instance"), (std::vector<std::string>{"options.txt", "resourcepacks"}));
    std::filesystem::remove(options());
  }
  // A file its owner may write is written, whatever the others may do.
  write_file(options(), "lang:fr_fr\n");
  std::filesystem::permissions(options(), std::filesystem::perms(0620));
  step();
  EXPECT_EQ(read_file(options()), "lang:fr_fr\nresourcePacks:[\"file/orvelle.zip\"]\n");
  EXPECT_EQ(std::filesystem::status(options()).permissions(), std::filesystem::perms(0620));
}

TEST_F(ResourcePackStep, AnOptionsFileThatIsNoRegularFileOrTooLargeFailsTheActivationWithoutWaiting) {
  // A FIFO would hold the install until something wrote into it; a link to a device reads on.
  const std::string at_bound(kMaxOptionsFileBytes, 'x');
  struct Row {
    const char* name;
    std::function<void()> make;
    bool activated;
  } rows[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(options().c_str(), 0644), 0); }, false},
      {"a link to a device", [&] { std::filesystem::create_symlink("/dev/zero", options()); }, false},
      {"larger than the bound", [&] { write_file(options(), at_bound + "x"); }, false},
      {"as large as the bound", [&] { write_file(options(), at_bound); }, true},
  };
  std::filesystem::create_directories(options().parent_path());
  for (const auto& row : rows) {
    row.make();
    auto before = std::filesystem::symlink_status(options()).type();
    bool regular = before == std::filesystem::file_type::regular;
    std::string kept = regular ? read_file(options()) : "";
    StderrCapture err;
    EXPECT_FALSE(waited_on_fifo(options(), [&] { step(); })) << row.name;
    if (row.activated) {
      EXPECT_EQ(err.text(), "") << row.name;
      EXPECT_TRUE(read_file(options()) == at_bound + "\nresourcePacks:[\"file/orvelle.zip\"]\n") << row.name;
    } else {
      EXPECT_EQ(err.text(), "[resourcepack] activation dans options.txt échouée : options.txt illisible\n") << row.name;
      EXPECT_EQ(std::filesystem::symlink_status(options()).type(), before) << row.name;
      if (regular) {
        EXPECT_TRUE(read_file(options()) == kept) << row.name;
      }
    }
    std::filesystem::remove(options());
  }
}

TEST_F(ResourcePackStep, TemporariesOfKilledWritersAreRemovedByTheNextWrite) {
  // Only this file's temporaries, only those that a writer left when it died; a name alone,
  // even the exact one a temporary could have, is no proof.
  write_file(options(), "lang:fr_fr\n");
  const std::vector<std::filesystem::path> removed{killed_writer_temporary(options(), "clé"),
                                                   killed_writer_temporary(options(), "clé")};
  const std::string gone = std::to_string(gone_pid());
  const std::string alive = std::to_string(::getpid());
  const std::vector<std::string> kept{"options.txt.tmp-" + gone + "-0",   "options.txt.tmp-" + alive + "-3",
                                      "options.txt.tmp-" + gone,          "options.txt.tmp-" + gone + "-",
                                      "options.txt.tmp-" + gone + "-1x",  "options.txt.tmp-" + gone + "-1.txt",
                                      "options.txt.tmp--" + gone + "-1",  "options.txt.tmp-+" + gone + "-1",
                                      "options.txt.tmp",                  "my-options.txt.tmp-" + gone + "-0"};
  for (const auto& name : kept) write_file(dir_.path() / "instance" / name, "du joueur");
  auto other_file = killed_writer_temporary(dir_.path() / "instance/servers.dat", "autre");
  step();
  EXPECT_EQ(read_file(options()), "lang:fr_fr\nresourcePacks:[\"file/orvelle.zip\"]\n");
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {"options.txt", "resourcepacks", other_file.filename().string()});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder_names(dir_.path() / "instance"), expected);
  for (const auto& name : kept) EXPECT_EQ(read_file(dir_.path() / "instance" / name), "du joueur") << name;
}

}  // namespace
}  // namespace orvelle

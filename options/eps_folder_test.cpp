// The EPS output folder's rules: the name field's filter and trimming, and what OK does to EpsFolder.

#include "options/eps_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/scripted_modal.h"
#include "testing/test_kit.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;

// Covers the functions that need neither state nor a disk: the key filter, the trimming and the
// message text.
TEST(EpsFolderName, KeyFilterAndClosingTrim) {
  for (char32_t c : {U'*', U'?', U'"', U'<', U'>', U'|'}) EXPECT_FALSE(EpsFolderKeyPasses(c)) << char(c);
  for (char32_t c : {U'/', U'\\', U':', U'a', U' ', U'.', U'~', U'\u00e9'}) EXPECT_TRUE(EpsFolderKeyPasses(c));

  // The pairs mix slashes and blanks at the end, since both are stripped in one loop; "///" shows
  // that it stops at the root, and "a\\" that a backslash is no separator.
  const std::pair<const char*, const char*> trims[] = {
      {"/out/", "/out"},     {"  /out  ", "/out"}, {"/out/ / ", "/out"}, {"/", "/"},     {"///", "/"},
      {" / ", "/"},          {"", ""},             {"   ", ""},         {"\t/a\n", "/a"}, {"a\\", "a\\"},
      {"/a b/", "/a b"}};
  for (const auto& [in, out] : trims) EXPECT_EQ(TrimEpsFolderName(in), out) << '"' << in << '"';
  // The name as given (letter case kept), the system's reason, and the missing parent when there is one.
  EXPECT_EQ(CannotCreateFolderMessage("/tmp/Missing/out", ENOENT, "/tmp/Missing"),
            "Directory '/tmp/Missing/out' cannot be created: No such file or directory.\n"
            "The folder '/tmp/Missing' does not exist.");
  // Without a missing parent the text ends after the system's reason, with no second line.
  EXPECT_EQ(CannotCreateFolderMessage("/tmp/File", EEXIST),
            "Directory '/tmp/File' cannot be created: File exists.");
}

// Each test starts with two real folders, "job" and "old", and with EpsFolder set to "old", so a
// change of either state field shows.
class EpsFolderChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    job = root / "job";
    fs::create_directory(job);
    state.eps_folder = (root / "old").string();
    fs::create_directory(state.eps_folder);
    state.eps_folder_set = true;
  }
  // The temporary root plays the folder shown in the dialog's list, so relative names land inside
  // it.
  EpsFolderOutcome Ok(const std::string& name) { return ApplyEpsFolderName(state, name, root, job, modal); }

  // Must stay above root, which is initialised from it: members are built in order of declaration.
  testing::TempFolder tmp{"eps-folder"};
  fs::path root = tmp.root, job;
  ProgramState state;
  ScriptedModal modal;
};

TEST_F(EpsFolderChoice, OpeningFolderFallsBackToJobFolder) {
  EXPECT_EQ(EpsDialogFolder(state, job), root / "old");
  EXPECT_EQ(state.eps_folder, (root / "old").string());
  // With "old" gone the stored path no longer names a folder, which forces the fallback.
  fs::remove(root / "old");
  EXPECT_EQ(EpsDialogFolder(state, job), job);
  EXPECT_EQ(state.eps_folder, job.string());  // stays so, whatever the dialog's end
  // The fallback replaces the path only; the flag keeps its value from SetUp.
  EXPECT_TRUE(state.eps_folder_set);
}

TEST_F(EpsFolderChoice, ExistingFolderEmptyNameAndRelativeName) {
  // Cleared first, so that the check below proves OK sets it.
  state.eps_folder_set = false;
  EXPECT_EQ(Ok(job.string()), (EpsFolderOutcome{true, false}));
  EXPECT_EQ(state.eps_folder, job.string());
  EXPECT_TRUE(state.eps_folder_set);
  EXPECT_TRUE(modal.confirmations.empty());

  // The root is an existing folder and is stored with its slash.
  EXPECT_EQ(Ok("/"), (EpsFolderOutcome{true, false}));
  EXPECT_EQ(state.eps_folder, "/");

  EXPECT_EQ(Ok(""), (EpsFolderOutcome{true, true}));  // back to JobFolder
  EXPECT_EQ(state.eps_folder, job.string());
  EXPECT_FALSE(state.eps_folder_set);

  // A relative name lies in the folder the dialog shows; EpsFolder gets its full path.
  EXPECT_EQ(Ok("old"), (EpsFolderOutcome{true, false}));
  EXPECT_EQ(state.eps_folder, (root / "old").string());
  EXPECT_TRUE(modal.messages.empty());
}

// Runs each row through the question and, on Yes, a real mkdir, then checks the outcome, the
// state, the disk and the message together.
TEST_F(EpsFolderChoice, CreatingTheLastLevelOnly) {
  struct Case {
    const char* name;
    std::string folder;
    bool yes;
    bool made;
    std::string message = "";  // the message when it cannot be made
  };
  // A plain file is not a folder, so its name still leads to the question, and mkdir then fails
  // with EEXIST.
  std::ofstream(root / "file") << "x";
  const Case cases[] = {
      {"No: nothing made, nothing changed", (root / "new").string(), false, false},
      {"Yes: the folder is made", (root / "new").string(), true, true},
      {"Yes, parent missing", (root / "missing" / "out").string(), true, false,
       CannotCreateFolderMessage((root / "missing" / "out").string(), ENOENT, (root / "missing").string())},
      {"Yes, a file of that name", (root / "file").string(), true, false,
       CannotCreateFolderMessage((root / "file").string(), EEXIST)},
      {"Yes, relative", "rel", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept to prove that a failed row changes nothing and to undo a successful one.
    const ProgramState before = state;
    // A fresh modal drops the questions and messages recorded for the previous row.
    modal = ScriptedModal{};
    modal.confirm_answers = {c.yes};
    const EpsFolderOutcome outcome = Ok(c.folder);
    EXPECT_EQ(modal.confirmations, std::vector<std::string>{"The folder does not exist. Create?"});
    // The expected path is worked out separately from the code under test: "rel" becomes root /
    // "rel".
    const fs::path full = fs::path(c.folder).is_absolute() ? fs::path(c.folder) : root / c.folder;
    if (c.made) {
      EXPECT_EQ(outcome, (EpsFolderOutcome{true, true}));
      EXPECT_TRUE(fs::is_directory(full));
      EXPECT_EQ(state.eps_folder, full.string());
      EXPECT_TRUE(state.eps_folder_set);
      EXPECT_TRUE(modal.messages.empty());
      // Folder and state are both put back, so the next row again starts from "old".
      fs::remove(full);
      state = before;
      continue;
    }
    EXPECT_EQ(outcome, EpsFolderOutcome{});
    EXPECT_EQ(state.eps_folder, before.eps_folder);
    EXPECT_EQ(state.eps_folder_set, before.eps_folder_set);
    // Creating "missing/out" must not make "missing" on the way.
    EXPECT_FALSE(fs::exists(root / "missing"));
    // A No ends without a message; only a failed creation reports one.
    if (c.yes)
      EXPECT_EQ(modal.Texts(), std::vector<std::string>{c.message});
    else
      EXPECT_TRUE(modal.messages.empty());
  }
  // The failed attempt on this name must leave the file in place.
  EXPECT_TRUE(fs::is_regular_file(root / "file"));
}

}  // namespace
}  // namespace tarmek

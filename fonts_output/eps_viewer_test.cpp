// The viewer's location rules and the EPS menu's "Preview", with the real launcher and a stand-in gv.

#include "fonts_output/eps_viewer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/test_kit.h"
#include "testing/viewer_test_support.h"
#include "platform/scripted_modal.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;
using testing::WriteText;

TEST(GhostView, ViewerNamesAreComparedInLowerCase) {
  const struct {
    const char* path;
    bool accepted;
  } cases[] = {
      {"/opt/gs/gsview32.exe", true},  {"/mnt/d/GS/GSVIEW32.EXE", true}, {"gsview32.exe", true},
      {"/usr/bin/gv", true},           {"/usr/bin/GV", true},            {"/usr/bin/evince", true},
      {"/usr/bin/okular", true},       {"/usr/bin/zathura", true},       {"/usr/bin/xdg-open", true},
      {"/opt/gs/gsview64.exe", false},
      {"/usr/bin/gv.sh", false},       {"/usr/bin/ggv", false},          {"/opt/gv/viewer", false},
      {"", false},                     {"/usr/bin/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsViewerName(c.path), c.accepted) << c.path;
  EXPECT_EQ(ViewerMask(), "gsview32.exe;gv;evince;okular;zathura;xdg-open");
}

class GhostViewFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    bin = tmp.MakeFolder("view ers");
    for (const char* name : {"GSVIEW32.EXE", "gsview64.exe", "gv", "xdg-open", "my-viewer"}) WriteText(bin / name, "");
    fs::permissions(bin / "my-viewer", fs::perms::owner_all);  // a program of the user's choice
    fs::create_directory(bin / "evince");  // a folder, not a file
  }
  testing::PrivateTemp tmp;
  fs::path bin;
  ScriptedModal modal;
};

// Accepted: an existing file with a viewer's name, or any existing program that can be run.
TEST_F(GhostViewFiles, AcceptedAViewersNameOrAProgramThatCanRun) {
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {(bin / "GSVIEW32.EXE").string(), true},  {(bin / "gv").string(), true},
      {(bin / "gsview64.exe").string(), false}, {(bin / "xdg-open").string(), true},
      {(bin / "my-viewer").string(), true},     {(bin / "okular").string(), false},
      {(bin / "evince").string(), false},       {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ProgramState state;
    state.ghost_view_path = "/usr/bin/gv";
    modal.messages.clear();
    EXPECT_EQ(AcceptGhostViewPath(state, c.text, modal), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(state.ghost_view_path, c.text);
      EXPECT_TRUE(modal.messages.empty());
    } else {
      EXPECT_EQ(state.ghost_view_path, "");  // the next preview asks again
      EXPECT_EQ(modal.messages, (std::vector<ScriptedModal::Shown>{{MessageKind::Plain, kMsgCannotLocateGsview}}));
    }
  }
}

// A relative path is found against the current folder and kept as the full path there, so that a
// preview from another current folder still finds it.
TEST_F(GhostViewFiles, ARelativePathIsKeptInFull) {
  fs::current_path(tmp.root);
  ProgramState state;
  ASSERT_TRUE(AcceptGhostViewPath(state, "view ers/gv", modal));
  EXPECT_EQ(state.ghost_view_path, (bin / "gv").string());
}

TEST_F(GhostViewFiles, APreviewAsksOnlyWhenThePathCannotServe) {
  EXPECT_TRUE(GhostViewNeedsAsking(""));
  EXPECT_FALSE(GhostViewNeedsAsking((tmp.root / "deleted" / "gsview32.exe").string()));  // a viewer's name
  EXPECT_FALSE(GhostViewNeedsAsking((tmp.root / "deleted" / "gv").string()));
  EXPECT_TRUE(GhostViewNeedsAsking((tmp.root / "deleted" / "viewer").string()));
  EXPECT_FALSE(GhostViewNeedsAsking((bin / "xdg-open").string()));  // any existing file
}

TEST_F(GhostViewFiles, TheQuestionStartsOnTheGivenViewerElseGvOnPathElseTheProgramFolder) {
  const fs::path path_bin = tmp.MakeFolder("path bin");
  WriteText(path_bin / "gv", "");
  fs::permissions(path_bin / "gv", fs::perms(0755));
  ProgramState state;
  state.program_folder = (tmp.root / "program").string() + "/";
  {
    testing::ScopedEnv path("PATH", (tmp.root / "empty").c_str());
    EXPECT_EQ(GhostViewPromptStart(state).folder, tmp.root / "program" / "");
    EXPECT_EQ(GhostViewPromptStart(state).edit_text, "");
  }
  testing::ScopedEnv path("PATH", ((tmp.root / "empty").string() + ":" + path_bin.string()).c_str());
  GhostViewPrompt start = GhostViewPromptStart(state);
  EXPECT_EQ(start.folder, path_bin);
  EXPECT_EQ(start.edit_text, (path_bin / "gv").string());

  state.ghost_view_path = (bin / "GSVIEW32.EXE").string();  // given and there: it wins over PATH
  start = GhostViewPromptStart(state);
  EXPECT_EQ(start.folder, bin);
  EXPECT_EQ(start.edit_text, state.ghost_view_path);

  state.ghost_view_path = (tmp.root / "deleted" / "gv").string();  // given but gone: not PATH's
  start = GhostViewPromptStart(state);
  EXPECT_EQ(start.folder, tmp.root / "program" / "");
  EXPECT_EQ(start.edit_text, "");
}

TEST(GhostViewPreview, AsksWhenNeededAndOpensTheFileByItsFullPath) {
  testing::PrivateTemp tmp;
  const fs::path scores = tmp.MakeFolder("my scores");
  WriteText(scores / "sonata.eps", "%!PS\n");
  PosixViewerLauncher launcher;
  ProgramState state;
  int asked = 0;

  // Cancelled question: nothing is started.
  EXPECT_FALSE(PreviewEpsFile(state, scores / "sonata.eps", [&] { return ++asked, false; }, launcher));
  EXPECT_EQ(asked, 1);

  // The question gives the viewer; a relative file name is opened by its full path.
  const testing::StandInViewer viewer = testing::WriteStandInViewer(tmp.root / "bin");
  fs::current_path(scores);
  EXPECT_TRUE(PreviewEpsFile(state, "sonata.eps",
                             [&] {
                               ++asked;
                               state.ghost_view_path = viewer.program.string();
                               return true;
                             },
                             launcher));
  EXPECT_EQ(asked, 2);
  const auto args = viewer.WaitForArgs();
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, (std::vector<std::string>{viewer.program.string(), (scores / "sonata.eps").string()}));

  // A gsview32.exe that has since been deleted: tried without asking, nothing happens.
  state.ghost_view_path = (tmp.root / "gone" / "gsview32.exe").string();
  EXPECT_FALSE(PreviewEpsFile(state, scores / "sonata.eps", [&] { return ++asked, true; }, launcher));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(testing::Children(), 0);
}

}  // namespace
}  // namespace tarmek

// tarmek32-cli thumbnail, the built program over the page fixtures with the real Ghostscript: the PNG's
// size, an OUT that stands in the way replaced whole, and nothing left behind when no page is drawn.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "cli/cli_test_support.h"
#include "testing/test_kit.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;
const fs::path kPages = fs::path(TARMEK_TESTDATA_DIR) / "page";

bool HaveGhostscript() { return testing::RunProgram({"sh", "-c", "command -v gs"}) == 0; }

// The width and height of a PNG, from its IHDR chunk; 0 x 0 for anything else.
std::pair<uint32_t, uint32_t> PngSize(const std::string& png) {
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) return {0, 0};
  auto be32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

TEST(CliThumbnail, DrawsThePageAtTheSizeAndReplacesWhatStandsThere) {
  if (!HaveGhostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  testing::TempFolder tmp("tarmek-thumb");
  const fs::path out = tmp.MakeFolder("thumbs") / "page.png";
  testing::WriteText(out, "an older thumbnail");
  auto o = testing::RunCli({"thumbnail", "-s", "128", (kPages / "INSIDE.EPS").string(), out.string()}, tmp.root);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out + o.err, "");
  const auto [width, height] = PngSize(testing::ReadText(out));
  EXPECT_EQ(std::max(width, height), 128u) << width << " x " << height;
  EXPECT_GT(std::min(width, height), 0u);
  EXPECT_EQ(testing::FolderNames(out.parent_path()), std::vector<std::string>{"page.png"});

  // No box to draw by, or no EPS at all: exit 1 and OUT as it was.
  for (const char* page : {"NOBOX.EPS", "BROKEN.EPS"}) {
    const fs::path none = tmp.root / "thumbs" / (std::string(page) + ".png");
    o = testing::RunCli({"thumbnail", "--size=64", (kPages / page).string(), none.string()}, tmp.root);
    EXPECT_EQ(o.status, 1) << page << o.err;
    EXPECT_NE(o.err.find((kPages / page).string()), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(none)) << page;
  }
  EXPECT_EQ(testing::FolderNames(out.parent_path()), std::vector<std::string>{"page.png"});
}

}  // namespace
}  // namespace tarmek

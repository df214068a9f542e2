/*
 * Checks which names count as plain DOS names, which staged names a run's files receive, and which
 * of those end up in the alias map.
 */
#include "conversion/dos_names.h"

#include <gtest/gtest.h>

namespace tarmek {
namespace {

TEST(IsDosName, EightThreeInAscii) {
  for (const char* name : {"SONATA.MUS", "A.PAG", "sonata.mus", "TEST0001", "MENUET~1.PAG", "A-B_C(1).$$$", "12345678.123"})
    EXPECT_TRUE(IsDosName(name)) << name;
  // "SONATA." fails because a point needs an extension after it; "A.B.C" is split at its first
  // point, and the second is no permitted character.
  for (const char* name : {"", ".PAG", "SONATA.", "SONATINA1.MUS", "A.PAGE", "A.B.C", "MY SONG.MUS", "ÉTUDE.PAG",
                           "Menuet à trois.pag", "A+B.MUS", "A[1].MUS"})
    EXPECT_FALSE(IsDosName(name)) << name;
}

// Plain names are taken in a first pass, so "MENUET~1.PAG" keeps its name even as the last of its
// list, and the aliases before it start at ~2.
TEST(DosStagedNames, PlainNamesStandOthersGetADosNameOfTheirOwn) {
  const struct {
    const char* what;
    std::vector<std::string> names, staged;
  } cases[] = {
      {"the window issue's names",
       {"Menuet à trois.pag", "ÉTUDE.PAG", "Sonate für Klavier.mus", "SONATE.MUS"},
       {"MENUET~1.PAG", "ETUDE~1.PAG", "SONATE~1.MUS", "SONATE.MUS"}},
      {"the same first letters", {"Menuet à trois.pag", "Menuet à deux.pag", "MENUET~1.PAG"},
       {"MENUET~2.PAG", "MENUET~3.PAG", "MENUET~1.PAG"}},
      {"a plain name twice in two letter cases", {"a.mus", "A.MUS"}, {"a.mus", "A~1.MUS"}},
      {"nothing left of the name", {"Ωδή.pag", "....mus", "x"}, {"SCORE~1.PAG", "SCORE~1.MUS", "x"}},
      {"a long extension", {"Sonata.musx"}, {"SONATA~1.MUS"}},
  };
  for (const auto& c : cases) EXPECT_EQ(DosStagedNames(c.names), c.staged) << c.what;

  // Numbers of two digits take a letter of the name.
  std::vector<std::string> many;
  // All twelve names share their first letters, so the number alone tells them apart. The tenth
  // gets "~10", which leaves 8 - 3 = 5 letters of the base: "BAGAT~10.MUS".
  for (int i = 0; i < 12; ++i) many.push_back("Bagatelle no " + std::to_string(i) + ".mus");
  const std::vector<std::string> staged = DosStagedNames(many);
  EXPECT_EQ(staged[8], "BAGATE~9.MUS");
  EXPECT_EQ(staged[9], "BAGAT~10.MUS");
  EXPECT_EQ(staged[11], "BAGAT~12.MUS");
  for (const std::string& s : staged) EXPECT_TRUE(IsDosName(s)) << s;
}

TEST(StagedAliases, OnlyTheFilesStagedUnderAnotherName) {
  const std::vector<std::string> names{"Menuet à trois.pag", "SONATE.MUS", "a.mus"};
  // The lower-case extension in "A~1.mus" shows that the map's key is put in capitals, whatever
  // the case of the staged name.
  const std::vector<std::string> staged{"MENUET~1.PAG", "SONATE.MUS", "A~1.mus"};
  EXPECT_EQ(StagedAliases(names, staged),
            (std::map<std::string, std::string>{{"MENUET~1.PAG", "Menuet à trois.pag"}, {"A~1.MUS", "a.mus"}}));
}

}  // namespace
}  // namespace tarmek

#pragma once
// Names for a DOS SCORLAS. A DOS program knows only 8.3 names in ASCII (at most eight characters, a
// point, at most three); a SCORE file named otherwise ("Menuet à trois.pag") is staged for it under a DOS
// name of its own ("MENUET~1.PAG"), and its EPS files get its own name back from the naming repair.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarmek {

// True for a plain DOS 8.3 name in ASCII: one to eight characters, then optionally a point and one to
// three, each a letter, a digit or one of ! # $ % & ' ( ) - @ ^ _ ` { } ~. Letter case does not count
// (a DOS file system finds the name in any case).
bool IsDosName(std::string_view name);

// The names under which `names` (the SCORE files of one run, in order) are staged for a DOS SCORLAS:
// a plain DOS name as it stands, unless an earlier one of the run is the same with letter case ignored;
// every other name a DOS name of its own, unique in the run: the first letters and digits of its name
// (accented Latin letters as their plain letter) in capitals, "~" and a number, and its extension
// ("Menuet à trois.pag" gives "MENUET~1.PAG", "ÉTUDE.PAG" gives "ETUDE~1.PAG").
std::vector<std::string> DosStagedNames(const std::vector<std::string>& names);

// The SCORE files staged under a name other than their own: each own name by its staged name in
// capitals (a DOS SCORLAS may write the name in either case). `staged` is parallel to `names`.
std::map<std::string, std::string> StagedAliases(const std::vector<std::string>& names,
                                                 const std::vector<std::string>& staged);

}  // namespace tarmek

#pragma once
// The order in which the desktop's file managers list names: the collation of the user's locale
// (accented letters beside their plain letters, letter case ignored, numbers by their value, so that
// "ÉTUDE.PAG" comes before "SONATE.MUS" and "PAGE2.MUS" before "PAGE10.MUS").

#include <string>
#include <vector>

namespace tarmek {

// Sorts `names` by the collation of the default locale (QLocale(): the user's, unless set otherwise).
// Names that collate as equal keep the order they had, so a list sorted by name first (ListFolder)
// always comes out the same.
void SortAsDesktop(std::vector<std::string>& names);

}  // namespace tarmek

#include "app/DesktopOrder.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace tarmek {
namespace {

// The order of the file list in two locales; names that collate as equal keep the order given.
TEST(SortAsDesktop, TheLocalesCollationWithTiesInTheGivenOrder) {
  const struct {
    QLocale locale;
    std::vector<std::string> names, sorted;
  } cases[] = {
      {QLocale(QLocale::German, QLocale::Germany),
       {"SONATE.MUS", "page2.mus", "ÉTUDE.PAG", "PAGE10.MUS", "etude.mus", "Menuet à trois.pag"},
       {"etude.mus", "ÉTUDE.PAG", "Menuet à trois.pag", "page2.mus", "PAGE10.MUS", "SONATE.MUS"}},
      {QLocale(QLocale::Swedish, QLocale::Sweden), {"Ödet.mus", "Zeta.mus", "Alfa.mus"}, {"Alfa.mus", "Zeta.mus", "Ödet.mus"}},
      {QLocale(QLocale::English, QLocale::UnitedStates), {"b.mus", "A.MUS", "a.mus", "B.MUS"}, {"A.MUS", "a.mus", "b.mus", "B.MUS"}},
  };
  for (const auto& c : cases) {
    QLocale::setDefault(c.locale);
    std::vector<std::string> names = c.names;
    SortAsDesktop(names);
    EXPECT_EQ(names, c.sorted) << c.locale.name().toStdString();
  }
  QLocale::setDefault(QLocale::system());
}

}  // namespace
}  // namespace tarmek

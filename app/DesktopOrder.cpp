#include "app/DesktopOrder.h"

#include <QCollator>
#include <QString>

#include <algorithm>

namespace tarmek {

void SortAsDesktop(std::vector<std::string>& names) {
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  collator.setNumericMode(true);
  // In the C locale the collator compares the texts themselves (its sort keys would not ignore letter
  // case), cheaply. Otherwise each name's sort key is made once: comparing two keys is a byte
  // comparison, where comparing two texts runs the collation over both again (about 17 times a name for
  // 100,000 names).
  const bool keys = collator.locale().language() != QLocale::C;
  struct Named {
    QString text;
    QCollatorSortKey key;
    std::string name;
  };
  std::vector<Named> named;
  named.reserve(names.size());
  for (std::string& name : names) {
    QString text = QString::fromStdString(name);
    QCollatorSortKey key = collator.sortKey(keys ? text : QString());
    named.push_back({std::move(text), std::move(key), std::move(name)});
  }
  // A list in name order is often in this order already (plain names in the C locale): one look, then
  // no sort.
  const auto by_key = [](const Named& a, const Named& b) { return a.key.compare(b.key) < 0; };
  const auto by_text = [&collator](const Named& a, const Named& b) { return collator.compare(a.text, b.text) < 0; };
  if (keys) {
    if (!std::is_sorted(named.begin(), named.end(), by_key)) std::stable_sort(named.begin(), named.end(), by_key);
  } else if (!std::is_sorted(named.begin(), named.end(), by_text)) {
    std::stable_sort(named.begin(), named.end(), by_text);
  }
  names.clear();
  for (Named& n : named) names.push_back(std::move(n.name));
}

}  // namespace tarmek

/*
 * Sorts file names in place by converting each once to a QString, collating those and moving the
 * original strings back in the new order.
 */
#include "app/DesktopOrder.h"

#include <QCollator>
#include <QString>

#include <algorithm>

namespace tarmek {

void SortAsDesktop(std::vector<std::string>& names) {
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  collator.setNumericMode(true);
  struct Named {
    QString text;
    std::string name;
  };
  std::vector<Named> named;
  named.reserve(names.size());
  // The braces evaluate left to right, so the QString is made before name is moved from.
  for (std::string& name : names) named.push_back({QString::fromStdString(name), std::move(name)});
  std::stable_sort(named.begin(), named.end(),
                   [&collator](const Named& a, const Named& b) { return collator.compare(a.text, b.text) < 0; });
  names.clear();
  for (Named& n : named) names.push_back(std::move(n.name));
}

}  // namespace tarmek

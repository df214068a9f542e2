#pragma once
// Tool tips for the names of a list that the list shows cut: the name is longer than its row, or runs
// past the list's visible width. A name shown whole gets none.

class QListWidget;
class QListWidgetItem;

namespace tarmek {

// From now on `list` shows the whole name of an entry it cuts as that entry's tool tip (its text
// without the blanks that indent it).
void ShowCutNamesAsToolTips(QListWidget* list);

// Whether `list` shows the text of `item` cut as it stands now.
bool ShowsCut(const QListWidget* list, const QListWidgetItem* item);

}  // namespace tarmek

#pragma once
// One order of OK and Cancel in every dialog: the platform's, as Qt's QDialogButtonBox lays dialog
// buttons out (OK first on Windows and KDE, Cancel first on GNOME and macOS).

class QPushButton;
class QWidget;

namespace tarmek {

// Whether the platform's dialogs show OK before (left of) Cancel, as `dialog`'s style tells it.
bool OkComesFirst(const QWidget* dialog);

// Puts `ok` and `cancel`, two buttons of one row, in the platform's order: the two places stay where
// they are, the buttons change places when needed.
void PlaceOkAndCancel(QPushButton* ok, QPushButton* cancel);

}  // namespace tarmek

#pragma once
// A label that shows a caption ending in a path, such as "Scorlas path: /home/ann/score/SCORLAS.EXE".
// A caption too long for the label is drawn shortened in the middle (its start and the file name stay
// visible) and the whole caption is shown as the label's tool tip. The text itself is always whole.

#include <QLabel>

namespace tarmek {

class PathLabel : public QLabel {
  Q_OBJECT

 public:
  PathLabel(const QString& text, QWidget* parent = nullptr) : QLabel(text, parent) {}

  // The whole caption when the label is too narrow for it; empty when it fits.
  QString CutCaption() const;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
};

}  // namespace tarmek

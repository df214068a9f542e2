#pragma once
// Making a captioned control of a form at its fixed place, under the name the form knows it by.

#include <QString>
#include <QWidget>

namespace tarmek {

template <class W>
W* MakeControl(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h) {
  W* widget = new W(text, parent);
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(x, y, w, h);
  return widget;
}

}  // namespace tarmek

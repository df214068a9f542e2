/*
 * A wait ends when a single-shot timer quits its local event loop; zero or less returns at once.
 */
#include "widgets/QtClock.h"

#include <QEventLoop>
#include <QTimer>

namespace tarmek {

void QtClock::Sleep(int ms) {
  if (ms <= 0) return;
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

std::int64_t QtClock::NowMs() { return RealClock().NowMs(); }

}  // namespace tarmek

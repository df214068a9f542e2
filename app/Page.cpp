#include "app/Page.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPixmap>
#include <QWheelEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QGuiApplication>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <new>

#include "settings/settings_file.h"
#include "conversion/console_placement.h"
#include "fonts_output/standard_fonts.h"
#include "platform/fontconfig_fonts.h"
#include "platform/stop_signal.h"
#include "widgets/WindowPlaces.h"

namespace tarmek {

namespace fs = std::filesystem;

namespace {

constexpr double kZoomStep = 1.25;
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 8.0;
constexpr int kPageTimeLimitMs = 15000;
constexpr size_t kPagesKept = 64;
// The frames: their line, and how far outside the edge of what they bound they are drawn.
constexpr double kFrameLine = 1.5;
constexpr double kFrameOffset = kFrameLine / 2 + 1.0;
const QColor kDeclaredColour(0, 90, 220);
const QColor kInkColour(220, 30, 30);
const QString kWindowName = QStringLiteral("PageForm");

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string Capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

PsBox Union(const PsBox& a, const PsBox& b) {
  return PsBox{std::min(a.left, b.left), std::min(a.bottom, b.bottom), std::max(a.right, b.right),
               std::max(a.top, b.top)};
}

bool Holds(const PsBox& outer, const PsBox& inner) {
  return inner.left >= outer.left && inner.bottom >= outer.bottom && inner.right <= outer.right &&
         inner.top <= outer.top;
}

// The part of the page shown: the declared box (a letter page without one) and the drawing, with a
// margin around them so that both frames stand free.
PsBox DisplayArea(const std::optional<PsBox>& declared, const std::optional<PsBox>& ink) {
  // A declared box without positive width and height counts as none. The margin is 4 % of the
  // longer side but at least 12 points: a box 20 20 220 120 gives 8 8 232 132, as 4 % of 200 is 8.
  PsBox area = declared && declared->Width() > 0 && declared->Height() > 0 ? *declared : PsBox{0, 0, 612, 792};
  if (ink) area = Union(area, *ink);
  const double margin = std::max(12.0, 0.04 * std::max(area.Width(), area.Height()));
  return PsBox{std::floor(area.left - margin), std::floor(area.bottom - margin), std::ceil(area.right + margin),
               std::ceil(area.top + margin)};
}

// A value of a box as the legend shows it: whole points as they are, else to two decimals.
QString BoxNumber(double v) {
  if (std::fabs(v - std::round(v)) < 0.005) return QString::number(static_cast<long long>(std::llround(v)));
  QString text = QString::number(v, 'f', 2);
  while (text.endsWith(QLatin1Char('0'))) text.chop(1);
  return text;
}

QString BoxNumbers(const PsBox& b) {
  return BoxNumber(b.left) + QLatin1Char(' ') + BoxNumber(b.bottom) + QLatin1Char(' ') + BoxNumber(b.right) +
         QLatin1Char(' ') + BoxNumber(b.top);
}

// The legend's sample of a frame's line.
QPixmap LineSample(const QColor& colour, Qt::PenStyle style, qreal ratio) {
  QPixmap sample(QSize(28, 10) * ratio);
  sample.setDevicePixelRatio(ratio);
  sample.fill(Qt::transparent);
  QPainter p(&sample);
  p.setPen(QPen(colour, kFrameLine, style));
  p.drawLine(QPointF(1, 5), QPointF(27, 5));
  return sample;
}

}  // namespace

// Draws the picture at the zoom, and the two frames over it.
class PageCanvas : public QWidget {
 public:
  explicit PageCanvas(const TPageForm::Shown& shown, QWidget* parent) : QWidget(parent), shown_(shown) {}
  void SetZoom(double zoom) {
    zoom_ = zoom;
    const QSize size = shown_.image.isNull() ? QSize(1, 1) : (shown_.image.deviceIndependentSize() * zoom_).toSize();
    setFixedSize(size);
    update();
  }
  double Zoom() const { return zoom_; }
  // The frame of `b` in the canvas's pixels, moved outward so that its line lies beside the ink.
  QRectF Frame(const PsBox& b) const {
    const double per_point = shown_.image.deviceIndependentSize().width() * zoom_ / std::max(1.0, shown_.area.Width());
    const QRectF edge((b.left - shown_.area.left) * per_point, (shown_.area.top - b.top) * per_point,
                      b.Width() * per_point, b.Height() * per_point);
    return edge.adjusted(-kFrameOffset, -kFrameOffset, kFrameOffset, kFrameOffset);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (shown_.image.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ != 1.0);
    p.drawImage(QRectF(rect()), shown_.image);
    if (shown_.declared) {
      p.setPen(QPen(kDeclaredColour, kFrameLine));
      p.drawRect(Frame(*shown_.declared));
    }
    if (shown_.ink) {
      p.setPen(QPen(kInkColour, kFrameLine, Qt::DashLine));
      p.drawRect(Frame(*shown_.ink));
    }
  }

 private:
  const TPageForm::Shown& shown_;
  double zoom_ = 1.0;
};

struct TPageForm::Pending {
  StopSignal stop;
};

TPageForm::TPageForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("PageForm"));
  setWindowTitle(QStringLiteral("Page"));
  limits = ChildLimits{kPageTimeLimitMs, DefaultGhostscriptLimits(2).memory_bytes};  // the measure and the picture
  auto* top = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout();
  auto button = [&](const char* name, const QString& text, const QKeySequence& key) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setShortcut(key);
    b->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(b);
    return b;
  };
  BtnFit = button("BtnFit", QStringLiteral("Fit"), QKeySequence(Qt::Key_F));
  Btn100 = button("Btn100", QStringLiteral("100 %"), QKeySequence(Qt::Key_1));
  BtnZoomIn = button("BtnZoomIn", QStringLiteral("+"), QKeySequence(Qt::Key_Plus));
  BtnZoomOut = button("BtnZoomOut", QStringLiteral("-"), QKeySequence(Qt::Key_Minus));
  BtnZoomIn->setAccessibleName(QStringLiteral("Zoom in"));
  BtnZoomOut->setAccessibleName(QStringLiteral("Zoom out"));
  bar->addStretch(1);
  top->addLayout(bar);
  ScrollBox = new QScrollArea(this);
  ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
  ScrollBox->setAlignment(Qt::AlignCenter);
  ScrollBox->setBackgroundRole(QPalette::Dark);
  ScrollBox->setFocusPolicy(Qt::NoFocus);  // Up and Down belong to the file list, not to scrolling
  canvas_ = new PageCanvas(shown_, ScrollBox);
  ScrollBox->setWidget(canvas_);
  top->addWidget(ScrollBox, 1);
  // The legend: each frame's line, its name and its four numbers.
  // One row each, so that a narrow window (beside the main window) still shows the numbers whole.
  auto* legend = new QGridLayout();
  legend->setColumnStretch(1, 1);
  auto entry = [&](int row, const char* name, const QColor& colour, Qt::PenStyle style) {
    auto* sample = new QLabel(this);
    sample->setPixmap(LineSample(colour, style, devicePixelRatioF()));
    legend->addWidget(sample, row, 0);
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    legend->addWidget(label, row, 1);
    return label;
  };
  LbDeclared = entry(0, "LbDeclared", kDeclaredColour, Qt::SolidLine);
  LbMeasured = entry(1, "LbMeasured", kInkColour, Qt::DashLine);
  top->addLayout(legend);
  LbRelation = new QLabel(this);
  LbRelation->setObjectName(QStringLiteral("LbRelation"));
  LbRelation->setTextInteractionFlags(Qt::TextSelectableByMouse);
  LbRelation->setWordWrap(true);
  top->addWidget(LbRelation);
  connect(BtnFit, &QPushButton::clicked, this, [this] { ZoomFit(); });
  connect(Btn100, &QPushButton::clicked, this, [this] { Zoom100(); });
  connect(BtnZoomIn, &QPushButton::clicked, this, [this] { ZoomIn(); });
  connect(BtnZoomOut, &QPushButton::clicked, this, [this] { ZoomOut(); });
  ScrollBox->viewport()->installEventFilter(this);
  // A tall window that still fits the screen, the relation line included; or where it was last.
  QSize size(720, 820);
  if (const QScreen* s = QApplication::primaryScreen()) size = size.boundedTo(s->availableGeometry().size() * 0.9);
  resize(size);
  placed_ = WindowPlaces(WindowPlaces::Beside(SettingsPath())).Restore(this, kWindowName);
}

// The first time it shows (with no place kept from an earlier start), the window goes beside its main
// window (right of it where there is room, else left), not over it; later it stays where the user put it.
void TPageForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (placed_) return;
  placed_ = true;
  const QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
  const QScreen* screen = main && main->screen() ? main->screen() : QGuiApplication::primaryScreen();
  if (!main || !main->isVisible() || !screen) return;
  const QRect area = screen->availableGeometry();
  const QRect outer_main = main->frameGeometry();
  // The frame is not known before the first show: take the main window's frame margins.
  const QSize frame = outer_main.size() - main->size();
  // Narrower when neither side has room for it, as long as the page still has room to be seen.
  const int room = std::max(outer_main.left() - area.left(), area.right() + 1 - outer_main.right() - 1) - frame.width();
  if (width() > room && room >= 360) resize(room, height());
  const QSize outer = size() + frame;
  const PlacedOrigin at = BesideMainWindow({area.x(), area.y(), area.width(), area.height()},
                                           {outer_main.x(), outer_main.y(), outer_main.width(), outer_main.height()},
                                           outer.width(), outer.height());
  move(at.left, at.top);
}

void TPageForm::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  WindowPlaces(WindowPlaces::Beside(SettingsPath())).Keep(this, kWindowName);
}

TPageForm::~TPageForm() {
  if (pending_) pending_->stop.Request();
}

double TPageForm::Dpi() const {
  const QScreen* s = screen() ? screen() : QApplication::primaryScreen();
  return (s ? s->logicalDotsPerInch() : 96.0) * devicePixelRatioF();
}

void TPageForm::ShowFile(const fs::path& file) {
  if (pending_) pending_->stop.Request();  // the page the user left
  pending_.reset();
  file_ = file;
  setWindowTitle(Q(file.filename().string()) + QStringLiteral(" - Page"));
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  const auto mtime = ec ? fs::file_time_type() : fs::last_write_time(file, ec);
  const Key key{file.string(), ec ? 0 : size, mtime.time_since_epoch().count()};
  const auto kept = cache_.find(key);
  if (!ec && kept != cache_.end() && kept->second.dpi == Dpi()) {
    Display(kept->second);
    emit PageShown();
    return;
  }
  LbRelation->setText(QStringLiteral("Drawing the page..."));
  Start(key);
}

void TPageForm::Start(const Key& key) {
  auto pending = std::make_shared<Pending>();
  pending_ = pending;
  const fs::path file = file_;
  const ChildLimits lim = limits;
  const double dpi = Dpi();
  const qreal ratio = devicePixelRatioF();
  QPointer<TPageForm> self(this);
  const ParallelFor parallel = pool_.Parallel();
  pool_.Post([pending, file, lim, dpi, ratio, self, key, parallel] {
    if (pending->stop.Requested()) return;  // left before it began
    Shown r;
    r.dpi = dpi;
    bool keep = true;
    try {
      FontconfigFonts system_fonts;
      ListedOnceFonts fonts(system_fonts);  // one reading of the font configuration for all its fonts
      SilentModal modal;
      const PreparedEps eps = PrepareEps(file, fonts, modal);
      r.declared = eps.declared;
      PsBox area = DisplayArea(eps.declared, std::nullopt);
      // The measure and the picture at the same time, each in its own Ghostscript.
      InkMeasure ink;
      GhostscriptOutcome page;
      RunParallel(parallel, 2, [&](size_t part) {
        if (part == 0) ink = MeasureInk(eps, lim, &pending->stop);
        else page = RenderPage(eps, area, dpi, lim, &pending->stop);
      });
      if (page.ok && ink.run.ok && ink.ink && !Holds(area, *ink.ink)) {  // drawn beyond the margin: widen
        area = DisplayArea(eps.declared, ink.ink);
        page = RenderPage(eps, area, dpi, lim, &pending->stop);
      }
      keep = !page.cancelled && !ink.run.cancelled && page.child.end != ChildResult::End::kTimedOut &&
             ink.run.child.end != ChildResult::End::kTimedOut;
      if (!page.ok) {
        r.error = page.error;
      } else {
        r.image.loadFromData(reinterpret_cast<const uchar*>(page.child.out.data()),
                             static_cast<int>(page.child.out.size()), "PPM");
        r.image.setDevicePixelRatio(ratio);  // drawn in device pixels, shown in the window's
        r.area = area;
        if (r.image.isNull()) r.error = "Ghostscript drew no page";
      }
      if (ink.run.ok) r.ink = ink.ink;
      else if (r.error.empty()) r.error = ink.run.error;
    } catch (const FontScanError& e) {
      r.error = e.what();
    } catch (const std::bad_alloc&) {  // the page or its measure larger than memory lets this thread hold
      r = Shown{};
      r.dpi = dpi;
      r.error = "Not enough memory to read " + file.string();
    }
    if (pending->stop.Requested()) return;
    QMetaObject::invokeMethod(
        qApp,
        [self, pending, key, r = std::move(r), keep]() mutable {
          if (!self || self->pending_ != pending) return;  // left meanwhile
          self->Finish(key, std::move(r), keep);
        },
        Qt::QueuedConnection);
  });
}

void TPageForm::Finish(const Key& key, Shown result, bool keep) {
  // Cleared before PageShown, so that its receivers find Drawing() false.
  pending_.reset();
  if (keep) {
    // At 64 entries the lowest key, ordered by path first, makes room, whatever its age.
    if (cache_.size() >= kPagesKept) cache_.erase(cache_.begin());
    cache_[key] = result;
  }
  Display(result);
  emit PageShown();
}

void TPageForm::Display(const Shown& result) {
  shown_ = result;
  std::string line;
  if (!result.error.empty()) line = "The page cannot be drawn: " + result.error;
  else if (!result.declared) line = "The file declares no bounding box";
  else line = Capitalised(RelationText(result.ink, *result.declared, kBoxTolerance));
  LbRelation->setText(Q(line));
  const bool measured = result.error.empty() || result.ink;
  LbDeclared->setText(QStringLiteral("declared box: ") + (result.declared ? BoxNumbers(*result.declared) : QStringLiteral("none")));
  LbMeasured->setText(QStringLiteral("measured drawing: ") +
                      (result.ink ? BoxNumbers(*result.ink) : measured ? QStringLiteral("nothing drawn") : QStringLiteral("not measured")));
  if (fit_) ZoomFit();
  else canvas_->SetZoom(zoom_);
}

bool TPageForm::Scroll(QScrollBar* bar, int step) {
  const int before = bar->value();
  bar->setValue(before + step);
  return bar->value() != before;
}

void TPageForm::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const bool ctrl = mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier);
  if (key == Qt::Key_Escape || (ctrl && key == Qt::Key_W)) {
    close();
    return;
  }
  if (ctrl && (key == Qt::Key_Plus || key == Qt::Key_Equal)) {
    ZoomIn();
    return;
  }
  if (ctrl && key == Qt::Key_Minus) {
    ZoomOut();
    return;
  }
  if (ctrl && key == Qt::Key_0) {
    Zoom100();
    return;
  }
  if (mods != Qt::NoModifier) {
    QWidget::keyPressEvent(event);
    return;
  }
  QScrollBar* across = ScrollBox->horizontalScrollBar();
  QScrollBar* down = ScrollBox->verticalScrollBar();
  switch (key) {
    case Qt::Key_Left: Scroll(across, -across->singleStep()); return;
    case Qt::Key_Right: Scroll(across, across->singleStep()); return;
    case Qt::Key_Home: down->setValue(down->minimum()); return;
    case Qt::Key_End: down->setValue(down->maximum()); return;
    // Up and Down, Page Up and Page Down scroll the page; at its end they move along the file list
    // (StepRequested), as if typed there.
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      const bool back = key == Qt::Key_Up || key == Qt::Key_PageUp;
      const int step = key == Qt::Key_Up || key == Qt::Key_Down ? down->singleStep() : down->pageStep();
      if (!Scroll(down, back ? -step : step)) emit StepRequested(back ? -1 : 1);
      return;
    }
    default: QWidget::keyPressEvent(event);
  }
}

bool TPageForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ScrollBox->viewport() && event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel->modifiers() & Qt::ControlModifier) {
      const int delta = wheel->angleDelta().y();
      if (delta != 0) ZoomTo(delta > 0 ? zoom_ * kZoomStep : zoom_ / kZoomStep, wheel->position().toPoint());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The zoom changed with the point `anchor` of the viewport kept over the same spot of the page.
void TPageForm::ZoomTo(double zoom, QPoint anchor) {
  QScrollBar* across = ScrollBox->horizontalScrollBar();
  QScrollBar* down = ScrollBox->verticalScrollBar();
  const QPointF on_canvas = canvas_->mapFrom(ScrollBox->viewport(), anchor);
  const double before = canvas_->Zoom();
  fit_ = false;
  zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
  canvas_->SetZoom(zoom_);
  ScrollBox->widget()->updateGeometry();
  QApplication::sendPostedEvents(ScrollBox, QEvent::LayoutRequest);
  const QPointF moved = on_canvas * (zoom_ / before);
  across->setValue(across->value() + static_cast<int>(std::lround(moved.x() - on_canvas.x())));
  down->setValue(down->value() + static_cast<int>(std::lround(moved.y() - on_canvas.y())));
}

void TPageForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (fit_) ZoomFit();
}

void TPageForm::ZoomFit() {
  fit_ = true;
  if (shown_.image.isNull()) {
    canvas_->SetZoom(1.0);
    return;
  }
  const QSize room = ScrollBox->viewport()->size() - QSize(4, 4);
  const QSizeF image = shown_.image.deviceIndependentSize();
  zoom_ = std::clamp(std::min(room.width() / image.width(), room.height() / image.height()), kMinZoom, kMaxZoom);
  canvas_->SetZoom(zoom_);
}

void TPageForm::Zoom100() {
  fit_ = false;
  zoom_ = 1.0;
  canvas_->SetZoom(zoom_);
}

void TPageForm::ZoomIn() {
  fit_ = false;
  // Starts from the zoom in force, fitted or not: a page fitted at 0.8 goes to 1.0.
  zoom_ = std::min(kMaxZoom, zoom_ * kZoomStep);
  canvas_->SetZoom(zoom_);
}

void TPageForm::ZoomOut() {
  fit_ = false;
  zoom_ = std::max(kMinZoom, zoom_ / kZoomStep);
  canvas_->SetZoom(zoom_);
}

}  // namespace tarmek

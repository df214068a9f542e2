#include "app/Page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <thread>

#include "fonts_output/standard_fonts.h"
#include "platform/fontconfig_fonts.h"

namespace tarmek {

namespace fs = std::filesystem;

namespace {

constexpr double kZoomStep = 1.25;
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 8.0;
constexpr int kPageTimeLimitMs = 15000;
constexpr size_t kPagesKept = 64;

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
  PsBox area = declared && declared->Width() > 0 && declared->Height() > 0 ? *declared : PsBox{0, 0, 612, 792};
  if (ink) area = Union(area, *ink);
  const double margin = std::max(12.0, 0.04 * std::max(area.Width(), area.Height()));
  return PsBox{std::floor(area.left - margin), std::floor(area.bottom - margin), std::ceil(area.right + margin),
               std::ceil(area.top + margin)};
}

}  // namespace

// Draws the picture at the zoom, and the two frames over it.
class PageCanvas : public QWidget {
 public:
  explicit PageCanvas(const TPageForm::Shown& shown, QWidget* parent) : QWidget(parent), shown_(shown) {}
  void SetZoom(double zoom) {
    zoom_ = zoom;
    const QSize size = shown_.image.isNull() ? QSize(1, 1) : (QSizeF(shown_.image.size()) * zoom_).toSize();
    setFixedSize(size);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (shown_.image.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ < 1.0);
    p.drawImage(rect(), shown_.image);
    const double per_point = shown_.image.width() * zoom_ / std::max(1.0, shown_.area.Width());
    auto frame = [&](const PsBox& b) {
      return QRectF((b.left - shown_.area.left) * per_point, (shown_.area.top - b.top) * per_point,
                    b.Width() * per_point, b.Height() * per_point);
    };
    if (shown_.declared) {
      p.setPen(QPen(QColor(0, 90, 220), 1.5));
      p.drawRect(frame(*shown_.declared));
    }
    if (shown_.ink) {
      p.setPen(QPen(QColor(220, 30, 30), 1.5, Qt::DashLine));
      p.drawRect(frame(*shown_.ink));
    }
  }

 private:
  const TPageForm::Shown& shown_;
  double zoom_ = 1.0;
};

struct TPageForm::Pending {
  std::atomic<bool> cancel{false};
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
  LbRelation = new QLabel(this);
  LbRelation->setObjectName(QStringLiteral("LbRelation"));
  LbRelation->setTextInteractionFlags(Qt::TextSelectableByMouse);
  LbRelation->setWordWrap(true);
  top->addWidget(LbRelation);
  connect(BtnFit, &QPushButton::clicked, this, [this] { ZoomFit(); });
  connect(Btn100, &QPushButton::clicked, this, [this] { Zoom100(); });
  connect(BtnZoomIn, &QPushButton::clicked, this, [this] { ZoomIn(); });
  connect(BtnZoomOut, &QPushButton::clicked, this, [this] { ZoomOut(); });
  // A tall window that still fits the screen, the relation line included.
  QSize size(720, 820);
  if (const QScreen* s = QApplication::primaryScreen()) size = size.boundedTo(s->availableGeometry().size() * 0.9);
  resize(size);
}

TPageForm::~TPageForm() {
  if (pending_) pending_->cancel = true;
}

double TPageForm::Dpi() const {
  const QScreen* s = screen() ? screen() : QApplication::primaryScreen();
  return s ? s->logicalDotsPerInch() : 96.0;
}

void TPageForm::ShowFile(const fs::path& file) {
  if (pending_) pending_->cancel = true;  // the page the user left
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
  QPointer<TPageForm> self(this);
  std::thread([pending, file, lim, dpi, self, key] {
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
      std::thread measure([&] { ink = MeasureInk(eps, lim, &pending->cancel); });
      GhostscriptOutcome page = RenderPage(eps, area, dpi, lim, &pending->cancel);
      measure.join();
      if (page.ok && ink.run.ok && ink.ink && !Holds(area, *ink.ink)) {  // drawn beyond the margin: widen
        area = DisplayArea(eps.declared, ink.ink);
        page = RenderPage(eps, area, dpi, lim, &pending->cancel);
      }
      keep = !page.cancelled && !ink.run.cancelled && page.child.end != ChildResult::End::kTimedOut &&
             ink.run.child.end != ChildResult::End::kTimedOut;
      if (!page.ok) {
        r.error = page.error;
      } else {
        r.image.loadFromData(reinterpret_cast<const uchar*>(page.child.out.data()),
                             static_cast<int>(page.child.out.size()), "PPM");
        r.area = area;
        if (r.image.isNull()) r.error = "Ghostscript drew no page";
      }
      if (ink.run.ok) r.ink = ink.ink;
      else if (r.error.empty()) r.error = ink.run.error;
    } catch (const FontScanError& e) {
      r.error = e.what();
    }
    if (pending->cancel) return;
    QMetaObject::invokeMethod(
        qApp,
        [self, pending, key, r = std::move(r), keep]() mutable {
          if (!self || self->pending_ != pending) return;  // left meanwhile
          self->Finish(key, std::move(r), keep);
        },
        Qt::QueuedConnection);
  }).detach();
}

void TPageForm::Finish(const Key& key, Shown result, bool keep) {
  pending_.reset();
  if (keep) {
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
  if (fit_) ZoomFit();
  else canvas_->SetZoom(zoom_);
}

double TPageForm::ZoomFactor() const { return zoom_; }

void TPageForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
    emit StepRequested(event->key() == Qt::Key_Up ? -1 : 1);
    return;
  }
  QWidget::keyPressEvent(event);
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
  zoom_ = std::clamp(std::min(double(room.width()) / shown_.image.width(), double(room.height()) / shown_.image.height()),
                     kMinZoom, kMaxZoom);
  canvas_->SetZoom(zoom_);
}

void TPageForm::Zoom100() {
  fit_ = false;
  zoom_ = 1.0;
  canvas_->SetZoom(zoom_);
}

void TPageForm::ZoomIn() {
  fit_ = false;
  zoom_ = std::min(kMaxZoom, zoom_ * kZoomStep);
  canvas_->SetZoom(zoom_);
}

void TPageForm::ZoomOut() {
  fit_ = false;
  zoom_ = std::max(kMinZoom, zoom_ / kZoomStep);
  canvas_->SetZoom(zoom_);
}

}  // namespace tarmek

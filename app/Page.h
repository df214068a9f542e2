#pragma once
// TPageForm, the page window: one EPS file's page drawn by Ghostscript at the screen's resolution (its
// device pixels, so that it is sharp on a scaled screen), its declared %%BoundingBox as a blue frame,
// what it really draws (the bbox device) as a red dashed frame, both drawn just outside the area they
// bound so that no ink is hidden, a legend with the four numbers of each, and a line under the page
// that says how the two relate. Keys as document viewers have them: Ctrl+Plus, Ctrl+Minus, Ctrl+0 and
// Ctrl+wheel zoom, the arrows and Page Up/Down scroll (Up/Down and Page Up/Down at the page's end move
// along the file list), Escape and Ctrl+W close. Not modal; the main window keeps one and
// shows every file in it. Ghostscript runs in child processes (fonts_output/eps_ghostscript): the
// window only waits for their results, and a page the user has left is cancelled. Results are kept
// per file (path, size, modification time).

#include <QImage>
#include <QRectF>
#include <QWidget>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "fonts_output/eps_ghostscript.h"
#include "platform/worker_pool.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QScrollBar;

namespace tarmek {

class PageCanvas;

class TPageForm : public QWidget {
  Q_OBJECT

 public:
  explicit TPageForm(QWidget* parent = nullptr);
  ~TPageForm() override;

  // Shows `file` (drawn at once from the results kept, else drawn anew); the page that was being drawn
  // is cancelled.
  void ShowFile(const std::filesystem::path& file);
  const std::filesystem::path& File() const { return file_; }

  // The limits of every Ghostscript run of the window (default: 15 s, a share of the memory).
  ChildLimits limits;

  // The zoom: the page fitted into the window, at 100 % (screen resolution), or a step larger or
  // smaller.
  void ZoomFit();
  void Zoom100();
  void ZoomIn();
  void ZoomOut();

  // True while a page is being drawn.
  bool Drawing() const { return static_cast<bool>(pending_); }

  // What the window shows now: the picture, the frames in PostScript points, the area of the page the
  // picture covers.
  struct Shown {
    QImage image;
    PsBox area;
    std::optional<PsBox> declared;
    std::optional<PsBox> ink;
    double dpi = 0;
    std::string error;  // the page could not be drawn: why
  };
  const Shown& Current() const { return shown_; }

  QPushButton* BtnFit;
  QPushButton* Btn100;
  QPushButton* BtnZoomIn;
  QPushButton* BtnZoomOut;
  QScrollArea* ScrollBox;
  QLabel* LbRelation;
  // The legend: "declared box" and "measured drawing", each with its sample line and four numbers.
  QLabel* LbDeclared;
  QLabel* LbMeasured;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Ctrl+wheel over the page zooms about the point under the mouse.
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // The page of File() is shown (drawn, or its failure told).
  void PageShown();
  // Up (-1) or Down (+1) typed in the window.
  void StepRequested(int step);

 private:
  struct Key {
    std::string path;
    std::uintmax_t size;
    std::int64_t mtime;
    bool operator<(const Key& o) const { return std::tie(path, size, mtime) < std::tie(o.path, o.size, o.mtime); }
  };
  struct Pending;
  void Start(const Key& key);
  void Finish(const Key& key, Shown result, bool keep);
  void Display(const Shown& result);
  double Dpi() const;  // in device pixels
  // Scrolls by `step` along `bar`; false when it is at that end already.
  bool Scroll(QScrollBar* bar, int step);
  void ZoomTo(double zoom, QPoint anchor);

  std::filesystem::path file_;
  Shown shown_;
  std::shared_ptr<Pending> pending_;
  std::map<Key, Shown> cache_;
  PageCanvas* canvas_;
  bool fit_ = true;
  bool placed_ = false;
  double zoom_ = 1.0;
  // The pages are drawn on threads of the window's: the measure and the picture of one at once. Last:
  // its end waits for the page being drawn (asked to stop first) before anything else of the window goes.
  WorkerPool pool_{2};
};

}  // namespace tarmek

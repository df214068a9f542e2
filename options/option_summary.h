#pragma once
// The option summary on the main window: the texts of its labels and whether the SCORLAS labels are
// enabled, worked out from the option values. Texts are captions: "&&" stands for one "&".

#include <string>

#include "options/option_values.h"

namespace tarmek {

struct OptionSummary {
  // Left panel: the repair switches and the SCORLAS defaults switch.
  std::string bounding_box, ledger_format, naming, fonts, scorlas_defaults;
  // Right panel: the twelve SCORLAS labels.
  std::string size, paper_size, x_offset, y_offset, freeze, resolution, line, rotate, setstroke, mirror,
      header_footer, project;
  bool scorlas_labels_enabled = false;

  bool operator==(const OptionSummary&) const = default;
};

OptionSummary BuildOptionSummary(const OptionValues& v);

// The text a label shows for a caption: "&&" reads as one "&" (a label has no accelerator).
std::string LabelText(const std::string& caption);

}  // namespace tarmek

#pragma once
// The option summary on the main window: the texts of its labels and whether the SCORLAS labels are
// enabled, worked out from the option values. Texts are captions: "&&" stands for one "&".

#include <array>
#include <string>

#include "options/option_model.h"

namespace tarmek {

struct OptionSummary {
  // The caption of each option's label, in OptionId order: on the left panel the repair switches and the
  // SCORLAS defaults switch, on the right the SCORLAS labels. Empty for the distances from top and
  // bottom, which the header/footer label shows.
  std::array<std::string, kOptionCount> captions;
  bool scorlas_labels_enabled = false;

  const std::string& operator[](OptionId id) const { return captions[Index(id)]; }
  bool operator==(const OptionSummary&) const = default;
};

OptionSummary BuildOptionSummary(const OptionValues& v);

// The text a label shows for a caption: "&&" reads as one "&" (a label has no accelerator).
std::string LabelText(const std::string& caption);

}  // namespace tarmek

#pragma once
// Type1FontCatalogue over fontconfig: the fonts of format "Type 1" that fontconfig knows.
//
// Threads: any thread may call it, several at once (the process's one list is read under a lock).

#include <string>

#include "platform/type1_fonts.h"

namespace tarmek {

class FontconfigFonts : public Type1FontCatalogue {
 public:
  // `config_file` empty: fontconfig's own configuration file ($FONTCONFIG_FILE, else fonts.conf).
  explicit FontconfigFonts(std::string config_file = {}) : config_file_(std::move(config_file)) {}

  // The configuration is loaded once for the process (one list for each configuration file) and again
  // only when one of its configuration files or font folders has changed since, so a font installed a
  // moment ago is seen. Nothing when the configuration file cannot be read or parsed.
  std::optional<std::vector<InstalledType1Font>> ListType1Fonts() override;

 private:
  std::string config_file_;
};

}  // namespace tarmek

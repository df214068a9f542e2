#pragma once
// The installed Type 1 fonts as printing and the font usage report ask for them: is a font installed,
// which PFB file is it, and that file as PFA text to put into a PostScript job.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/modal.h"
#include "platform/status.h"
#include "platform/type1_fonts.h"

namespace tarmek {

inline constexpr const char* kMsgErrorOpeningKey = "Error opening key";

// True when `fonts` holds a font whose PostScript name, with every "-" read as a blank, equals `name`
// (in the scan's form, "MusicSymbols Bold"), letter case ignored. When the font configuration cannot be
// loaded, shows "Error opening key" and answers false. Asks the catalogue anew on every call.
bool IsFontInstalled(std::string_view name, Type1FontCatalogue& fonts, Modal& modal);

// The outline file of the installed font `name` when it is a PFB file (it starts with the segment
// marker 0x80 0x01); the first such file when there are several. Empty otherwise. Shows nothing.
std::string GetFontFile(std::string_view name, Type1FontCatalogue& fonts);

// The PFA text of PFB data: every text segment (type 1) with each CR expanded to CR LF and every other
// byte as it is, every run of binary segments (type 2) as capital hexadecimal digits on one line
// followed by CR LF; it stops at the end-of-file segment (type 3) or at the end of the data. A standard
// font of three segments gives text, hex line, text. The reason instead when a segment's marker is not
// one of these or the data ends before the length a segment announces.
Result<std::string> PfbDataToPfa(std::string_view pfb);

// The largest PFB font read: real Type 1 fonts are tens or hundreds of kilobytes (a large CJK one a few
// megabytes); a larger file is refused before it is read.
inline constexpr size_t kPfbReadMax = size_t{64} << 20;

// The PFA text of the PFB file at `path`. The reason instead when the file cannot be read, is larger
// than kPfbReadMax, is not a sound PFB (see PfbDataToPfa) or its text does not fit in memory.
Result<std::string> PfbToPfa(const std::filesystem::path& path);

}  // namespace tarmek

#include "fonts_output/pdf_document.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "fonts_output/standard_fonts.h"
#include "platform/text.h"

namespace tarmek {

namespace fs = std::filesystem;

namespace {

// Room kept in the Info dictionary for the Producer NameProducer writes: a key of ours with blanks,
// taken out again when the Producer grows.
constexpr const char* kPaddingKey = "/TarmekPadding";
constexpr size_t kPadding = 96;

std::string Number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// A PostScript string literal of `bytes`.
std::string PsString(const std::string& bytes) {
  std::string s = "(";
  for (unsigned char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c < 0x20 || c > 0x7e) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      s += buf;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + ")";
}

// The code points of `bytes` read as UTF-8; nothing when they are not UTF-8.
std::optional<std::vector<char32_t>> Utf8CodePoints(const std::string& bytes) {
  std::vector<char32_t> points;
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (more < 0 || i + more >= bytes.size()) return std::nullopt;
    char32_t point = more == 0 ? c : c & (0x3f >> more);
    for (int k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next >> 6) != 2) return std::nullopt;
      point = (point << 6) | (next & 0x3f);
    }
    if (point > 0x10ffff || (point >= 0xd800 && point < 0xe000)) return std::nullopt;
    points.push_back(point);
    i += more + 1;
  }
  return points;
}

void AppendUtf16Unit(std::string& hex, unsigned unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", unit & 0xffff);
  hex += buf;
}

std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The first header comment `key` ("%%Title:") of the file's text, what follows it.
std::optional<std::string> HeaderComment(const std::string& text, const std::string& key) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line(text.data() + at, end - at);
    if (line.rfind("%%EndComments", 0) == 0) break;
    if (line.rfind(key, 0) == 0) {
      std::string value(line.substr(key.size()));
      if (!value.empty() && value.back() == '\r') value.pop_back();
      return value;
    }
    if (!line.empty() && line[0] != '%') break;  // the header ends at the first line of PostScript
    at = end + 1;
  }
  return std::nullopt;
}

// The output intent of the standard: Ghostscript's ICC profile as a stream, the OutputIntent
// dictionary, and the catalogue's OutputIntents.
std::string OutputIntent(PdfStandard standard) {
  if (standard == PdfStandard::kPlain) return {};
  const bool pdfa = standard == PdfStandard::kPdfA2b;
  const fs::path profile = GhostscriptIccFolder() / (pdfa ? "default_gray.icc" : "default_cmyk.icc");
  std::string ps;
  ps += "[ /_objdef {TarmekProfile} /type /stream /OBJ pdfmark\n";
  ps += std::string("[ {TarmekProfile} << /N ") + (pdfa ? "1" : "4") + " >> /PUT pdfmark\n";
  ps += "[ {TarmekProfile} " + PsString(profile.string()) + " (r) file /PUT pdfmark\n";
  ps += "[ /_objdef {TarmekIntent} /type /dict /OBJ pdfmark\n";
  if (pdfa) {
    ps += "[ {TarmekIntent} << /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile {TarmekProfile} "
          "/OutputConditionIdentifier (Gray) /Info (Ghostscript default_gray.icc) >> /PUT pdfmark\n";
  } else {
    ps += "[ {TarmekIntent} << /Type /OutputIntent /S /GTS_PDFX /DestOutputProfile {TarmekProfile} "
          "/OutputCondition (Ghostscript default CMYK) /OutputConditionIdentifier (Custom) "
          "/RegistryName (http://www.color.org) /Info (Ghostscript default_cmyk.icc) >> /PUT pdfmark\n";
  }
  ps += "[ {Catalog} << /OutputIntents [ {TarmekIntent} ] >> /PUT pdfmark\n";
  return ps;
}

// The EPS drawn on the current page with its point (0, 0) where the page device's Install puts it.
// The file's showpage and page size requests are taken away, and one showpage ends the page whatever
// the file leaves on the stacks; the page is shown before the restore, which would take the bbox
// device's box with it.
// The page is left open when not `close`: the end of the job's last page comes from Ghostscript's
// command line (WritePdf), after the input, where no file can reach it.
void AppendPage(std::string& ps, const PreparedEps& eps, bool close, const std::string& after_showpage = {}) {
  ps +=
      "/TarmekEpsState save def\n"
      "/TarmekDictCount countdictstack def\n"
      "/TarmekOpCount count 1 sub def\n"
      "userdict begin\n"
      "/showpage { } def\n"
      "/setpagedevice { pop } def\n"
      "0 setgray 0 setlinecap 1 setlinewidth 0 setlinejoin 10 setmiterlimit [ ] 0 setdash newpath\n"
      "%%BeginDocument: tarmek\n";
  ps += eps.text;
  ps += "\n%%EndDocument\n";
  if (!close) return;
  ps +=
      "count TarmekOpCount sub { pop } repeat\n"
      "countdictstack TarmekDictCount sub { end } repeat\n"
      "(\\n) print flush systemdict /showpage get exec\n";
  ps += after_showpage;
  ps += "TarmekEpsState restore\n";
}

void AppendPageDevice(std::string& ps, const PsBox& page) {
  ps += "<< /PageSize [" + Number(page.Width()) + " " + Number(page.Height()) + "] /Install { " +
        Number(-page.left) + " " + Number(-page.bottom) + " translate } >> setpagedevice\n";
}

}  // namespace

std::optional<PdfStandard> PdfStandardNamed(const std::string& name) {
  const std::string n = ToLower(name);
  if (n == "pdfa-2b") return PdfStandard::kPdfA2b;
  if (n == "pdfx-3") return PdfStandard::kPdfX3;
  return std::nullopt;
}

std::string PdfStandardTitle(PdfStandard standard) {
  switch (standard) {
    case PdfStandard::kPdfA2b: return "PDF/A-2b";
    case PdfStandard::kPdfX3: return "PDF/X-3";
    default: return "PDF";
  }
}

fs::path GhostscriptIccFolder() {
  static const fs::path folder = [] {
    std::vector<fs::path> candidates;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/share/ghostscript", ec))
      candidates.push_back(e.path() / "iccprofiles");
    std::sort(candidates.rbegin(), candidates.rend());  // the newest version first
    candidates.push_back("/usr/share/color/icc/ghostscript");
    for (const fs::path& c : candidates)
      if (fs::is_regular_file(c / "default_gray.icc", ec) && fs::is_regular_file(c / "default_cmyk.icc", ec))
        return fs::canonical(c, ec);
    return fs::path();
  }();
  return folder;
}

PdfInfo PdfInfoOf(const PreparedEps& eps, const fs::path& file) {
  PdfInfo info;
  if (std::optional<std::string> title = HeaderComment(eps.text, "%%Title:")) info.title = Trim(*title);
  if (info.title.empty()) info.title = file.filename().string();
  if (std::optional<std::string> creator = HeaderComment(eps.text, "%%Creator:")) info.creator = Trim(*creator);
  return info;
}

std::string PdfTextString(const std::string& text) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
  if (ascii) return PsString(text);
  std::vector<char32_t> points;
  if (std::optional<std::vector<char32_t>> utf8 = Utf8CodePoints(text)) points = *utf8;
  else
    for (unsigned char c : text) points.push_back(c);
  std::string hex = "<FEFF";
  for (char32_t p : points) {
    if (p < 0x20) p = ' ';
    if (p >= 0x10000) {
      p -= 0x10000;
      AppendUtf16Unit(hex, 0xd800 + (p >> 10));
      AppendUtf16Unit(hex, 0xdc00 + (p & 0x3ff));
    } else {
      AppendUtf16Unit(hex, p);
    }
  }
  return hex + ">";
}

namespace {

// Ghostscript 10's PDF/A output takes a DOCINFO text only when it needs no escape as a PDF string: on
// "(", ")", a backslash or any character beyond ASCII it aborts ("Text string detected in DOCINFO cannot be
// represented in XMP"), and every SCORE 4 file's "%%Creator: SCORE (tm) Ver. 4.00" has them. There they
// become "[", "]", "/" and one "?" a character.
std::string PdfAInfoText(const std::string& text) {
  std::string plain;
  std::optional<std::vector<char32_t>> points = Utf8CodePoints(text);
  if (!points) points = std::vector<char32_t>(text.begin(), text.end());
  for (char32_t c : *points) {
    if (c == '(') c = '[';
    else if (c == ')') c = ']';
    else if (c == '\\') c = '/';
    else if (c < 0x20 || c > 0x7e) c = c < 0x20 ? ' ' : '?';
    plain += static_cast<char>(c);
  }
  return plain;
}

}  // namespace

PdfJob BuildPdfJob(const std::vector<PdfPage>& pages, const std::string& font_text, const PdfInfo& info,
                   const PdfOptions& options) {
  PdfJob job;
  job.arguments = {"-sDEVICE=pdfwrite", "-dPDFSETTINGS=/prepress", "-dAutoRotatePages=/None",
                   "-dEmbedAllFonts=true"};
  if (options.standard != PdfStandard::kPlain) {
    // Music is black: everything in gray, which both standards take with their output intent.
    job.arguments.insert(job.arguments.end(),
                         {options.standard == PdfStandard::kPdfA2b ? "-dPDFA=2" : "-dPDFX",
                          "-dPDFACompatibilityPolicy=2", "-sColorConversionStrategy=Gray",
                          "-sProcessColorModel=DeviceGray",
                          "--permit-file-read=" + (GhostscriptIccFolder() / "").string()});
  }
  std::string& ps = job.postscript;
  size_t size = font_text.size() + 4096;
  for (const PdfPage& p : pages) size += (p.eps->text.size() + 1024) * (options.measure ? 2 : 1);
  ps.reserve(size);
  // A page size that a file asks for (SCORE's ledger line) is not ours to follow: each page has its own.
  ps += "statusdict /setpage known { currentglobal true setglobal statusdict /setpage { pop pop pop } put "
        "setglobal } if\n";
  const bool pdfa = options.standard == PdfStandard::kPdfA2b;
  ps += "[ /Title " + PdfTextString(pdfa ? PdfAInfoText(info.title) : info.title);
  if (!info.creator.empty()) ps += " /Creator " + PdfTextString(pdfa ? PdfAInfoText(info.creator) : info.creator);
  if (!options.producer.empty()) ps += std::string(" ") + kPaddingKey + " (" + std::string(kPadding, ' ') + ")";
  if (options.standard == PdfStandard::kPdfX3) ps += " /GTS_PDFXVersion (PDF/X-3:2002) /Trapped /False";
  ps += " /DOCINFO pdfmark\n";
  ps += OutputIntent(options.standard);
  if (!font_text.empty()) {
    ps += font_text;
    ps += "\n";
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    const PdfPage& page = pages[i];
    ps += "(" + std::string(kPageMarker) + std::to_string(i + 1) + "\\n) print flush\n";
    if (options.measure) {
      // As large a page as the bbox device takes: it draws nothing, so that costs nothing.
      const PsBox around = MeasurePageAround(
          page.area, (kLargestMeasurePage - std::max(page.area.Width(), page.area.Height())) / 2 - 1);
      job.measure_areas.push_back(around);
      ps += "/TarmekPdfDevice currentdevice def /bbox finddevice setdevice\n";
      AppendPageDevice(ps, around);
      // The bbox device's line is the last before this one: what the file prints comes before showpage.
      AppendPage(ps, *page.eps, true,
                 "(\\n" + std::string(kMeasureMarker) + std::to_string(i + 1) + "\\n) print flush\n");
      ps += "TarmekPdfDevice setdevice\n";
    }
    AppendPageDevice(ps, page.area);
    if (options.standard != PdfStandard::kPlain)
      ps += "[ /TrimBox [0 0 " + Number(page.area.Width()) + " " + Number(page.area.Height()) + "] /PAGE pdfmark\n";
    if (!page.bookmark.empty())
      ps += "[ /Title " + PdfTextString(page.bookmark) + " /Page " + std::to_string(i + 1) +
            " /View [/XYZ null null null] /OUT pdfmark\n";
    AppendPage(ps, *page.eps, i + 1 < pages.size());
  }
  return job;
}

bool ReadPageMeasures(const std::string& messages, const std::vector<PsBox>& areas,
                      std::vector<std::optional<PsBox>>& ink) {
  ink.clear();
  const std::string key = "\n%%HiResBoundingBox:";
  size_t from = 0;
  for (size_t i = 0; i < areas.size(); ++i) {
    // The measure of page i: the bbox device's line last before the page's marker.
    const size_t marker = messages.find("\n" + std::string(kMeasureMarker) + std::to_string(i + 1) + "\n", from);
    if (marker == std::string::npos) return false;
    size_t at = messages.rfind(key, marker);
    if (at == std::string::npos || at < from) return false;
    from = marker + 1;
    at += key.size();
    const size_t end = std::min(messages.find('\n', at), messages.size());
    std::istringstream in(messages.substr(at, end - at));
    in.imbue(std::locale::classic());
    double v[4];
    if (!(in >> v[0] >> v[1] >> v[2] >> v[3])) return false;
    const PsBox& page = areas[i];
    if (v[2] > v[0] || v[3] > v[1])
      ink.push_back(PsBox{v[0] + page.left, v[1] + page.bottom, v[2] + page.left, v[3] + page.bottom});
    else
      ink.push_back(std::nullopt);
  }
  return ink.size() == areas.size();
}

PsBox MeasurePageAround(const PsBox& area, double room) {
  return PsBox{std::floor(area.left - room), std::floor(area.bottom - room), std::ceil(area.right + room),
               std::ceil(area.top + room)};
}

std::string FontsNotInstalledText(const std::vector<std::string>& fonts) {
  std::string names;
  for (size_t i = 0; i < fonts.size(); ++i) {
    if (i > 0) names += i + 1 == fonts.size() ? " and " : ", ";
    names += fonts[i];
  }
  return (fonts.size() == 1 ? "the font " : "the fonts ") + names + (fonts.size() == 1 ? " is" : " are") +
         " not installed";
}

PdfMade MakeEpsPdf(const fs::path& eps, const fs::path& out_folder, Type1FontCatalogue& fonts, Modal& modal,
                   const ChildLimits& limits, const PdfOptions& options, const StopSignal* stop) {
  PdfMade made;
  made.pdf = PdfNameFor(eps, out_folder);
  PreparedEps prepared;
  try {
    prepared = PrepareEps(eps, fonts, modal);
  } catch (const FontScanError& e) {
    made.error = e.what();
    return made;
  }
  made.missing_fonts = prepared.missing_fonts;
  made.declared = prepared.declared;
  if (!made.missing_fonts.empty() && !options.allow_substitutes) {
    made.fonts_refused = true;
    made.error = FontsNotInstalledText(made.missing_fonts);
    return made;
  }
  if (!prepared.box_refused.empty()) {
    made.error = "the file declares a bounding box that is not four whole numbers: " + prepared.box_refused;
    return made;
  }
  if (!prepared.declared || prepared.declared->Width() <= 0 || prepared.declared->Height() <= 0) {
    made.error = "the file declares no bounding box to size the page by";
    return made;
  }
  const PdfJob job = BuildPdfJob({PdfPage{&prepared, *prepared.declared, ""}}, "", PdfInfoOf(prepared, eps), options);
  Placed placed;
  const GhostscriptOutcome o = WritePdf(
      job.arguments, job.postscript, made.pdf, limits,
      [&](const fs::path& file) {
        if (!options.producer.empty()) NameProducer(file, options.producer);
      },
      &placed, stop);
  made.moved_aside = placed.moved_aside;
  made.unchanged = placed.unchanged;
  made.ok = o.ok;
  made.error = o.error;
  std::vector<std::optional<PsBox>> ink;
  if (o.ok && options.measure && ReadPageMeasures(o.child.err, job.measure_areas, ink)) {
    made.measured = true;
    made.ink = ink.front();
    made.measure_page = job.measure_areas.front();
  }
  return made;
}

bool NameProducer(const fs::path& pdf, const std::string& program) {
  std::string data;
  {
    std::ifstream in(pdf, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The Info dictionary: the object that holds "/Producer(" and our padding key.
  const size_t padding = data.rfind(kPaddingKey);
  if (padding == std::string::npos) return false;
  const size_t begin = data.rfind(" obj", padding);
  const size_t end = data.find("endobj", padding);
  if (begin == std::string::npos || end == std::string::npos) return false;
  const size_t body = begin + 4;
  std::string info = data.substr(body, end - body);
  const size_t pad_at = info.find(kPaddingKey);
  const size_t pad_open = info.find('(', pad_at);
  const size_t pad_close = pad_open == std::string::npos ? pad_open : info.find(')', pad_open);
  const size_t producer_at = info.find("/Producer(");
  if (pad_close == std::string::npos || producer_at == std::string::npos) return false;
  const size_t producer_end = info.find(')', producer_at);
  if (producer_end == std::string::npos) return false;
  const std::string ghostscript = info.substr(producer_at + 10, producer_end - producer_at - 10);
  if (ghostscript.find_first_of("\\(") != std::string::npos) return false;
  const std::string producer = program + " with " + ghostscript;

  std::string new_info = info;
  new_info.erase(pad_at, pad_close + 1 - pad_at);
  const size_t p = new_info.find("/Producer(");
  const std::string escaped = PsString(producer);
  new_info.replace(p + 10, ghostscript.size(), escaped.substr(1, escaped.size() - 2));
  if (new_info.size() > info.size()) return false;
  new_info.append(info.size() - new_info.size(), ' ');

  // The XMP packet: the same Producer, paid for by the packet's own trailing blanks.
  const std::string xmp_old = "pdf:Producer='" + XmlEscaped(ghostscript) + "'";
  const std::string xmp_new = "pdf:Producer='" + XmlEscaped(producer) + "'";
  const size_t xmp_at = data.find(xmp_old);
  if (xmp_at != std::string::npos) {
    const size_t packet_end = data.find("<?xpacket end=", xmp_at);
    if (packet_end == std::string::npos) return false;
    const size_t grow = xmp_new.size() - xmp_old.size();
    // The blanks just before the packet's end, over as many lines as it takes.
    std::string blanks_region = data.substr(xmp_at + xmp_old.size(), packet_end - xmp_at - xmp_old.size());
    size_t spaces = 0;
    for (size_t k = blanks_region.size(); k-- > 0 && (blanks_region[k] == ' ' || blanks_region[k] == '\n');)
      spaces += blanks_region[k] == ' ';
    if (spaces < grow) return false;
    size_t to_remove = grow;
    for (size_t k = blanks_region.size(); k-- > 0 && to_remove > 0;) {
      if (blanks_region[k] == ' ') {
        blanks_region.erase(k, 1);
        --to_remove;
      }
    }
    data.replace(xmp_at, packet_end - xmp_at, xmp_new + blanks_region);
  }
  data.replace(body, info.size(), new_info);

  std::ofstream out(pdf, std::ios::binary | std::ios::in | std::ios::out);
  if (!out) return false;
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace tarmek

#include "platform/fontconfig_fonts.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

namespace tarmek {

namespace {

// The configuration with its fonts; null when its file cannot be read or parsed.
FcConfig* LoadConfig(const std::string& config_file) {
  FcConfig* config = FcConfigCreate();
  if (!config) return nullptr;
  // A null name makes fontconfig take $FONTCONFIG_FILE, else its default fonts.conf.
  const FcChar8* name = config_file.empty() ? nullptr : reinterpret_cast<const FcChar8*>(config_file.c_str());
  if (!FcConfigParseAndLoad(config, name, FcTrue) || !FcConfigBuildFonts(config)) {
    FcConfigDestroy(config);
    return nullptr;
  }
  return config;
}

std::vector<InstalledType1Font> Type1FontsOf(FcConfig* config) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("Type 1"));
  FcObjectSet* objects = FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FILE, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  std::vector<InstalledType1Font> fonts;
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8* ps_name = nullptr;
    FcChar8* file = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_POSTSCRIPT_NAME, 0, &ps_name) != FcResultMatch) continue;
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    fonts.push_back({reinterpret_cast<const char*>(ps_name), reinterpret_cast<const char*>(file)});
  }
  if (set) FcFontSetDestroy(set);
  // fontconfig gives no order of its own: the same fonts always come in the same order.
  std::sort(fonts.begin(), fonts.end(), [](const InstalledType1Font& a, const InstalledType1Font& b) {
    return std::tie(a.postscript_name, a.file) < std::tie(b.postscript_name, b.file);
  });
  return fonts;
}

// What a loaded configuration was read from: every configuration file, configuration folder and font
// folder with its modification time (nanoseconds; -1 when it was missing). The list is still the
// system's while every one of them is unchanged.
struct Stamp {
  std::string path;
  long long mtime_ns = -1;
  bool operator==(const Stamp&) const = default;
};

long long MtimeNs(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

void AddStamps(FcStrList* list, std::vector<Stamp>& stamps) {
  if (!list) return;
  while (FcChar8* s = FcStrListNext(list)) {
    const std::string path(reinterpret_cast<const char*>(s));
    stamps.push_back({path, MtimeNs(path)});
  }
  FcStrListDone(list);
}

std::vector<Stamp> StampsOf(FcConfig* config) {
  std::vector<Stamp> stamps;
  AddStamps(FcConfigGetConfigFiles(config), stamps);
  AddStamps(FcConfigGetConfigDirs(config), stamps);
  AddStamps(FcConfigGetFontDirs(config), stamps);
  return stamps;
}

// A file system's clock ticks coarsely (a few milliseconds): a change within the tick of a folder's last
// one leaves its time as it was. Stamps that recent when the list was read are not trusted.
constexpr long long kTrustAfterNs = 2'000'000'000LL;

bool Fresh(const std::vector<Stamp>& stamps, long long now_ns) {
  return std::none_of(stamps.begin(), stamps.end(),
                      [&](const Stamp& s) { return s.mtime_ns >= 0 && now_ns - s.mtime_ns < kTrustAfterNs; });
}

long long NowNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct Listed {
  std::vector<InstalledType1Font> fonts;
  std::vector<Stamp> stamps;
  bool trusted = false;  // the stamps were old enough when read
};

std::mutex g_mutex;
std::map<std::string, Listed> g_listed;  // by configuration file ("" and $FONTCONFIG_FILE told apart)

}  // namespace

std::optional<std::vector<InstalledType1Font>> FontconfigFonts::ListType1Fonts() {
  const char* env = std::getenv("FONTCONFIG_FILE");
  const std::string key = config_file_.empty() ? std::string("\n") + (env ? env : "") : config_file_;
  std::lock_guard lock(g_mutex);
  if (auto it = g_listed.find(key); it != g_listed.end() && it->second.trusted) {
    std::vector<Stamp> now;
    now.reserve(it->second.stamps.size());
    for (const Stamp& s : it->second.stamps) now.push_back({s.path, MtimeNs(s.path)});
    if (now == it->second.stamps) return it->second.fonts;
  }
  FcConfig* config = LoadConfig(config_file_);
  if (!config) {
    g_listed.erase(key);
    return std::nullopt;
  }
  Listed listed{Type1FontsOf(config), StampsOf(config)};
  FcConfigDestroy(config);
  listed.trusted = Fresh(listed.stamps, NowNs());
  auto fonts = listed.fonts;
  g_listed[key] = std::move(listed);
  return fonts;
}

}  // namespace tarmek

#pragma once
// tarmek32-cli thumbnail -s SIZE IN OUT.png: the page of an EPS file as a PNG picture whose longer side is
// SIZE pixels, for file managers (the package's freedesktop thumbnailer runs it). The page is drawn as
// the page window draws it: Ghostscript in a child process with -dSAFER and the time and memory limits,
// the installed Type 1 fonts the file names put in, the declared %%BoundingBox as the picture's area.
// OUT is written beside itself and renamed into place when whole: a file that stands there is replaced
// (a thumbnailer's output is its own), and on failure nothing is left.

#include "cli/streams.h"

namespace tarmek::cli {

// The largest SIZE.
inline constexpr int kMaxThumbnailSize = 4096;

struct Arguments;

// thumbnail over the arguments read (command_table.cpp): -s SIZE, IN and OUT. Its exit status.
int RunThumbnail(const Arguments& args, Streams& streams);

}  // namespace tarmek::cli

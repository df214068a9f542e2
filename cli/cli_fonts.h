#pragma once
// The font and printing commands of tarmek32-cli:
//
//   tarmek32-cli fonts FILE                      the font usage report of an EPS file
//   tarmek32-cli pfa FILE.pfb                    a PFB font as the PFA text that printing puts into a job
//   tarmek32-cli print [--printer NAME] FILE...  EPS files sent as raw PostScript jobs, fonts put in
//
// Messages go to standard error, one line each; results to standard output.

#include "cli/streams.h"

namespace tarmek::cli {

struct Arguments;

// fonts, pfa and print over the arguments read (command_table.cpp), with their exit status.
int RunFonts(const Arguments& args, Streams& streams);
int RunPfa(const Arguments& args, Streams& streams);
int RunPrint(const Arguments& args, Streams& streams);

}  // namespace tarmek::cli

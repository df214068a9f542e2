#pragma once
// What every child the program starts does between fork and exec: only async-signal-safe calls, since
// the program has threads.

namespace tarmek {

// The usual reactions to the signals a program may have set aside (handlers are reset by exec, but
// ignored signals would stay ignored), no signal blocked, and every descriptor from 3 up closed at
// exec: descriptors opened elsewhere in the program without close-on-exec do not reach the child.
void PrepareChildForExec();

}  // namespace tarmek

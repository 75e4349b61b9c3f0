#pragma once
#include "foundation/ThreadContext.h"

// Reads the host configuration values a thread keeps (ThreadHostSettings) into its context;
// every Init of the thread calls it again, so a changed host configuration counts from there.
void LoadThreadHostSettings(CThreadContext& context);

// The calling thread's settings from its last Init. A thread without them (no context, or a
// context made outside Init) gets the host's current values, read now.
const ThreadHostSettings& CurrentThreadHostSettings();

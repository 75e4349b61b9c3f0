#pragma once

// True when the system's ANSI code page is 950 (Big5). Read on every call; no state.
bool IsBig5CodePage();
// True when the system's ANSI code page is 936 (GBK). Read on every call; no state.
bool IsGbkCodePage();

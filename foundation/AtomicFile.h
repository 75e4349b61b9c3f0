#pragma once
#include <functional>
#include <string>

// Replaces path with data so that a reader, or a crash at any moment, sees either the old file
// whole or the new one whole: the bytes go to a temporary file (mode 0600, name starting with
// ".") in the same folder, are synced, renamed onto path, and the folder is synced. The file
// ends up 0600. False with an errno text in *reason; the temporary file is then gone.
bool WriteFileAtomically(const std::string& path, const std::string& data, std::string* reason);

// Tests only: called with path after the temporary file is synced and before the rename;
// an empty function removes the hook.
void SetAtomicWriteHookForTesting(std::function<void(const std::string& path)> hook);

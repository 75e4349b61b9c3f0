#pragma once
#include <string>

// File-type filters as file dialogs take them: description "|" pattern "|" description "|"
// pattern ..., for example "Text (*.txt)|*.txt|All (*.*)|*.*"; descriptions hold "(". Entries
// count from 1. Extensions are compared without regard to letter case. Each helper has a twin
// of the same behaviour.

// The text after the first '.' of the pattern of entry index, up to the next "|" ("*" for
// "*.*"); empty for an empty filter, an index below 1 or past the last entry, or a pattern
// without '.'.
std::string GetFilterExtension(const std::string& filter, int index);
std::string GetFilterExtension2(const std::string& filter, int index);

// The entry whose description or pattern holds "*." and the extension of path; 1 when path has
// no extension or no entry matches.
int GetFilterIndex(const std::string& filter, const std::string& path);
int GetFilterIndex2(const std::string& filter, const std::string& path);

// filter with the entry of path's extension moved to the front, the others keeping their
// order; filter unchanged when path has no extension, no pattern matches or the entry is
// already first.
std::string MoveFilterEntryFirst(const std::string& filter, const std::string& path);
std::string MoveFilterEntryFirst2(const std::string& filter, const std::string& path);

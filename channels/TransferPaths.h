#pragma once
#include <string>
#include <vector>

// Path texts of the transfers. Both '/' and '\' separate; a byte with its high bit set starts
// a double-byte character whose second byte is never taken for a separator.

// The non-empty pieces of path between separators, in order.
std::vector<std::string> SplitPathPieces(const std::string& path);
// sep + piece for every piece; sep alone when there is none.
std::string JoinRooted(const std::vector<std::string>& pieces, char sep);
// Whether the pieces of base stand, as whole pieces and in order, anywhere in pieces. An empty
// base is in every path.
bool HoldsPieces(const std::vector<std::string>& pieces, const std::vector<std::string>& base);
// "\\server\..." or "//server/...".
bool IsUncPath(const std::string& path);
// One left-to-right pass that replaces each non-overlapping pair of c by one c.
std::string CollapsePairs(const std::string& text, char c);

// A file-exchange connector's send needs its local folder FLPATH: without it the local files
// would be looked for at the file system's root. False, with the failure text logged and in
// errBuf, when folder is empty; nothing has been read or deleted then.
bool HasLocalFolder(const std::string& folder, char* errBuf, int errLen);

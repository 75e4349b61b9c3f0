#pragma once
#include <string>

// How a continued-query script receives its inputs: the host's stored script holds the
// placeholders "$$REQUEST", "$$RESPONSE", "$$QRYCNT" and "$$LOCALFILE", each replaced by one
// string literal.

// The request as the script sees it: each double quote as "VbScriptKPXClient", each CR LF as
// "vbCrLfKPXClient", each other LF as "vbLfKPXClient" (a script turns them back with Replace).
std::string ContinueRequestValue(const std::string& requestText);
// The answer as the script sees it: double quotes, CR LF and LF removed.
std::string ContinueResponseValue(const std::string& responseText);

// The script with the placeholders replaced in one scan from left to right: an inserted value
// is never searched again. The path literal doubles any quote it holds.
std::string PrepareContinueScript(const std::string& script, const std::string& requestText,
                                  const std::string& responseText, const std::string& queryNumber,
                                  const std::string& path);

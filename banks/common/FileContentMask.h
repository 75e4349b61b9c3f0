#pragma once
#include <string>
#include <vector>

#include "foundation/LogMask.h"

// File and receipt contents never reach a log line: these give the text to log in their place
// (HiddenContentText, foundation/LogMask.h, for a content of its own).

// text with the content of every <name>...</name> element of the listed names replaced by
// maskText, or by HiddenContentText of its size when maskText is null. An element whose end
// tag is missing is masked to the end of the text.
std::string MaskElementContents(const std::string& text, const std::vector<std::string>& names,
                                const char* maskText = nullptr);
// text with what follows each marker, up to terminator (or the end), replaced by
// HiddenContentText of its size; for contents carried as "file_content=...\r\n\r\n".
std::string MaskMarkedContent(const std::string& text, const std::string& marker, const std::string& terminator);

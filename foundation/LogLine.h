#pragma once
#include <string>

// prefix, then text with each "><" starting a new line, so that a one-line XML message reads
// element by element in the log. Built in one buffer: messages may be large.
std::string LogLine(const std::string& prefix, const std::string& text);
// The same into line, which keeps its memory (a caller may reuse one buffer).
void BuildLogLine(std::string& line, const std::string& prefix, const std::string& text);
// text alone with each "><" written ">\r\n<", for a log text built around it.
std::string TagBreaks(const std::string& text);

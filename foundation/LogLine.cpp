/*
 * Breaks one-line XML into log lines by copying it in runs, each ending between a ">" and the "<"
 * after it.
 */
#include "foundation/LogLine.h"

std::string LogLine(const std::string& prefix, const std::string& text) {
    std::string line;
    BuildLogLine(line, prefix, text);
    return line;
}

std::string TagBreaks(const std::string& text) { return LogLine(std::string(), text); }

void BuildLogLine(std::string& line, const std::string& prefix, const std::string& text) {
    line.clear();
    line.reserve(prefix.size() + text.size() + text.size() / 8);
    line += prefix;
    std::size_t start = 0;
    for (std::size_t pos = text.find("><"); pos != std::string::npos; pos = text.find("><", start)) {
        // The ">" stays on its line: "a><b" gives "a>", a line break and "<b".
        line.append(text, start, pos + 1 - start).append("\r\n");
        start = pos + 1;
    }
    line.append(text, start, std::string::npos);
}

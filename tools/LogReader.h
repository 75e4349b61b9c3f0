#pragma once
#include <string>
#include <vector>

// Reads back the enciphered log files that WriteLog writes. Deciphering goes through the
// enciphering binding (QVCrypt), which must be bound to the same library the writer used.
struct LogEntry {
    std::string file;  // the file's name within the folder
    std::string text;  // the plain entry: time stamp, "[" + log name + "]", text, CR LF
};

// One stored line (Base64 of the enciphered entry, without its CR LF) to its plain entry.
bool DecipherLogLine(const std::string& line, const std::string& key, std::string& plain);

// Every "*.log" file directly in folder, series by series in file-number order, lines in order.
// False with a reason when the folder cannot be read or a line does not decipher.
bool ReadLogFolder(const std::string& folder, const std::string& key, std::vector<LogEntry>& out,
                   std::string* error);

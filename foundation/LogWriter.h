#pragma once
#include <string>

#include "foundation/LogMask.h"

// The one log function of the library. Each entry goes, enciphered with the log-line key
// through the host enciphering library and then Base64-encoded, to
//   <log root><YYYY>/<YYYYMMDD>/<log name>_<NN>.log
// where the log name is the calling thread's OLDBNK (when not blank) or BNKTYP, and a new
// numbered file starts when the current one reaches LOGMAX bytes (60 MiB by default).
// Every text is masked first (MaskLogText, with the host's "PasswordLogXml" and
// "PasswordLogStr" as the thread read them at its Init). Never throws; an entry that cannot be
// written is dropped.
void WriteLog(const std::string& text);

// Writes one entry (line already carries "[" + name + "]") into the current file of name in
// folder, rotating at maxSize bytes. Entries of one name are written whole and in order;
// different names do not wait on each other.
void WriteLogLine(const std::string& line, const char* name, const char* folder, long long maxSize);

// Simpler writers without numbering, size limit or lock: folder + fileName + ".log".
// WriteLogToFile answers 0, or a folder-creation error code.
int WriteLogToFile(const char* message, const char* fileName, const char* folder);
void WriteLogToFile2(const std::string& message, const char* fileName, const char* folder);

// The log root folder, set by every adapter's Init from "ExtInfo.logPath" and used exactly as
// configured: nothing is added between it and the year.
void SetLogRootFolder(const std::string& folder);
std::string GetLogRootFolder();

// Whether entries can be written at all (there is a log-line key); callers skip building log
// texts when not. Warns once on standard error when there is no key.
bool LogEnabled();

// The log-line key: the setting NORVABANK_LOG_KEY, exactly eight decimal digits; empty when it
// is missing or has another form. Without it no entry can be enciphered, so none is written.
std::string GetLogLineKey();

// The log name as it may stand in a file path: one plain name, separators and ".." replaced.
std::string SafeLogName(const std::string& name);

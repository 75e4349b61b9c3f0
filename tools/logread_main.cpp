// Prints the plain entries of a day folder of enciphered log files.
//   nblogread <enciphering library .so> <day folder>
// The log-line key comes from NORVABANK_LOG_KEY (never from the command line, where other
// users could read it).
#include <iostream>
#include <string>
#include <vector>

#include "foundation/LogWriter.h"
#include "foundation/QVCrypt.h"
#include "foundation/TException.h"
#include "platform/DynamicLibrary.h"
#include "tools/LogReader.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: nblogread <enciphering library .so> <day folder>\n";
        return 2;
    }
    // The same rule as the writer's: exactly eight decimal digits.
    const std::string key = GetLogLineKey();
    if (key.empty()) {
        std::cerr << "nblogread: set NORVABANK_LOG_KEY to the log-line key (eight decimal digits)\n";
        return 2;
    }
    std::string error;
    auto library = platform::DynamicLibrary::Open(argv[1], &error);
    if (!library) {
        std::cerr << "nblogread: " << error << "\n";
        return 1;
    }
    try {
        QVCrypt::CreateInstance(library->Handle(), "nblogread");
    } catch (const TException& e) {
        std::cerr << "nblogread: " << e.GetMsg() << "\n";
        return 1;
    }
    std::vector<LogEntry> entries;
    const bool ok = ReadLogFolder(argv[2], key, entries, &error);
    for (const LogEntry& e : entries) std::cout << e.file << ": " << e.text;
    QVCrypt::DestroyInstance();
    if (!ok) {
        std::cerr << "nblogread: " << error << "\n";
        return 1;
    }
    return 0;
}

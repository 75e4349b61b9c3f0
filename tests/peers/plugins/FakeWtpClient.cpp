// The bank's receipt client library. It does what the file named by NORVABANK_FAKE_WTP says,
// one word and its arguments on the first line:
//   copy <fixture>                  the fixture is copied into the local folder under the remote name
//   error <tp_errno> <sys_errno> <text>   fails with the record filled
//   silent                          fails without touching the record
//   unterminated                    fails with errstr filled to its last byte, no terminator
// Each call appends "remote|folder|flag" as a line to that file + ".calls". Built without
// FAKE_WTP_WITH_ENTRY it exports nothing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "banks/http/common/WtpClient.h"

#ifdef FAKE_WTP_WITH_ENTRY
extern "C" __attribute__((visibility("default"))) int wtpDownLoadfile(char* remoteName, char* localFile,
                                                                      char* localDir, char* transId, int flag,
                                                                      char* work, WtpErrorRecord* error) {
    (void)work;
    const char* control = std::getenv("NORVABANK_FAKE_WTP");
    if (!control) return 99;
    {
        std::ofstream calls(std::string(control) + ".calls", std::ios::app);
        calls << remoteName << "|" << localDir << "|" << flag << "\n";
    }
    std::ifstream in(control);
    std::string line;
    std::getline(in, line);
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "copy") {
        std::string fixture;
        words >> fixture;
        const std::string target = std::string(localDir) + "/" + remoteName;
        std::ifstream from(fixture, std::ios::binary);
        std::ofstream to(target, std::ios::binary);
        to << from.rdbuf();
        std::snprintf(localFile, 256, "%s", target.c_str());
        std::snprintf(transId, 41, "T%039d", 7);
        return 0;
    }
    if (word == "error") {
        int tp = 0, sys = 0;
        words >> tp >> sys;
        std::string text;
        std::getline(words, text);
        if (!text.empty() && text[0] == ' ') text.erase(0, 1);
        error->tp_errno = tp;
        error->sys_errno = sys;
        std::snprintf(error->errstr, sizeof error->errstr, "%s", text.c_str());
        return 3;
    }
    if (word == "unterminated") {
        error->tp_errno = 1;
        error->sys_errno = 1;
        std::memset(error->errstr, 'x', sizeof error->errstr);
        return 4;
    }
    return 5;  // silent
}
#endif

// Stands in for the external archiver: appends its working folder and each argument, one a line,
// to the file FAKE_ARCHIVER_RECORD; on FAKE_ARCHIVER_STATUS 0 (or unset) it "unpacks" by writing
// FAKE_ARCHIVER_OUTPUT (a path below the last argument) with the text "unpacked"; then it exits
// with that status.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* record = std::getenv("FAKE_ARCHIVER_RECORD");
    const char* statusText = std::getenv("FAKE_ARCHIVER_STATUS");
    const int status = statusText ? std::atoi(statusText) : 0;
    if (record) {
        if (FILE* f = std::fopen(record, "a")) {
            char cwd[4096] = {0};
            std::fprintf(f, "cwd=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
            for (int i = 1; i < argc; ++i) std::fprintf(f, "arg=%s\n", argv[i]);
            std::fclose(f);
        }
    }
    const char* output = std::getenv("FAKE_ARCHIVER_OUTPUT");
    if (status == 0 && output && argc > 1) {
        std::string path = std::string(argv[argc - 1]) + "/" + output;
        for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
            ::mkdir(path.substr(0, at).c_str(), 0700);
        }
        if (FILE* f = std::fopen(path.c_str(), "w")) {
            std::fputs("unpacked", f);
            std::fclose(f);
        }
    }
    return status;
}

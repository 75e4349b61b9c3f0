// Stands in for the external archiver: appends its working folder and each argument, one a line,
// to the file FAKE_ARCHIVER_RECORD; on FAKE_ARCHIVER_STATUS 0 (or unset) it "unpacks" by writing
// FAKE_ARCHIVER_OUTPUT (a path below the last argument) with the text "unpacked", and, as an
// archiver that restores links does, makes FAKE_ARCHIVER_LINK ("<path below the last
// argument>=<target>") a symbolic link; then it exits with that status.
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
    if (status != 0 || argc < 2) return status;
    const std::string folder = argv[argc - 1];
    const auto makeParents = [](const std::string& path) {
        for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
            ::mkdir(path.substr(0, at).c_str(), 0700);
        }
    };
    if (const char* output = std::getenv("FAKE_ARCHIVER_OUTPUT")) {
        const std::string path = folder + "/" + output;
        makeParents(path);
        if (FILE* f = std::fopen(path.c_str(), "w")) {
            std::fputs("unpacked", f);
            std::fclose(f);
        }
    }
    if (const char* link = std::getenv("FAKE_ARCHIVER_LINK")) {
        const std::string text = link;
        const std::size_t at = text.find('=');
        if (at != std::string::npos) {
            const std::string path = folder + "/" + text.substr(0, at);
            makeParents(path);
            if (::symlink(text.substr(at + 1).c_str(), path.c_str()) != 0) return 99;
        }
    }
    return status;
}

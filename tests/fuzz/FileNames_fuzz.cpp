#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "foundation/FileUtils.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

const std::set<std::string> kOnDisk = {"Report.TXT", "\x81\x41.dat", "a b", "sub"};

// A folder with a few entries, made once per run and removed at exit.
struct ScratchFolder {
    ScratchFolder() {
        char pattern[] = "/tmp/norvabank-fuzz-names-XXXXXX";
        Check(mkdtemp(pattern) != nullptr);
        path = pattern;
        for (const std::string& name : kOnDisk) {
            const std::string entry = path + "/" + name;
            Check(name == "sub" ? CreateFolder(entry) : WriteWholeFile(entry, "x", "wb"));
        }
    }
    ~ScratchFolder() { DeleteDirectory(path, true); }
    std::string path;
};

const std::string& Folder() {
    static const ScratchFolder folder;
    return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::string error;
    const bool plain = IsPlainFileName(input, &error);
    Check(plain == error.empty());
    if (plain) {
        // A plain name stays itself when joined to a folder and taken apart again.
        for (const char* folder : {"dir/", "C:\\dir\\"}) {
            Check(GetFileNameFromPath(folder + input) == input);
            Check(GetFolderFromPath(folder + input) + folder[std::string(folder).size() - 1] == folder);
        }
    }
    // An exact name is a plain one without wildcards; its refusal names it too.
    std::string exactError;
    const bool exact = IsExactFileName(input, &exactError);
    Check(exact == exactError.empty());
    Check(exact == (plain && input.find_first_of("*?") == std::string::npos));

    const std::string stem = GetFileName(input, false);
    Check(GetFileName(input, true).compare(0, stem.size(), stem) == 0);
    Check(GetFileExtension(input).size() <= input.size());

    std::string name = input;
    const bool found = FindFileName(Folder(), name);
    Check(!found || plain);
    Check(!found || kOnDisk.count(name) == 1);
    Check(found || name == input);
    return 0;
}

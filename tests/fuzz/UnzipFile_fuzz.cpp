/*
 * Writes the input as an archive in a scratch folder, extracts it with UnzipFile, and aborts when
 * a failure leaves no text or something lands beside the destination in that folder.
 */
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/FileUtils.h"
#include "security/Compression.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// A folder for the archive and the extraction, made once per run and removed at exit.
struct ScratchFolder {
    ScratchFolder() {
        // mkdtemp replaces the six X characters in place, so this must be a writable array.
        char pattern[] = "/tmp/norvabank-fuzz-unzip-XXXXXX";
        Check(mkdtemp(pattern) != nullptr);
        path = pattern;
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
    const std::string archive = Folder() + "/in.zip";
    const std::string destination = Folder() + "/out";
    Check(WriteWholeFile(archive, std::string(reinterpret_cast<const char*>(data), size), "wb"));

    char errBuf[128];
    // Emptied first, so that a text found after a failure comes from UnzipFile.
    errBuf[0] = '\0';
    if (!UnzipFile(archive, destination, errBuf, sizeof errBuf)) Check(errBuf[0] != '\0');

    // Nothing may land beside the destination.
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
        const std::string name = entry.path().filename().string();
        Check(name == "in.zip" || name == "out");
    }
    // The next input extracts to the same path and must not meet these files.
    std::filesystem::remove_all(destination);
    return 0;
}

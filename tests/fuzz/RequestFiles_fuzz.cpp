// The request-file cutter of the file-exchange banks over any host message: whatever it writes
// stays directly inside FLPATH, and a failed cut leaves nothing behind.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "banks/files/sftp/SftpFileFamily.h"
#include "foundation/FileUtils.h"
#include "foundation/ThreadContext.h"

namespace {

// The folder is made once per process and shared by all inputs. mkdtemp writes the final name into
// its argument, hence the array rather than a literal.
const std::string& Scratch() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/requestfiles-fuzz-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // One level below the scratch folder, so a file that climbs out with a single "../" still
    // shows up in the listing.
    const std::string flpath = Scratch() + "/flpath";
    CThreadContext* context = ThreadContextMap::FindOrCreate(CurrentThreadKey());
    context->parameters.Set("FLPATH", flpath);
    // One byte sets all three choices: 13 gives rule 1 (13 % 3), with bits 4 and 8 both set.
    const auto rule = static_cast<Norvabank::FileContentRule>(data[0] % 3);
    const bool withPath = (data[0] & 4) != 0;
    const std::string message(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string request;
    char err[256] = {0};
    const bool ok =
        Norvabank::fileexchange::WriteRequestFiles(message, rule, (data[0] & 8) != 0, withPath, &request, err, sizeof err);
    std::vector<std::string> files;
    ListFiles(Scratch(), files, true);
    for (const std::string& file : files) {
        // The folder is compared whole, with or without its final slash, so a file in a subfolder
        // of FLPATH also aborts.
        if (GetFolderFromPath(file) != flpath && GetFolderFromPath(file) != flpath + "/") {
            std::fprintf(stderr, "file outside FLPATH: %s\n", file.c_str());
            abort();
        }
        if (!ok) {
            std::fprintf(stderr, "failed cut left %s\n", file.c_str());
            abort();
        }
        // Without this, a later failed cut would be blamed for this input's files.
        unlink(file.c_str());
    }
    return 0;
}

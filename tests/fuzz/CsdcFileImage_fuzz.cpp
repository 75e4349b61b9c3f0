// A library file as the other side, or a damaged disk, may leave it: the header scans and the
// group read must end with true or false and a text, never crash, loop without end or read
// past the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "channels/CCsdcConnect.h"
#include "foundation/QVProperty.h"
#include "foundation/ThreadContext.h"

namespace {

char s_folder[] = "/tmp/csdc_fuzz_XXXXXX";

// A folder of this run's own, removed at exit (a plain array outlives every destructor).
const char* Folder() {
    static const bool made = [] {
        if (!mkdtemp(s_folder)) std::abort();
        std::atexit([] {
            std::remove((std::string(s_folder) + "/image.dbf").c_str());
            rmdir(s_folder);
        });
        return true;
    }();
    (void)made;
    return s_folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string folder = Folder();
    const std::string path = folder + "/image.dbf";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters = QVProperty("PZJXXK=" + folder);

    Norvabank::CCsdcConnect csdc;
    char err[256] = {};
    int header = 0;
    int record = 0;
    const bool hasHeader = csdc.GetDbfHeaderLength(folder, "image.dbf", &header, err, sizeof err);
    const bool hasRecord = csdc.GetDbfRecordLength(folder, "image.dbf", &record, err, sizeof err);
    if (hasHeader && (header < 33 || static_cast<std::size_t>(header) > size)) std::abort();
    if (hasRecord && (record < 0 || record > 0xFFFF)) std::abort();
    std::string out;
    bool flag = true;
    int length = 0;
    csdc.ReadDownFileRecords("image.dbf", out, hasHeader ? header : 0, hasRecord ? record : 30, &flag, &length, err,
                             sizeof err);
    if (out.size() > size) std::abort();
    return 0;
}

// The CSDC poll over any library bytes: the group reader hands over whole records of one
// group inside the file and always moves on, and a response control record yields only
// plain data-file names.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "banks/files/csdc/CZcbBank.h"
#include "channels/CCsdcConnect.h"
#include "foundation/FileUtils.h"
#include "foundation/ThreadContext.h"

namespace {

// Made once, on the first call. The exit handler is a lambda without captures, so it reads the
// folder name from a static, which is constructed before the handler is registered and so still
// exists when it runs. The file goes first because rmdir removes only an empty folder.
const std::string& Scratch() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/csdcpoll-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        const std::string made = pattern;
        static const std::string removeAtExit = made;
        std::atexit([] {
            unlink((removeAtExit + "/down.dbf").c_str());
            rmdir(removeAtExit.c_str());
        });
        return made;
    }();
    return dir;
}

// The family's group reader, reached from outside.
class Probe : public Norvabank::CZcbBank {
public:
    using Group = CsdcFamily::Group;
    Probe() : CZcbBank(10) {}
    // One flag feeds two neighbouring arguments of ReadGroup, so they are only tried both on or
    // both off.
    bool Read(int offset, int recordLength, std::size_t groupOffset, bool tailFails, long limit, Group* group) {
        char err[256] = {};
        return ReadGroup(Scratch(), "down.dbf", offset, recordLength, groupOffset, tailFails, tailFails, limit, group,
                         err, sizeof err);
    }
};

void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte steers the run and the rest is the table image, which therefore holds at
    // least one byte.
    if (size < 2) return 0;
    const std::string image(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string path = Scratch() + "/down.dbf";
    if (!WriteWholeFile(path, image, "wb")) std::abort();
    ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters = QVProperty("BNKTYP=ZCB ;PZJXXK=" + Scratch());

    Probe probe;
    char err[256] = {};
    int header = 33;
    int record = 0;
    auto& csdc = *static_cast<Norvabank::CCsdcConnect*>(probe.GetConnect());
    if (!csdc.GetDbfHeaderLength(Scratch(), "down.dbf", &header, err, sizeof err)) header = data[0] % 64;
    // A record length of zero is replaced too, since the checks below divide by it and step by it.
    if (!csdc.GetDbfRecordLength(Scratch(), "down.dbf", &record, err, sizeof err) || record == 0) {
        record = 15 + data[0] % 48;
    }
    // The steering byte's low bits also pick the group offset, the limit and tailFails. With 7
    // they give 14, 64 and true, and the fallbacks above would give header 7 and record 22.
    const std::size_t groupOffset = (data[0] & 1) ? 14 : 15;
    const long limit = (data[0] & 2) ? 64 : 10485760;
    long long offset = header;
    // A round that goes on has a non-empty group, so offset grows each time and the image runs out
    // before the rounds do.
    for (std::size_t round = 0; round <= image.size() + 1; ++round) {
        Probe::Group group;
        if (!probe.Read(static_cast<int>(offset), record, groupOffset, (data[0] & 4) != 0, limit, &group)) break;
        if (group.data.empty() || group.tooLarge) break;
        if (group.data.size() % static_cast<std::size_t>(record) != 0) Fail("part of a record handed over");
        // Must come before the comparison, because compare throws when its start lies past the end
        // of the image.
        if (offset + static_cast<long long>(group.data.size()) > static_cast<long long>(image.size())) {
            Fail("records past the end of the file");
        }
        if (group.data.compare(0, group.data.size(), image, static_cast<std::size_t>(offset), group.data.size()) != 0) {
            Fail("records not as stored");
        }
        // The group field, cut to the record.
        const std::size_t width = std::min<std::size_t>(8, static_cast<std::size_t>(record) - groupOffset);
        // The first record's field is the key for the whole group. A record of 21 bytes with the
        // field at 15 leaves a width of 6 instead of 8.
        const std::string key = group.data.substr(groupOffset, width);
        for (std::size_t at = 0; at < group.data.size(); at += static_cast<std::size_t>(record)) {
            if (group.data.substr(at + groupOffset, width) != key) Fail("two groups in one answer");
        }
        offset += static_cast<long long>(group.data.size());
    }

    // Every stretch of the image as a response control record.
    for (std::size_t at = 0; at < image.size(); at += 80) {
        // Slices start every 80 bytes but span up to 100, so neighbours overlap by 20 and the last
        // ones may be short.
        std::string main, extension;
        Norvabank::csdc::ResponseFileNames(image.substr(at, 100), &main, &extension);
        for (const std::string* name : {&main, &extension}) {
            if (!name->empty() && !IsPlainFileName(*name)) Fail("a data-file name that is not plain");
        }
    }
    return 0;
}

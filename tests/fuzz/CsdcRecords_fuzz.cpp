// The CSDC members (ZCB, ZCC, ZCS) over library tables as the other side or a damaged disk
// may leave them: set-up from the tables' headers (InitHeadInfo), records appended
// (AppendRecords), a byte read back (ReadBackByte) and polls (Poll, BuildNoticeAnswer), with a
// fresh state file each time. The first byte chooses the member and the limits; the rest is
// cut into the down (or response control) table, the up (or request control) table, the
// request's records, a data file and the offset read back.
// For any input: no crash, leak or endless loop; every Request answer is one KPXDATA block
// with RETCOD 0, or 1 and a text; a poll hands over nothing or a well-formed notice answer
// whose content (ZCB, ZCC) is whole records of the down table as stored; nothing is written
// outside the scratch folder's own table folders and root.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "FuzzChecks.h"
#include "FuzzHost.h"
#include "banks/files/csdc/CZcbBank.h"
#include "banks/files/csdc/CZccBank.h"
#include "banks/files/csdc/CZcsBank.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "foundation/IniXml.h"
#include "foundation/QVIniPlus.h"
#include "foundation/ThreadContext.h"

namespace {

using namespace Norvabank;

using fuzzcheck::Check;

const std::string& Scratch() {
    static const std::string dir = fuzzcheck::ScratchFolder("csdcrecords-fuzz");
    return dir;
}

const char* const kFolders[] = {"up", "down", "req", "rsp", "reqdat", "rspdat", "root"};

struct Cut {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    // Two length bytes, then that many bytes (what is left when fewer).
    std::string Part() {
        std::size_t length = 0;
        for (int i = 0; i < 2; ++i) length = length << 8 | (at < size ? data[at++] : 0);
        length = std::min(length, size - at);
        std::string part(reinterpret_cast<const char*>(data) + at, length);
        at += length;
        return part;
    }
};

bool WellFormed(const std::string& xml) { return fuzzcheck::WellFormedXml(xml); }

// Makes the steps callable on one instance.
template <class Bank>
class Probe : public Bank {
public:
    Probe() : Bank(10) {}
};

void CheckKpxAnswer(char* out) {
    Check(out != nullptr, "a request without an answer");
    const std::string answer = out;
    FreeHostBuffer(out);
    Check(answer.compare(0, 9, "<KPXDATA>") == 0 && answer.find("</KPXDATA>") == answer.size() - 10,
          "an answer that is not one KPXDATA block");
    const std::string code = KpxField(answer, "RETCOD");
    Check(code == "0" || code == "1", "an answer without its code");
    if (code == "1") Check(!KpxField(answer, "ERRMSG").empty(), "a failure without a text");
    Check(WellFormed("<?xml version=\"1.0\"?>" + answer), "a request answer that is not well-formed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 65536) return 0;
    fuzzhost::Start({{"LocalFile.RootDir", Scratch() + "/root"}, {"ExtInfo.licenseKey", "licence-fuzz"}});
    fuzzhost::StartCrypt();
    const int member = data[0] % 3;
    const std::uint8_t flags = data[1];
    Cut cut{data + 2, size - 2};
    const std::string down = cut.Part();
    const std::string up = cut.Part();
    const std::string records = cut.Part();
    const std::string dataFile = cut.Part();
    const std::string offset = cut.Part();

    for (const char* folder : kFolders) Check(CreateFolder(Scratch() + "/" + folder), "no scratch folder");
    auto path = [](const char* rest) { return Scratch() + "/" + rest; };
    std::string params = std::string("BNKTYP=") + (member == 0 ? "ZCB" : member == 1 ? "ZCC" : "ZCS") +
                         " ;BNKVER=N ;PZJSXK=" + path("up") + " ;PZJXXK=" + path("down") +
                         " ;FZJSXK=up.dbf ;FZJXXK=down.dbf ;REQPTH=" + path("req") + " ;RSPPTH=" + path("rsp") +
                         " ;REQCTL=req.dbf ;RSPCTL=rsp.dbf ;REQDAT=" + path("reqdat") + " ;RSPDAT=" + path("rspdat");
    if (flags & 1) params += " ;HEDLEN=" + std::to_string(flags % 128) + " ;CONLEN=" + std::to_string(16 + flags % 48);
    if (flags & 2) params += " ;SXHLEN=" + std::to_string(flags % 100);
    if (flags & 4) params += " ;MAXFIL=" + std::to_string(flags * 4);
    ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters = QVProperty(params);
    CsdcFamily::ForgetReadIndexesForTesting();
    Check(WriteBinaryFile(path(member == 2 ? "rsp/rsp.dbf" : "down/down.dbf"), down), "no down table");
    Check(WriteBinaryFile(path(member == 2 ? "req/req.dbf" : "up/up.dbf"), up), "no up table");
    // The data file the first response record names (its bytes 32 to 55, after the header).
    const std::size_t header =
        down.size() > 9 ? (static_cast<unsigned char>(down[8]) | static_cast<unsigned char>(down[9]) << 8) : 0;
    const std::string dataName = down.size() > header ? csdc::NameAt(down.substr(header), 32, 24) : "";
    if (!dataName.empty() && IsPlainFileName(dataName)) WriteBinaryFile(path("rspdat/") + dataName, dataFile);

    std::unique_ptr<CsdcFamily> bank;
    if (member == 0) bank = std::make_unique<Probe<CZcbBank>>();
    if (member == 1) bank = std::make_unique<Probe<CZccBank>>();
    if (member == 2) bank = std::make_unique<Probe<CZcsBank>>();

    const std::string content = Base64Encode(records);
    const std::string append =
        "<KPXDATA><BUSETYPE>ZJSXK</BUSETYPE><FILENAME>up.dbf</FILENAME><FILECONT>" + content + "</FILECONT><REQ>" +
        content + "</REQ><REQDATAHEAD>" + Base64Encode("00") + "</REQDATAHEAD><REQDATABODY>" + Base64Encode(dataFile) +
        "</REQDATABODY></KPXDATA>";
    const std::string readBack = "<KPXDATA><BUSETYPE>SXCLBZ</BUSETYPE><FILENAME>up.dbf</FILENAME><BGNINX>" + offset +
                                 "</BGNINX><INXNUM>" + std::to_string(flags % 3) + "</INXNUM></KPXDATA>";
    for (const std::string* message : {&append, &readBack}) {
        char* out = nullptr;
        char err[256] = {};
        Check(bank->Request("TRSCOD=CSDC", message->c_str(), &out, err, sizeof err) == 0, "a request that failed");
        CheckKpxAnswer(out);
    }

    std::string original;
    ReadWholeFile(path("down/down.dbf"), original, "rb");
    for (int round = 0; round < 4; ++round) {
        char* out = nullptr;
        char err[256] = {};
        const int result = bank->GetNewNotice("", &out, err, sizeof err);
        if (result != 0) {
            Check(err[0] != '\0', "a failed poll without a text");
            Check(out == nullptr, "a failed poll with an answer");
            break;
        }
        if (!out) continue;
        const std::string answer = out;
        FreeHostBuffer(out);
        Check(WellFormed(answer), "a notice answer that is not well-formed");
        QVIniPlus document;
        Check(XmlToIniPlus(answer, document), "a notice answer that does not read back");
        const QVPropertyVector found = document.GetSectionRecords("BNKFILDAT");
        Check(found.size() == 1, "a notice answer without its one record");
        if (member != 2) {
            const std::string group = Base64Decode(found[0].Get("FILCNT"));
            Check(!group.empty() && original.find(group) != std::string::npos, "records not as stored");
        } else {
            QVIniPlus inner;
            const std::string xml = Base64Decode(found[0].Get("FILCNT"));
            Check(XmlToIniPlus(xml, inner), "the response record does not read back");
            Check(WellFormed(xml), "the response record's document is not well-formed");
        }
    }

    // Only the table folders and the root hold files.
    std::vector<std::string> folders;
    ListSubFolders(Scratch(), folders);
    Check(folders.size() == sizeof kFolders / sizeof kFolders[0], "a folder beside the tables");
    std::vector<std::string> top;
    ListFiles(Scratch(), top, false);
    Check(top.empty(), "a file beside the tables");
    for (const char* folder : kFolders) DeleteDirectory(path(folder), true);
    return 0;
}

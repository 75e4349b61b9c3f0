// The SFTP file-exchange members' hand-over of the files a bank left, and their reading of the
// connector's upload report. The first byte chooses the member, the second the limits, the
// keep flag and whether a link waits among the files; the rest names and fills the files
// planted in the member's download folder under a scratch root.
// For any input: no crash or leak; the count handed over is the number of records in the
// answer, which is well-formed XML naming each file once with its content as planted (Base64,
// twice for the members that say so); a handed file has left the download folder; a link is
// never followed, so the file it points at stays as it was; nothing is written outside the
// scratch root. The upload report gives an answer only as well-formed XML, and a refused one
// a failure with a text.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FuzzChecks.h"
#include "FuzzHost.h"
#include "banks/files/sftp/CAnbBank.h"
#include "banks/files/sftp/CBnpBank.h"
#include "banks/files/sftp/CCitBank.h"
#include "banks/files/sftp/CDbsBank.h"
#include "banks/files/sftp/CHasBank.h"
#include "banks/files/sftp/CHscBank.h"
#include "banks/files/sftp/CJpmBank.h"
#include "banks/files/sftp/CScbBank.h"
#include "banks/files/sftp/CScbbBank.h"
#include "banks/files/sftp/CUobBank.h"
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
    static const std::string dir = fuzzcheck::ScratchFolder("sftphandover-fuzz");
    return dir;
}

// Makes the protected steps callable.
template <class Bank>
class Probe : public Bank {
public:
    Probe() : Bank(8) {}
    bool Upload(const std::string& reply, char** out, char* err, int len) {
        return this->PostRequestRevDataHandle(reply, out, err, len);
    }
};

struct Member {
    const char* bankType;
    bool doubleBase64;
    bool scb;        // its own scan and hand-over
    bool xmlReport;  // builds its own answer to the upload report (BNP hands the report on)
};
const Member kMembers[] = {{"ANB", false, false, true}, {"BNP", false, false, false}, {"CIT", false, false, true},
                           {"DBS", false, false, true}, {"HAS", false, false, true},  {"HSC", false, false, true},
                           {"JPM", false, false, true}, {"SCB", false, true, true},   {"SCB", false, false, true},
                           {"UOB", true, false, true}};

struct Bank {
    virtual ~Bank() = default;
    virtual int HandOver(const std::vector<std::string>& files, char** out) = 0;
    virtual bool Upload(const std::string& reply, char** out, char* err, int len) = 0;
};
template <class B>
struct Family : Bank {
    Probe<B> bank;
    int HandOver(const std::vector<std::string>& files, char** out) override {
        char err[256] = {};
        return bank.HandleBankFile(files, out, err, sizeof err, 0);
    }
    bool Upload(const std::string& reply, char** out, char* err, int len) override {
        return bank.Upload(reply, out, err, len);
    }
};
struct Scb : Bank {
    Probe<CScbBank> bank;
    int HandOver(const std::vector<std::string>& files, char** out) override {
        char err[256] = {};
        return bank.HandleBankFile(files, out, err, sizeof err);
    }
    bool Upload(const std::string& reply, char** out, char* err, int len) override {
        return bank.Upload(reply, out, err, len);
    }
};

std::unique_ptr<Bank> Make(std::size_t row) {
    switch (row) {
        case 0: return std::make_unique<Family<CAnbBank>>();
        case 1: return std::make_unique<Family<CBnpBank>>();
        case 2: return std::make_unique<Family<CCitBank>>();
        case 3: return std::make_unique<Family<CDbsBank>>();
        case 4: return std::make_unique<Family<CHasBank>>();
        case 5: return std::make_unique<Family<CHscBank>>();
        case 6: return std::make_unique<Family<CJpmBank>>();
        case 7: return std::make_unique<Scb>();
        case 8: return std::make_unique<Family<CScbbBank>>();
        default: return std::make_unique<Family<CUobBank>>();
    }
}

bool WellFormed(const std::string& xml) { return fuzzcheck::WellFormedXml(xml); }

using Input = fuzzcheck::ByteInput;

void ListAll(const std::string& folder, std::vector<std::string>& files) { ListFiles(folder, files, true); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 16384) return 0;
    const std::string root = Scratch() + "/root";
    fuzzhost::Start({{"LocalFile.RootDir", root + "/"}});
    Input in{data, size};
    const std::size_t row = in.Byte() % (sizeof kMembers / sizeof kMembers[0]);
    const Member& member = kMembers[row];
    const std::uint8_t flags = in.Byte();
    const bool keep = flags & 1;
    const bool link = flags & 2;
    std::string params = std::string("BNKTYP=") + member.bankType + " ;";
    if (keep) params += "ORIFIL=true ;";
    if (flags & 4) params += "MAXFIL=" + std::to_string(64 + (flags >> 4) * 32) + " ;";
    if (flags & 8) params += "MAXXML=" + std::to_string(100 + (flags >> 4) * 64) + " ;";
    ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters = QVProperty(params);

    const std::string incoming = root + "/Data/" + member.bankType;
    const std::string outside = Scratch() + "/outside";
    Check(CreateDirectories(incoming.c_str()) && CreateDirectories(outside.c_str()), "no scratch folders");
    const std::string target = outside + "/target";
    Check(WriteBinaryFile(target, "not the bank's"), "no link target");

    // Files: a length byte and the name, two length bytes and the content.
    std::map<std::string, std::string> planted;
    while (in.at < in.size && planted.size() < 8) {
        const std::string name = in.Bytes(1 + in.Byte() % 40);
        std::size_t length = in.Byte();
        length = (length << 8 | in.Byte()) % 4096;
        const std::string content = in.Bytes(length);
        if (!IsPlainFileName(name) || planted.count(name)) continue;
        const std::string path = incoming + "/" + name;
        if (!WriteBinaryFile(path, content)) continue;
        planted[path] = content;
    }
    const std::string linkPath = incoming + "/link.txt";
    if (link) Check(symlink(target.c_str(), linkPath.c_str()) == 0, "no link");

    std::unique_ptr<Bank> bank = Make(row);
    std::vector<std::string> files;
    if (member.scb) {
        static_cast<Scb&>(*bank).bank.ScanBankFiles(incoming, files);
    } else {
        std::vector<std::string> all;
        ListRegularFiles(incoming, all, true);
        for (const std::string& file : all) {
            if (!fileexchange::IsTemporaryName(GetFileNameFromPath(file))) files.push_back(file);
        }
        if (link) files.push_back(linkPath);  // as a listing made before the link came would
    }
    char* out = nullptr;
    const int handed = bank->HandOver(files, &out);
    Check(handed >= 0, "a negative count");
    Check((handed > 0) == (out != nullptr), "an answer without files, or files without an answer");
    if (out) {
        const std::string answer = out;
        FreeHostBuffer(out);
        Check(WellFormed(answer), "the notice file answer is not well-formed XML");
        QVIniPlus document;
        Check(XmlToIniPlus(answer, document), "the notice file answer does not read back");
        const QVPropertyVector records = document.GetSectionRecords("BNKFILDAT");
        Check(static_cast<int>(records.size()) == handed, "records and count differ");
        std::set<std::string> used;  // each planted file stands behind one record at most
        for (const QVProperty& record : records) {
            std::string content = Base64Decode(record.Get("FILCNT"));
            if (member.doubleBase64) content = Base64Decode(content);
            const std::string name = record.Get("FILNAM");
            bool found = false;
            for (const auto& file : planted) {
                const std::string bare = GetFileNameFromPath(file.first);
                const bool named = name == file.first || name == bare ||
                                   (member.scb && bare.size() == name.size() + 17 &&
                                    bare.compare(17, name.size(), name) == 0);
                if (!found && named && content == file.second && used.insert(file.first).second) found = true;
            }
            if (!found) {
                std::fprintf(stderr, "FILNAM [%s], %zu bytes [%s] raw [%s]\n", name.c_str(), content.size(), content.c_str(), record.Get("FILCNT").c_str());
                for (const auto& file : planted) std::fprintf(stderr, "planted [%s], %zu bytes [%s]\n", file.first.c_str(), file.second.size(), file.second.c_str());
            }
            Check(found, "a record that is no planted file, or not its content");
        }
    }
    // What is handed over has left the download folder; the link's target is untouched.
    std::string still;
    Check(ReadWholeFile(target, still, "rb") && still == "not the bank's", "a link was followed");
    std::vector<std::string> left;
    ListAll(root, left);
    int gone = 0;
    for (const auto& file : planted) {
        bool present = false;
        for (const std::string& path : left) present = present || path == file.first;
        if (!present) ++gone;
    }
    Check(gone >= handed, "a handed file is still waiting");
    // Nothing beside the root and the link's folder.
    std::vector<std::string> top;
    ListFiles(Scratch(), top, false);
    std::vector<std::string> folders;
    ListSubFolders(Scratch(), folders);
    for (const std::string& folder : folders) {
        const std::string name = GetFileNameFromPath(folder);
        Check(name == "root" || name == "outside" || folder == root || folder == outside, "a folder outside the root");
    }
    Check(top.empty(), "a file beside the root");
    std::vector<std::string> outsideFiles;
    ListAll(outside, outsideFiles);
    Check(outsideFiles.size() == 1, "a file written beside the link's target");

    // The upload report, from the same bytes.
    const std::string reply(reinterpret_cast<const char*>(data) + 2, size - 2);
    char err[256] = {};
    char* answer = nullptr;
    if (bank->Upload(reply, &answer, err, sizeof err)) {
        if (answer) {
            if (member.xmlReport) Check(WellFormed(answer), "the upload answer is not well-formed XML");
            FreeHostBuffer(answer);
        }
    } else {
        Check(err[0] != '\0', "a refused report without a text");
        Check(answer == nullptr, "a refused report with an answer");
    }
    DeleteDirectory(root, true);
    DeleteDirectory(outside, true);
    return 0;
}

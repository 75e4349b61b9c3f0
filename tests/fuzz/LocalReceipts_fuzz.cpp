// The readers of receipt and detail files a bank leaves in local folders: ABC U's receipt pages
// from its store, the big detail file cut into pieces and served piece by piece, the electronic
// receipt answered from its folder, the receipt batches handed over in pages, XWB's detail
// file in parts and ALP/U's bill pieces. The first byte
// chooses the reader and its options; the rest names and fills the files planted (by the
// reader's fetch where it has one) and gives the host's values.
// For any input: no crash or leak; every answer is well-formed XML of its form, and a failure
// has a text; the pieces of a detail file hold its lines as they were, in order, and a served
// piece is gone; a page deletes only receipts it carried; nothing is written outside the
// scratch folder.
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzChecks.h"
#include "banks/http/CAlpuBank.h"
#include "banks/http/CXwbBank.h"
#include "banks/http/common/EleReceipt.h"
#include "banks/http/common/ReceiptBatch.h"
#include "banks/socket/CAbcuBank.h"
#include "banks/socket/common/PieceSplit.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "foundation/ThreadContext.h"

namespace {

using fuzzcheck::Check;

const std::string& Scratch() {
    static const std::string dir = fuzzcheck::ScratchFolder("localreceipts-fuzz");
    return dir;
}

struct Input : fuzzcheck::ByteInput {
    // A length byte, then that many bytes.
    std::string Short() { return Bytes(Byte()); }
    // As the host's message gives a value: a C string.
    std::string Host() {
        const std::string text = Short();
        return text.substr(0, text.find('\0'));
    }
    // Two length bytes, then that many bytes.
    std::string Long() {
        const std::size_t high = Byte();
        return Bytes(high << 8 | Byte());
    }
};

// Up to four files (name, content) into folder; the names planted.
std::vector<std::string> Plant(Input& in, const std::string& folder) {
    std::vector<std::string> names;
    CreateDirectories(folder.c_str());
    for (int i = 0; i < 4 && in.at < in.size; ++i) {
        const std::string name = in.Short();
        const std::string content = in.Long();
        if (IsPlainFileName(name) && WriteBinaryFile(folder + "/" + name, content)) names.push_back(name);
    }
    return names;
}

void SetParameters(const std::string& text) {
    ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters = QVProperty(text);
}

std::string TakeAnswer(char* out) {
    Check(out != nullptr, "no answer");
    const std::string answer = out;
    FreeHostBuffer(out);
    return answer;
}

void AbcuPages(Input& in, std::uint8_t flags) {
    const std::string store = Scratch() + "/store";
    const std::string account = in.Short(), date = in.Short();
    SetParameters("BNKTYP=ABC ;ELREPT=" + store + " ;TRSTYP=3 ;ELEPTH=" + Scratch() + "/remote ;MAXPKT=" + std::to_string(flags * 8 - 200));
    if (IsPlainFileName(account) && IsPlainFileName(date)) {
        Plant(in, store + "/x" + date + "/" + account + "y");
    }
    const std::string name = (flags & 1) ? in.Short() : std::string();
    const std::string message = "<KPXDATA><ELREFLAG>1</ELREFLAG><ACTNBR>" + account + "</ACTNBR><ELEDAT>" + date +
                                "</ELEDAT><FILENAME>" + name + "</FILENAME><CURNUM>" + in.Short() +
                                "</CURNUM></KPXDATA>";
    // ELREFLAG "1" takes the request to the local store, never to the bank.
    CAbcuBank bank(2);
    char* out = nullptr;
    char err[512] = {};
    const int result = bank.Request("TRSCOD=ELERECEIPT", message.c_str(), &out, err, sizeof err);
    if (result != 0) Check(err[0] != '\0', "a refused receipt page without a text");
    if (!out) return;
    const std::string answer = TakeAnswer(out);
    Check(answer.compare(answer.size() - 7, 7, "</ROOT>") == 0, "a page without its end");
    Check(fuzzcheck::WellFormedXml(answer), "a receipt page that is not well-formed");
}

void Pieces(Input& in, std::uint8_t flags) {
    const std::string folder = Scratch() + "/pieces";
    CreateDirectories(folder.c_str());
    const std::string content = in.Long();
    Check(WriteBinaryFile(folder + "/detail.txt", content), "no detail file");
    char err[512] = {};
    const std::size_t pieceSize = 1 + flags % 64;
    if (!SplitBigFile(folder, "detail.txt", pieceSize, err, sizeof err)) {
        Check(err[0] != '\0', "a failed split without a text");
        return;
    }
    // The lines as the pieces must hold them: each ended by one line feed, a CR before it dropped.
    std::string expected;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        std::string line = content.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        expected += line + "\n";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::string joined;
    std::string piece = "detail.txt001";
    int served = 0;
    while (!piece.empty() && served < 1000) {
        Check(IsPieceName(piece), "a piece name the host may not ask for");
        const std::string next = NextPieceName(folder, piece);
        std::string part;
        if (!TakePiece(folder, piece, part, err, sizeof err)) break;
        Check(!PathExists(folder + "/" + piece), "a served piece is still there");
        joined += part;
        piece = next;
        ++served;
    }
    Check(joined == expected, "the pieces do not hold the file's lines");
    IsPieceName(in.Short());
}

void EleReceipt(Input& in, std::uint8_t flags) {
    const std::string folder = Scratch() + "/ele";
    EleReceiptRequest request;
    request.folder = folder;
    request.remoteDir = "remote";
    request.trsType = (flags & 2) ? "3" : "";
    request.fileName = in.Host();
    request.fileZip = (flags & 4) ? in.Host() : std::string();
    if (flags & 8) Plant(in, folder);
    Input& source = in;
    const ReceiptFetch fetch = [&source](const std::string& local, const std::string&, int, char*, int) {
        Plant(source, local);
        return 0;
    };
    char* out = nullptr;
    char err[512] = {};
    const EleReceiptProcedure& procedure = (flags & 16) ? kBocReceipts : kHbbReceipts;
    const int result = RunEleReceipt(procedure, request, fetch, &out, err, sizeof err);
    if (result != 0 && !procedure.alwaysZero) Check(err[0] != '\0', "a failed receipt without a text");
    const std::string answer = TakeAnswer(out);
    const std::string code = KpxField(answer, "RETCOD");
    Check(code == "0" || code == "1", "a receipt answer without its code");
    Check(fuzzcheck::WellFormedXml(answer), "a receipt answer that is not well-formed");
    DeleteDirectory(folder, true);
}

void Batch(Input& in, std::uint8_t flags) {
    ReceiptBatchVariant variant;
    variant.flowAndListFile = (flags & 2) != 0;
    variant.utf8Answer = (flags & 4) != 0;
    ReceiptBatchRequest request;
    request.customer = in.Host();
    request.account = in.Host();
    request.date = in.Host();
    request.flow = in.Host();
    request.total = (flags & 8) ? in.Host() : std::string();
    request.fileName = (flags & 16) ? in.Host() : std::string();
    request.root = Scratch() + "/batch/root";
    request.bankType = "GDB";
    request.maxPacket = in.Host();
    SetParameters("BNKTYP=GDB ;TRSTYP=3");
    std::vector<std::string> planted;
    Input& source = in;
    const ReceiptBatchFetch fetch = [&](CTransFile&, const ReceiptBatchFolders& folders, char*, int) {
        planted = Plant(source, folders.work);
        return (flags & 32) ? 1 : 0;
    };
    for (int page = 0; page < 3; ++page) {
        char* out = nullptr;
        char err[512] = {};
        const int result = RunReceiptBatch(variant, request, fetch, &out, err, sizeof err);
        if (result != 0) Check(err[0] != '\0', "a failed page without a text");
        if (!out) break;
        const std::string answer = TakeAnswer(out);
        Check(answer.find("<ROOT>") != std::string::npos && answer.find("</ROOT>") != std::string::npos,
              "a page that is no ROOT document");
        Check(fuzzcheck::WellFormedXml(answer), "a batch page that is not well-formed");
        if (result != 0) break;
        request.total = "1";  // the host asks again with the total it was told
    }
    DeleteDirectory(Scratch() + "/batch", true);
    DeleteDirectory(Scratch() + "/error", true);
}

// XWB's detail file in parts: they join to the file's bytes, each found after the one before.
void XwbDetail(Input& in, std::uint8_t flags) {
    const std::string folder = Scratch() + "/pieces";
    CreateDirectories(folder.c_str());
    const std::string content = in.Long();
    Check(WriteBinaryFile(folder + "/detail.txt", content), "no detail file");
    std::string first;
    char err[512] = {};
    if (!Norvabank::CXwbBank::SplitDetailFile(folder, "detail.txt", 1 + flags % 100, first, err, sizeof err)) {
        Check(err[0] != '\0', "a failed split without a text");
        return;
    }
    std::vector<std::string> parts;
    ListFiles(folder, parts, false);
    std::sort(parts.begin(), parts.end());
    std::string joined;
    for (const std::string& part : parts) {
        if (GetFileNameFromPath(part) == "detail.txt") continue;
        std::string bytes;
        Check(ReadWholeFile(part, bytes, "rb"), "a part that cannot be read");
        joined += bytes;
        Norvabank::CXwbBank::FindNextPart(folder, GetFileNameFromPath(part));
    }
    Check(joined.empty() || joined == content, "the parts do not join to the file");
    Norvabank::CXwbBank::InsertMembers(in.Long(), first, in.Short());
}

// ALP/U's bill pieces: each from where the one before ended, never past the file.
void AlpuBill(Input& in, std::uint8_t flags) {
    const std::string folder = Scratch() + "/pieces";
    CreateDirectories(folder.c_str());
    const std::string content = in.Long();
    const std::string path = folder + "/bill.csv";
    Check(WriteBinaryFile(path, content), "no bill file");
    SetParameters("BNKTYP=ALP ;CONLEN=" + std::to_string(flags % 3));
    std::int64_t offset = (flags & 4) ? in.Byte() : 0;
    for (int round = 0; round < 64; ++round) {
        std::string piece;
        std::int64_t next = 0;
        bool finished = false;
        char err[512] = {};
        if (!CAlpuBank::ReadBillPiece(path, piece, offset, next, finished, err, sizeof err)) {
            Check(err[0] != '\0', "a failed piece without a text");
            break;
        }
        Check(next >= offset && next <= std::max<std::int64_t>(offset, content.size()), "a piece past the file");
        char* out = nullptr;
        CAlpuBank::BuildBillPieceAnswer("0", piece, std::to_string(next), "bill.csv", &out, "");
        TakeAnswer(out);
        if (finished || next == offset) break;
        offset = next;
    }
    CAlpuBank::ReadSummaryFile(path);
    CAlpuBank::MatchesFileName(path, in.Host());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 65536) return 0;
    Input in{{data + 2, size - 2}};
    const std::uint8_t flags = data[1];
    switch (data[0] % 6) {
        case 0: AbcuPages(in, flags); break;
        case 1: Pieces(in, flags); break;
        case 2: EleReceipt(in, flags); break;
        case 3: Batch(in, flags); break;
        case 4: XwbDetail(in, flags); break;
        default: AlpuBill(in, flags); break;
    }
    DeleteDirectory(Scratch() + "/store", true);
    DeleteDirectory(Scratch() + "/pieces", true);
    // Nothing beside the readers' own folders.
    std::vector<std::string> files;
    ListFiles(Scratch(), files, true);
    for (const std::string& file : files) std::fprintf(stderr, "left: %s\n", file.c_str());
    Check(files.empty(), "a file left outside the readers' folders");
    return 0;
}

/*
 * Turns the <KPXDATA> blocks of a message into files under the thread's FLPATH and a request
 * document that lists them, reads the records of an upload reply, and builds the notice file
 * answer. It also holds helpers for folders that several threads or processes fill: a lock per
 * bank type and a move that does not overwrite. Names and paths from the message are checked
 * before they are used. Inside WriteRequestFiles failures mostly travel as exceptions and are
 * turned into a text at its end, where the files written so far are removed.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "banks/common/FileExchange.h"
#include "foundation/StagedFile.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/IniXml.h"
#include "foundation/LogWriter.h"
#include "foundation/QVIniPlus.h"
#include "foundation/QVScClient.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "platform/NamedMutex.h"

namespace Norvabank {
namespace fileexchange {

namespace {

const char kStart[] = "<KPXDATA>";
const char kEnd[] = "</KPXDATA>";

// FILEPATH: relative, every component one plain name; empty components allowed.
void CheckRelativePath(const std::string& path) {
    std::string piece;
    // The end of the path closes the last piece just as a separator does. "a//b" checks "a" and
    // "b" and skips the empty piece between them; an empty path passes.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            std::string error;
            if (!piece.empty() && !IsPlainFileName(piece, &error)) throw TException(error);
            // A separator at index 0 marks an absolute path.
            if (i == 0 && i < path.size()) throw TException("FILEPATH[" + path + "]不是相对路径");
            piece.clear();
        } else {
            piece += path[i];
        }
    }
}

// Base64Decode's empty result stands for invalid text, so text that is empty to begin with must be
// told apart first.
bool IsBase64Text(const std::string& text) { return text.empty() || !Base64Decode(text).empty(); }

}  // namespace

std::string PlainBankType() {
    const std::string bankType = ThreadContextMap::ParametersOrEmpty().Get("BNKTYP");
    std::string error;
    if (!IsPlainPathValue("BNKTYP", bankType, &error)) throw TException(error);
    return bankType;
}

// Being recursive, the lock can be taken again by the thread that holds it. The bank type is part
// of the name, so different types do not wait for each other.
std::recursive_mutex& PollLock(const std::string& bankType) {
    return platform::NamedMutex("NorvabankPoll." + bankType);
}

bool MoveWithoutReplacing(const std::string& path, const std::string& folder, const std::string& name) {
    // The names tried are name, name.1 and so on up to name.9999; after that the move fails and
    // path stays.
    for (int n = 0; n < 10000; ++n) {
        const std::string target = folder + "/" + name + (n == 0 ? std::string() : "." + std::to_string(n));
        // link fails when the target exists, so testing the name and claiming it are one step. A
        // separate test followed by rename could overwrite a file that another process put there
        // in between.
        if (link(path.c_str(), target.c_str()) == 0) {
            if (unlink(path.c_str()) == 0) return true;
            unlink(target.c_str());  // the file stays queued; a second copy would come later
            return false;
        }
        if (errno == EEXIST) continue;
        // Other errors would come back with the next number too, so they end the search.
        if (errno != EXDEV && errno != EPERM) return false;
        // Another file system, or one without hard links: a staged copy linked in the same way.
        std::string reason;
        if (!CopyLocalFile(path, target, false, &reason)) {
            // When the copy failed but something now stands at the target, the name is treated as
            // taken and the next number is tried. With nothing there, the failure is a real one.
            if (GetEntryType(target) != EntryType::kMissing) continue;
            return false;
        }
        if (unlink(path.c_str()) == 0) return true;
        unlink(target.c_str());
        return false;
    }
    return false;
}

bool IsTemporaryName(const std::string& name) {
    // The leading dot is required as well: ".a.txt.part-1" matches, "a.txt.part-1" does not.
    return !name.empty() && name[0] == '.' &&
           (name.find(".part-") != std::string::npos || name.find(".tmp-") != std::string::npos);
}

bool WriteRequestFiles(const std::string& message, FileContentRule content, bool rewriteEachBlock, bool withPath,
                       std::string* request, char* errBuf, int errLen) {
    // Full paths of the files this call has begun, each listed once; a failure removes them all.
    std::vector<std::string> written;
    auto removeWritten = [&written] {
        for (const std::string& file : written) unlink(file.c_str());
    };
    try {
        QVString work = message;
        QVPropertyVector records;
        std::set<std::string> names;
        const std::string folder = ThreadContextMap::ParametersOrEmpty().Get("FLPATH");
        // Each pass handles the first block left in work and then cuts it out, which is what
        // brings the loop to its end. A message without blocks writes no file and still succeeds,
        // with no records.
        while (work.find(kStart) != std::string::npos && (!withPath || work.find(kEnd) != std::string::npos)) {
            const std::size_t start = work.find(kStart);
            const std::size_t end = work.find(kEnd, start);
            if (end == std::string::npos) break;  // an unclosed block names no file
            // sizeof counts the closing NUL of kEnd, hence the 1 taken off: 11 - 1 = 10 characters
            // of end tag.
            const std::string block = work.substr(start, end + sizeof kEnd - 1 - start);
            const std::string name = GetStringBetween(block, "<FILENAME>", "</FILENAME>", false);
            std::string data = GetStringBetween(block, "<FILECONT>", "</FILECONT>", false);
            const std::string path = withPath ? GetStringBetween(block, "<FILEPATH>", "</FILEPATH>", false) : "";
            if (name.empty()) throw TException("写文件失败!");
            std::string error;
            if (!IsPlainFileName(name, &error)) {
                SetErrorText(errBuf, errLen, error);
                removeWritten();
                return false;
            }
            if (withPath) CheckRelativePath(path);
            if (content == FileContentRule::kToUtf8) {
                AnsiToUtf8(data);
            } else if (content == FileContentRule::kBase64Decoded) {
                // Without this test invalid text would decode to nothing and be delivered as an
                // empty file.
                if (!IsBase64Text(data)) throw TException("处理发送报文错误 FILECONT不是有效的Base64");
                data = Base64Decode(data);
            }
            if (folder.empty() || !CreateDirectories(folder.c_str())) {
                throw TException("无法建立文件上传目录，请查看文件目录配置的驱动器是否存在");
            }
            const std::string file = folder + "/" + name;
            // A file of an earlier request that was not delivered is replaced, not grown.
            const bool first = names.insert(name).second;
            // Blocks that repeat a name within one request are joined: "AB" and then "CD" leave
            // "ABCD", or just "CD" with rewriteEachBlock. Each block still adds its own record.
            if (!WriteWholeFile(file, data, first || rewriteEachBlock ? "wb" : "ab")) {
                // A failed write may have left part of a file, so it is listed for removal too. A
                // repeated name is on the list already.
                if (first) written.push_back(file);
                throw TException("写文件失败!");
            }
            if (first) written.push_back(file);
            WriteLog("[PreRequestSendDataHandle]: 生成文件成功" + name);
            work = work.Replace(block, "");
            QVProperty record;
            record.Set("FileName", name);
            if (withPath) record.Set("FilePath", path);
            records.push_back(record);
        }
        QVIniPlus document;
        document.AddRecords("SENDDATA", records);
        *request = IniPlusToXml(document);
        return true;
    } catch (const TException& e) {
        SetErrorText(errBuf, errLen, e.GetMsg());
    } catch (const std::exception& e) {
        SetErrorText(errBuf, errLen, "处理发送报文错误 ", e.what());
    }
    // Reached from both handlers. *request has not been assigned by then, so the caller keeps its
    // old value.
    removeWritten();
    return false;
}

bool ReadUploadReply(const std::string& reply, std::vector<QVProperty>* records) {
    QVIniPlus document;
    // A reply cut off before its root element closes is not a reply.
    if (reply.find("</elXmlIniPlus>") == std::string::npos || !XmlToIniPlus(reply, document)) return false;
    const QVPropertyVector found = document.GetSectionRecords("RESPONSE");
    // Replaces whatever records held; when the reply is refused they are left alone.
    records->assign(found.begin(), found.end());
    return true;
}

std::string EscapeText(const std::string& text) {
    // The host reads its answer up to the first NUL: one inside a value would cut it off.
    std::string plain = text;
    for (char& c : plain) {
        if (c == '\0') c = '?';
    }
    return XmlEscapeText(plain);
}

std::string BuildNoticeFileAnswer(const std::vector<QVProperty>& records, bool more) {
    QVIniPlus document;
    QVPropertyVector list;
    for (const QVProperty& record : records) list.push_back(record);
    document.AddRecords("BNKFILDAT", list);
    // The LocalMore section is present only when more files wait; its absence tells the host that
    // the list is finished.
    if (more) document.SetValue("LocalMore", "CONFLG", "Y", 0);
    return IniPlusToXml(document);
}

}  // namespace fileexchange
}  // namespace Norvabank

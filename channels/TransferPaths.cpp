/*
 * Cuts path texts into pieces, so that two paths can be compared or rebuilt whatever separators
 * they use, and refuses an empty local folder.
 */
#include "channels/TransferPaths.h"

#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::vector<std::string> SplitPathPieces(const std::string& path) {
    std::vector<std::string> pieces;
    std::string piece;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        // The byte pair is copied whole because in encodings such as GBK the second byte can be
        // 0x5C, the code of '\'. A high byte at the very end has no partner and is copied alone.
        if (static_cast<unsigned char>(c) >= 0x80 && i + 1 < path.size()) {
            piece += c;
            piece += path[++i];
        } else if (IsSeparator(c)) {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

std::string JoinRooted(const std::vector<std::string>& pieces, char sep) {
    if (pieces.empty()) return std::string(1, sep);
    std::string out;
    for (const std::string& piece : pieces) {
        out += sep;
        out += piece;
    }
    return out;
}

bool HoldsPieces(const std::vector<std::string>& pieces, const std::vector<std::string>& base) {
    if (base.empty()) return true;
    if (base.size() > pieces.size()) return false;
    // With 3 pieces and a base of 2, start runs over 0 and 1, so start + i stays in range.
    for (std::size_t start = 0; start + base.size() <= pieces.size(); ++start) {
        std::size_t i = 0;
        while (i < base.size() && pieces[start + i] == base[i]) ++i;
        if (i == base.size()) return true;
    }
    return false;
}

bool IsUncPath(const std::string& path) {
    return path.size() >= 2 && ((path[0] == '\\' && path[1] == '\\') || (path[0] == '/' && path[1] == '/'));
}

std::string CollapsePairs(const std::string& text, char c) {
    std::string out;
    out.reserve(text.size());
    // For c = '/', "a///b" gives "a//b": the first two slashes become one and the third is copied
    // by itself.
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == c && i + 1 < text.size() && text[i + 1] == c) ++i;
    }
    return out;
}

bool HasLocalFolder(const std::string& folder, char* errBuf, int errLen) {
    if (!folder.empty()) return true;
    static const char kNoLocalFolder[] = "发送业务到对方银行失败：参数FLPATH为空";
    WriteLog(kNoLocalFolder);
    return Fail(errBuf, errLen, kNoLocalFolder);
}

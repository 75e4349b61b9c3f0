#include "banks/socket/common/PieceSplit.h"

#include <cctype>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>

#include "banks/socket/common/BankFileTransfer.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/RegularFileReader.h"

namespace {

constexpr int kLastCounter = 999;

std::string Counter(int n) {
    std::string digits = std::to_string(n);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return digits;
}

bool WritePiece(const std::string& path, const std::string& base, int n, const std::string& content, char* errBuf,
                int errLen) {
    const std::string piece = base + Counter(n);
    if (n > kLastCounter || !WriteWholeFile(piece, content, "wb")) {
        return Fail(errBuf, errLen, "写文件[" + piece + "]失败！");
    }
    WriteLog("大明细文件[" + path + "]拆分成文件[" + piece + "]成功！");
    return true;
}

}  // namespace

bool SplitBigFile(const std::string& folder, const std::string& name, std::size_t pieceSize, char* errBuf,
                  int errLen) {
    const std::string path = JoinLocalPath(folder, name);
    RegularFileReader in(path);
    if (!in) {
        return Fail(errBuf, errLen, "打开文件[" + path + "]失败！");
    }
    int n = 1;
    std::string piece;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        piece += line;
        piece += '\n';
        if (piece.size() > pieceSize) {
            if (!WritePiece(path, path, n++, piece, errBuf, errLen)) return false;
            piece.clear();
        }
    }
    return piece.empty() || WritePiece(path, path, n, piece, errBuf, errLen);
}

std::string NextPieceName(const std::string& folder, const std::string& piece) {
    if (piece.size() <= 3) return std::string();
    const std::string base = piece.substr(0, piece.size() - 3);
    const std::string next = base + Counter(std::atoi(piece.c_str() + piece.size() - 3) + 1);
    return PathExists(JoinLocalPath(folder, next)) ? next : std::string();
}

bool IsPieceName(const std::string& name) {
    if (name.size() <= 3 || !IsPlainFileName(name)) return false;
    for (std::size_t i = name.size() - 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

bool TakePiece(const std::string& folder, const std::string& piece, std::string& content, char* errBuf, int errLen) {
    const std::string path = JoinLocalPath(folder, piece);
    content.clear();
    ReadRegularFile(path, content);
    if (std::remove(path.c_str()) != 0) {
        const int code = errno;
        return Fail(errBuf, errLen,
                    "删除文件[" + path + "]失败，原因：" + std::strerror(code) + "(" + std::to_string(code) + ")");
    }
    return true;
}

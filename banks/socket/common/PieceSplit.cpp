/*
 * Cuts a large text file into numbered pieces of whole lines and later serves them one by one.
 * SplitBigFile writes the pieces, IsPieceName checks a requested name, NextPieceName looks on disk
 * for the follower, and TakePiece reads and deletes. No state is kept between calls: the files in
 * the folder are the only record of what is left.
 */
#include "banks/socket/common/PieceSplit.h"

#include <cctype>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>

#include "banks/common/BankFileTransfer.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/RegularFileReader.h"
#include "foundation/SystemInfo.h"

namespace {

// The most digits a counter is read with: the next number still fits an int.
constexpr std::size_t kMaxCounterDigits = 9;

// Pads to three digits but never shortens: 7 gives "007", 1000 gives "1000".
std::string Counter(int n) {
    std::string digits = std::to_string(n);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return digits;
}

bool WritePiece(const std::string& path, const std::string& base, int n, const std::string& content, char* errBuf,
                int errLen) {
    const std::string piece = base + Counter(n);
    if (!WriteWholeFile(piece, content, "wb")) {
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
        // Tested after the whole line was added, so lines are never split and a piece may exceed
        // the limit. With pieceSize 10 and six-byte lines, a piece closes at 12 bytes.
        if (piece.size() > pieceSize) {
            if (!WritePiece(path, path, n++, piece, errBuf, errLen)) return false;
            piece.clear();
        }
    }
    // An empty file, or one whose last line closed a piece, adds no empty piece here.
    return piece.empty() || WritePiece(path, path, n, piece, errBuf, errLen);
}

std::string NextPieceName(const std::string& folder, const std::string& piece) {
    if (piece.size() <= 3) return std::string();
    // The counter is read from its last three characters, the way "999" goes on to "1000"; past
    // 1999 the last three no longer hold all of it ("1999" goes on to "2000", not "11000"), so
    // wider counters are tried, each only as the number it would have been written as.
    for (std::size_t digits = 3; digits <= kMaxCounterDigits && digits < piece.size(); ++digits) {
        const std::string counter = piece.substr(piece.size() - digits);
        // Every wider counter would include this character too, so the search ends.
        if (digits > 3 && !std::isdigit(static_cast<unsigned char>(counter[0]))) break;
        // Counters above three digits have no leading zero. For "a10999", "0999" is skipped and
        // "10999" leads to "a11000".
        if (digits > 3 && counter[0] == '0') continue;
        const std::string next = piece.substr(0, piece.size() - digits) + Counter(std::atoi(counter.c_str()) + 1);
        // Existence decides between candidates; when none exists, the empty result marks the last
        // piece.
        if (PathExists(JoinLocalPath(folder, next))) return next;
    }
    return std::string();
}

// More than three characters are required, so something always stands before the counter.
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
        // Saved at once, since building the message could change errno.
        const int code = errno;
        return Fail(errBuf, errLen, "删除文件[" + path + "]失败，原因：" + GetErrorText(code));
    }
    return true;
}

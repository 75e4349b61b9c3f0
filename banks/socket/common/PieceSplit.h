#pragma once
#include <cstddef>
#include <string>

// A batch file too big for one answer is cut into pieces of whole lines in its folder: name001,
// name002, ... Each answer carries one piece and the name of the next, which the host asks for
// without the bank; a served piece is deleted.

// Writes the pieces of folder/name, each line ended by one line feed (a CR before it dropped);
// a piece is closed once it holds more than pieceSize bytes; the counter has at least three
// digits (name999, name1000). False with "打开文件[%s]失败！" or "写文件[%s]失败！".
bool SplitBigFile(const std::string& folder, const std::string& name, std::size_t pieceSize, char* errBuf,
                  int errLen);
// The piece after piece (its last three characters counted up, "999" to "1000") when it exists
// in folder, else empty.
std::string NextPieceName(const std::string& folder, const std::string& piece);
// Whether name is a piece name the host may ask for: one plain component ending in three digits
// (a four-digit counter ends in three digits too).
bool IsPieceName(const std::string& name);
// Reads and deletes folder/piece; false with "删除文件[%s]失败，原因：%s" when it cannot be deleted.
bool TakePiece(const std::string& folder, const std::string& piece, std::string& content, char* errBuf, int errLen);

#pragma once
#include <string>

// Local paths and the file steps of the socket and HTTP adapters, over the calling thread's transfer
// (TRSTYP) and its folders (FLPATH, UPPATH, DLPATH).
//
// Outside names: a name the host sends must be one plain component before it enters any local
// path. A name from a bank's answer goes to a remote transfer as written, but its local copy
// (and what a local transfer looks up in DLPATH) is its last component, which must be plain.

// folder and name joined with exactly one "/".
std::string JoinLocalPath(const std::string& folder, const std::string& name);
// The part of name after its last '/' or '\' (not the second byte of a double-byte
// character); all of it when it has neither.
std::string LastPathComponent(const std::string& name);
// True for TRSTYP "3" or empty.
bool IsLocalTransType(const std::string& transType);
// False with IsPlainFileName's text in errBuf when name is not one plain component.
bool CheckPlainFileName(const std::string& name, char* errBuf, int errLen);
// False with IsPlainPathValue's text in errBuf when the host value of key (BNKTYP) that becomes
// a folder is not one plain component.
bool CheckPlainPathValue(const std::string& key, const std::string& value, char* errBuf, int errLen);

// Whether folder holds an entry named name, compared literally and without regard to ASCII
// letter case ("*" and "?" are plain characters here); name then takes the spelling on disk,
// an exact match preferred.
bool FindNameIgnoringCase(const std::string& folder, std::string& name);

// Writes content as the host's file fileName: under the remote name fileName, or FLPATH/fileName
// for a local transfer without UPPATH. False with the check's or the transfer's text.
bool WriteHostFile(const std::string& fileName, const std::string& content, char* errBuf, int errLen);
// Fetches the bank's file remoteName into folder under its last component; *localPath is that
// copy. True when the transfer reported success (the copy may still be missing: callers check).
bool FetchBankFile(const std::string& remoteName, const std::string& folder, std::string* localPath, char* errBuf,
                   int errLen);
// FetchBankFile where a local transfer, too, reads remoteName as written under DLPATH (as the
// remote transfers do), when each of its pieces is one plain component; else false with a text
// that names the piece.
bool FetchBankFileAsNamed(const std::string& remoteName, const std::string& folder, std::string* localPath,
                          char* errBuf, int errLen);

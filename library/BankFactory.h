#pragma once
#include <memory>
#include <string>

class IBank;

// Builds the adapter that serves bnkTyp (cut to its first three characters) and bnkVer: the row
// of the bank-code table, else by BYZBNK, CFGBNK or ISFDEP of initText, else the plain base
// adapter over HTTP. The switches are read from initText (the thread's Init text, null when the
// adapter is built outside Init). Never returns null; the caller owns the adapter.
std::unique_ptr<IBank> CreateBank(const std::string& bnkTyp, const std::string& bnkVer,
                                  const char* initText);

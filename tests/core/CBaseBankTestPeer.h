/*
 * Static forwarders that let a test run one step of an adapter by itself. They keep no state of
 * their own: whatever a call changes is changed in the bank passed by reference.
 */
#pragma once
// Reaches the protected slots of an adapter for the tests.
#include <memory>
#include <string>
#include <vector>

#include "core/CBaseBank.h"

class CBaseBankTestPeer {
public:
    // Ownership of the connector moves into the bank, so the caller's unique_ptr is null
    // afterwards.
    static void SetConnector(CBaseBank& bank, std::unique_ptr<CBaseConnect> connect) {
        bank.SetConnect(std::move(connect));
    }
    static QVProperty PreRequestParmHandle(CBaseBank& bank) { return bank.PreRequestParmHandle(); }
    static void CheckInitParam(CBaseBank& bank, const QVProperty& params) { bank.CheckInitParam(params); }
    static bool Sign(CBaseBank& bank, const std::string& data, std::string& signature) {
        // The error text is dropped here; a test sees only the result and the signature.
        char err[64] = {0};
        return bank.Sign(data, signature, err, sizeof err);
    }
    static int DownloadFromBank(CBaseBank& bank, int connectType, char* errBuf, int errLen) {
        return bank.DownloadFromBank("/tmp/local", "/remote", connectType, errBuf, errLen);
    }
    static void FindFiles(CBaseBank& bank, const std::string& dir, std::vector<std::string>* names,
                          const std::string& pattern) {
        bank.FindFiles(dir, names, pattern);
    }
};

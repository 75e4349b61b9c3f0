#pragma once
#include <memory>
#include <string>
#include <vector>

#include "peers/LoopbackHttpServer.h"
#include "peers/TestCertificates.h"

// Sets an environment variable (or unsets it with a null value) for the life of the object
// and puts back what was there before.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_name;
    bool m_had = false;
    std::string m_old;
};

// A temporary folder with two authorities made for the test, one the client is told to trust
// (CaFile) and one it knows nothing of, and HTTPS servers with certificates they issue. The
// folder and everything in it go with the object.
class HttpsTestPeers {
public:
    HttpsTestPeers();
    ~HttpsTestPeers();
    HttpsTestPeers(const HttpsTestPeers&) = delete;
    HttpsTestPeers& operator=(const HttpsTestPeers&) = delete;

    // Empty when everything could be made, else the reason.
    std::string Error() const { return m_error; }
    const std::string& Folder() const { return m_folder; }
    // The trusted authority's certificate, for NORVABANK_CA_FILE.
    const std::string& CaFile() const { return m_caFile; }
    // A started server whose certificate names names, issued by the trusted authority (or by
    // the unknown one); null with the reason in Error() when it could not be made.
    std::unique_ptr<LoopbackHttpServer> Server(
        const std::vector<std::string>& names, bool trusted = true,
        LoopbackHttpServer::ClientCertificate clientCertificate = LoopbackHttpServer::ClientCertificate::kNone);

private:
    std::string m_error;
    std::string m_folder;
    std::string m_caFile;
    int m_issued = 0;
    TestCertificateAuthority m_trusted{"Norvabank HTTP Test CA"};
    TestCertificateAuthority m_unknown{"Unknown HTTP Test CA"};
};

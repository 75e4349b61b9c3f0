/*
 * Sets up what HTTPS tests need: temporary environment values, and a folder with certificates from
 * a trusted and an unknown authority. The authorities are built as members before the constructor
 * body, which then writes the trusted one's certificate to a file. Server issues a new certificate
 * and key from either authority and starts a loopback server with them. The first error is kept
 * and makes later Server calls return null.
 */
#include "peers/HttpsTestPeers.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : m_name(name) {
    if (const char* old = getenv(name)) {
        // This flag tells a variable that was set to an empty value from one that was not set, so
        // the destructor can restore either state.
        m_had = true;
        m_old = old;
    }
    if (value) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    if (m_had) {
        setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
        unsetenv(m_name.c_str());
    }
}

HttpsTestPeers::HttpsTestPeers() {
    // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/https-peers-XXXXXX";
    if (!mkdtemp(pattern)) {
        m_error = "mkdtemp failed";
        return;
    }
    // Set only once the folder exists; the destructor takes an empty name to mean there is nothing
    // to remove.
    m_folder = pattern;
    if (!m_trusted.Ok() || !m_unknown.Ok()) {
        m_error = m_trusted.Ok() ? m_unknown.Error() : m_trusted.Error();
        return;
    }
    m_caFile = m_folder + "/ca.pem";
    if (!m_trusted.WriteCaFile(m_caFile)) m_error = "cannot write " + m_caFile;
}

HttpsTestPeers::~HttpsTestPeers() {
    if (m_folder.empty()) return;
    // Only files are made here.
    if (DIR* dir = opendir(m_folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") std::remove((m_folder + "/" + name).c_str());
        }
        closedir(dir);
    }
    // rmdir removes only an empty folder, so the files go first.
    rmdir(m_folder.c_str());
}

std::unique_ptr<LoopbackHttpServer> HttpsTestPeers::Server(const std::vector<std::string>& names, bool trusted,
                                                           LoopbackHttpServer::ClientCertificate clientCertificate) {
    if (!m_error.empty()) return nullptr;
    // The rising number gives every server its own files: server1.pem and server1.key, then
    // server2.pem and so on.
    const std::string stem = m_folder + "/server" + std::to_string(++m_issued);
    std::string error;
    const TestCertificateAuthority& issuer = trusted ? m_trusted : m_unknown;
    if (!issuer.IssueServerCertificate(names, stem + ".pem", stem + ".key", &error)) {
        m_error = error;
        return nullptr;
    }
    auto server = std::make_unique<LoopbackHttpServer>(stem + ".pem", stem + ".key", clientCertificate);
    if (!server->Started()) {
        m_error = server->StartError();
        return nullptr;
    }
    return server;
}

// 16 MiB up and down through each SFTP transfer against a loopback sshd, beside a plain blocking
// libssh2 loop of 16384-byte blocks on the same server. Each iteration is one whole transfer,
// connection and login included, as the connectors run them. Needs root (the sshd peer).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <libssh2.h>
#include <libssh2_sftp.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "channels/CSftpNonBlockTransFile.h"
#include "channels/CSftpTransFile.h"
#include "channels/SshSession.h"
#include "peers/SshdPeer.h"

namespace {

// 16,777,216 bytes, exactly 1024 blocks of kBlock.
constexpr std::size_t kBytes = 16u << 20;
constexpr std::size_t kBlock = 16384;

// Holds what the transfers share: the server, the bytes in memory for the plain upload, and the
// same bytes in a local file for the connectors. Downloads go to a separate file, so they cannot
// overwrite the upload source.
struct Fixture {
    Fixture() : peer(testpeer::SshdPeer::Instance()) {
        // Set while the fixture is built. Each benchmark reaches the fixture through Ready before
        // it creates a session, so the variable is in place by then.
        setenv("NORVABANK_SSH_KNOWN_HOSTS", peer.KnownHostsFile().c_str(), 1);
        local = peer.Folder() + "/bench-local.bin";
        back = peer.Folder() + "/bench-back.bin";
        remote = "bench.bin";
        data.resize(kBytes);
        // A fixed nonzero start gives the same random-looking bytes in every run; zero would
        // produce only zeros.
        unsigned x = 2463534242u;
        for (char& c : data) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            c = static_cast<char>(x);
        }
        FILE* file = std::fopen(local.c_str(), "wb");
        std::fwrite(data.data(), 1, data.size(), file);
        std::fclose(file);
    }
    const testpeer::SshUser& User() const { return peer.PasswordUser(); }
    testpeer::SshdPeer& peer;
    std::string data;
    std::string local;
    std::string back;
    std::string remote;
};

// Built on first use and deliberately left undeleted, so references to it stay valid until the
// process ends.
Fixture& Shared() {
    static Fixture* fixture = new Fixture();
    return *fixture;
}

// SkipWithError only marks the run and does not leave the calling function, so callers must return
// when this gives false.
bool Ready(benchmark::State& state) {
    if (Shared().peer.Started()) return true;
    state.SkipWithError(Shared().peer.StartError().c_str());
    return false;
}

// Counts one full file per iteration: 10 iterations report 167,772,160 bytes.
void Done(benchmark::State& state) { state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes)); }

void BM_NonBlockUpload(benchmark::State& state) {
    if (!Ready(state)) return;
    Fixture& f = Shared();
    // One object with its settings serves all iterations. There is no connect call here, unlike in
    // the blocking benchmarks, because UpLoadFile is given everything it needs through the
    // setters.
    CSftpNonBlockTransFile sftp;
    sftp.SetHost("127.0.0.1");
    sftp.SetPort(f.peer.PortText());
    sftp.SetUser(f.User().name);
    sftp.SetPassword(f.User().password);
    char err[1024];
    for (auto _ : state) {
        if (!sftp.UpLoadFile(err, f.remote, f.local, sizeof err)) state.SkipWithError(err);
    }
    Done(state);
}

void BM_NonBlockDownload(benchmark::State& state) {
    if (!Ready(state)) return;
    Fixture& f = Shared();
    CSftpNonBlockTransFile sftp;
    sftp.SetHost("127.0.0.1");
    sftp.SetPort(f.peer.PortText());
    sftp.SetUser(f.User().name);
    sftp.SetPassword(f.User().password);
    char err[1024];
    // Puts the file on the server before timing, so this benchmark does not depend on an upload
    // having run earlier.
    sftp.UpLoadFile(err, f.remote, f.local, sizeof err);
    for (auto _ : state) {
        if (!sftp.DownLoadFile(err, f.remote, f.back, sizeof err)) state.SkipWithError(err);
    }
    Done(state);
}

void BM_BlockingUpload(benchmark::State& state) {
    if (!Ready(state)) return;
    Fixture& f = Shared();
    char err[1024];
    for (auto _ : state) {
        // Created inside the loop so that connecting, logging in and tearing down are paid in each
        // iteration. The || below skips the transfer when the login fails, which keeps the login's
        // message in err.
        CSftpTransFile sftp;
        if (!sftp.ConnectByPassword("127.0.0.1", f.User().name, f.User().password, f.peer.PortText(), err,
                                    sizeof err) ||
            !sftp.UpLoadFile(err, f.remote, f.local, sizeof err)) {
            state.SkipWithError(err);
        }
    }
    Done(state);
}

// Sends no file first: it reads the remote file that an earlier benchmark left behind, so an
// upload must have run before it.
void BM_BlockingDownload(benchmark::State& state) {
    if (!Ready(state)) return;
    Fixture& f = Shared();
    char err[1024];
    for (auto _ : state) {
        CSftpTransFile sftp;
        if (!sftp.ConnectByPassword("127.0.0.1", f.User().name, f.User().password, f.peer.PortText(), err,
                                    sizeof err) ||
            !sftp.DownLoadFile(err, f.remote, f.back, sizeof err)) {
            state.SkipWithError(err);
        }
    }
    Done(state);
}

// The plain loop: blocking libssh2, no host-key check, 16384-byte blocks.
struct PlainSession {
    // Every failure returns early and leaves sftp null, so callers need to test only that one
    // member. The destructor still releases whatever was opened up to that point.
    explicit PlainSession(const Fixture& f) {
        SshLibraryStart();
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(f.peer.Port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
        session = libssh2_session_init();
        // In blocking mode the calls wait instead of returning the "try again" code, so the loops
        // below can take a negative result as an error.
        libssh2_session_set_blocking(session, 1);
        if (libssh2_session_handshake(session, fd) != 0) return;
        if (libssh2_userauth_password(session, f.User().name.c_str(), f.User().password.c_str()) != 0) return;
        sftp = libssh2_sftp_init(session);
    }
    // The order matters: closing the SFTP channel and disconnecting both send packets, so the
    // channel goes first, then the session, and the socket last.
    ~PlainSession() {
        if (sftp) libssh2_sftp_shutdown(sftp);
        if (session) {
            libssh2_session_disconnect(session, "bye");
            libssh2_session_free(session);
        }
        close(fd);
    }
    int fd = -1;
    LIBSSH2_SESSION* session = nullptr;
    LIBSSH2_SFTP* sftp = nullptr;
};

void BM_PlainLibssh2Upload(benchmark::State& state) {
    if (!Ready(state)) return;
    Fixture& f = Shared();
    for (auto _ : state) {
        // Lives for one iteration, so its connection, login and shutdown are timed as they are for
        // the connectors.
        PlainSession s(f);
        LIBSSH2_SFTP_HANDLE* handle =
            s.sftp ? libssh2_sftp_open(s.sftp, f.remote.c_str(), LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC,
                                       0644)
                   : nullptr;
        if (!handle) {
            state.SkipWithError("plain upload: no handle");
            break;
        }
        for (std::size_t done = 0; done < kBytes;) {
            // libssh2 may accept fewer bytes than it is offered, so done advances by the returned
            // count and not by the block size.
            const ssize_t rc = libssh2_sftp_write(handle, f.data.data() + done, kBlock);
            if (rc < 0) break;
            done += static_cast<std::size_t>(rc);
        }
        // The handle belongs to the session, so it is closed before s is destroyed at the end of
        // the iteration.
        libssh2_sftp_close(handle);
    }
    Done(state);
}

void BM_PlainLibssh2Download(benchmark::State& state) {
    if (!Ready(state)) return;
    Fixture& f = Shared();
    std::string buffer(kBlock, '\0');
    for (auto _ : state) {
        PlainSession s(f);
        LIBSSH2_SFTP_HANDLE* handle = s.sftp ? libssh2_sftp_open(s.sftp, f.remote.c_str(), LIBSSH2_FXF_READ, 0) : nullptr;
        if (!handle) {
            state.SkipWithError("plain download: no handle");
            break;
        }
        FILE* out = std::fopen(f.back.c_str(), "wb");
        while (true) {
            const ssize_t rc = libssh2_sftp_read(handle, &buffer[0], kBlock);
            // Zero marks the end of the file and a negative value an error; both end the loop. A
            // read may return less than a block, so only rc bytes are written out.
            if (rc <= 0) break;
            std::fwrite(buffer.data(), 1, static_cast<std::size_t>(rc), out);
        }
        std::fclose(out);
        libssh2_sftp_close(handle);
    }
    Done(state);
}

// Registration order is run order: the uploads come first and leave the remote file that the
// downloads read. Wall-clock time is used because sshd does its share in other processes, whose
// work this process's CPU time would miss.
BENCHMARK(BM_PlainLibssh2Upload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NonBlockUpload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlockingUpload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainLibssh2Download)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NonBlockDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlockingDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

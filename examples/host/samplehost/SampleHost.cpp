// The sample host: loads libnorvabank.so and the host's service library the way a real
// front-end host does, and runs one thread's work: Init, an optional Login, one Request,
// FreeBuffer, Logout and Release. It prints the answer converted to UTF-8 for the terminal.
//
//   samplehost --library <libnorvabank.so> --service <sc.so>
//              [--init <file>] [--login <file>] [--header <text>] [--message <file>]
// Texts read from files are taken as GBK bytes, as the host keeps them. Without --init the
// init text comes from SAMPLEHOST_INIT; without --message a small KPXDATA message is sent.
#include <dlfcn.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using InitFn = int (*)(const char*, void*, int, int, char*, int);
using LoginFn = int (*)(const char*, char*, int);
using LogoutFn = int (*)(char*, int);
using RequestFn = int (*)(const char*, const char*, char**, char*, int);
using FreeBufferFn = void (*)(void*);
using ReleaseFn = void (*)();

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "samplehost: cannot read " << path << "\n";
        std::exit(2);
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

std::string GbkToUtf8(const std::string& text) {
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return text;
    std::string out(text.size() * 3 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size(), outLeft = out.size();
    char* dst = &out[0];
    while (inLeft > 0 && iconv(cd, &in, &inLeft, &dst, &outLeft) == static_cast<std::size_t>(-1)) {
        // Show what is not GBK as '?' and go on.
        ++in;
        --inLeft;
        if (outLeft > 0) {
            *dst++ = '?';
            --outLeft;
        }
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

template <typename Fn>
Fn Resolve(void* lib, const char* name) {
    void* p = dlsym(lib, name);
    if (!p) {
        std::cerr << "samplehost: the library has no " << name << "\n";
        std::exit(1);
    }
    return reinterpret_cast<Fn>(p);
}

void Show(const char* step, int rc, const char* err) {
    std::cout << "[" << step << "] result " << rc;
    if (rc != 0 && err[0]) std::cout << ": " << GbkToUtf8(err);
    std::cout << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::string library, service, initText, loginText, header = "TRSCOD=QRYBAL",
        message = "<SDKDATA><KPXDATA><ACCNBR>6222020200112233</ACCNBR></KPXDATA></SDKDATA>";
    if (const char* env = std::getenv("SAMPLEHOST_INIT")) initText = env;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i], value = argv[i + 1];
        if (opt == "--library") library = value;
        else if (opt == "--service") service = value;
        else if (opt == "--init") initText = ReadFile(value);
        else if (opt == "--login") loginText = ReadFile(value);
        else if (opt == "--header") header = value;
        else if (opt == "--message") message = ReadFile(value);
        else {
            std::cerr << "samplehost: unknown option " << opt << "\n";
            return 2;
        }
    }
    if (library.empty() || service.empty() || initText.empty()) {
        std::cerr << "usage: samplehost --library <libnorvabank.so> --service <sc.so> --init <file> "
                     "[--login <file>] [--header <text>] [--message <file>]\n";
        return 2;
    }
    void* sc = dlopen(service.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!sc) {
        std::cerr << "samplehost: " << dlerror() << "\n";
        return 1;
    }
    void* lib = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::cerr << "samplehost: " << dlerror() << "\n";
        return 1;
    }
    auto init = Resolve<InitFn>(lib, "Init");
    auto login = Resolve<LoginFn>(lib, "Login");
    auto logout = Resolve<LogoutFn>(lib, "Logout");
    auto request = Resolve<RequestFn>(lib, "Request");
    auto freeBuffer = Resolve<FreeBufferFn>(lib, "FreeBuffer");
    auto release = Resolve<ReleaseFn>(lib, "Release");

    char err[1024] = {};
    int rc = init(initText.c_str(), sc, 0, 0, err, sizeof err);
    Show("Init", rc, err);
    int failed = rc != 0;
    if (rc == 0 && !loginText.empty()) {
        err[0] = '\0';
        rc = login(loginText.c_str(), err, sizeof err);
        Show("Login", rc, err);
        failed |= rc != 0;
    }
    if (!failed) {
        char* out = nullptr;
        err[0] = '\0';
        std::cout << "[Request] header: " << GbkToUtf8(header) << "\n[Request] message: " << GbkToUtf8(message) << "\n";
        rc = request(header.c_str(), message.c_str(), &out, err, sizeof err);
        Show("Request", rc, err);
        if (out) {
            std::cout << "[Answer] " << GbkToUtf8(out) << "\n";
            freeBuffer(out);
        }
        failed |= rc != 0;
        err[0] = '\0';
        Show("Logout", logout(err, sizeof err), err);
    }
    release();
    dlclose(lib);
    dlclose(sc);
    return failed ? 1 : 0;
}

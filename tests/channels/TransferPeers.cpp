#include "TransferPeers.h"

#include "channels/CFtpTransFile.h"
#include "channels/CLocalTransFile.h"
#include "channels/CShareTransFile.h"
#include "peers/FtpServerPeer.h"
#include "peers/ServerProcess.h"
#include "peers/SmbServerPeer.h"

namespace transfertest {
namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A scratch folder standing for the local transfer's "server", removed at exit.
struct LocalRoot {
    std::string path = peers::MakeTempFolder("local-transfer");
    ~LocalRoot() { peers::RemoveTree(path); }
};

const std::string& LocalRootPath() {
    static LocalRoot root;
    return root.path;
}

const Backend kLocal{
    "Local",
    [](std::string*) { return true; },
    [] { return std::unique_ptr<ITransFile>(new CLocalTransFile()); },
    [] { return LocalRootPath(); },
    [](const std::string& rel) { return LocalRootPath() + "/" + rel; },
    "源文件[{remote}]不存在！",
    "复制文件({remote})失败, No such file or directory",
    "文件夹({remote}/*)读取失败， No such file or directory",
    "源文件[{remote}]不存在！",
    "创建文件夹({remote})失败, No such file or directory",
    "",
    true,
    false,
};

const Backend kFtp{
    "Ftp",
    [](std::string* why) {
        peers::FtpServerPeer& server = peers::FtpServerPeer::Shared();
        if (!server.Started()) *why = server.StartError();
        return server.Started();
    },
    [] {
        auto ftp = std::make_unique<CFtpTransFile>();
        ftp->SetHost("127.0.0.1");
        ftp->SetPort(std::to_string(peers::FtpServerPeer::Shared().Port()));
        ftp->SetUser(peers::FtpServerPeer::User());
        ftp->SetPassword(peers::FtpServerPeer::Password());
        return std::unique_ptr<ITransFile>(std::move(ftp));
    },
    [] { return peers::FtpServerPeer::Shared().Home(); },
    [](const std::string& rel) { return "/" + rel; },
    "FTP下载文件失败",
    "FTP客户端上传文件失败",
    "获取列表失败: FTP目录下不存在子目录{remote}, 550 No such file or directory.",
    "移动文件({remote})失败, 550 No such file or directory.",
    "创建目录({remote})失败, 550 No such file or directory.",
    "",
    false,
    false,
};

std::string ShareRoot() { return std::string("\\\\127.0.0.1\\") + peers::SmbServerPeer::ShareName(); }

const Backend kShare{
    "Share",
    [](std::string* why) {
        peers::SmbServerPeer& server = peers::SmbServerPeer::Shared();
        if (!server.Started()) *why = server.StartError();
        return server.Started();
    },
    [] {
        auto share = std::make_unique<CShareTransFile>();
        share->SetHost("127.0.0.1");
        share->SetPort(std::to_string(peers::SmbServerPeer::Shared().Port()));
        share->SetUser(peers::SmbServerPeer::Shared().User());
        share->SetPassword(peers::SmbServerPeer::Password());
        share->SetShareName(peers::SmbServerPeer::ShareName());
        return std::unique_ptr<ITransFile>(std::move(share));
    },
    [] { return peers::SmbServerPeer::Shared().ShareFolder(); },
    [](const std::string& rel) {
        std::string path = "\\" + rel;
        for (char& c : path) c = c == '/' ? '\\' : c;
        return path;
    },
    "源文件[{share}]不存在！",
    "拷贝文件[{local}]到[{share}]失败, No such file or directory",
    "文件夹({share}\\*)读取失败， No such file or directory",
    "移动文件({share})失败, No such file or directory",
    "创建文件夹({share})失败, No such file or directory",
    "删除文件({remote})失败, No such file or directory",
    true,
    true,
};

}  // namespace

std::string Backend::Expand(const std::string& pattern, const std::string& remotePath,
                            const std::string& localPath) const {
    std::string text = Replace(pattern, "{remote}", remotePath);
    text = Replace(text, "{share}", ShareRoot() + remotePath);
    return Replace(text, "{local}", localPath);
}

const std::vector<const Backend*>& Backends() {
    static const std::vector<const Backend*> backends = {&kLocal, &kFtp, &kShare};
    return backends;
}

std::string FtpParameters() {
    peers::FtpServerPeer& server = peers::FtpServerPeer::Shared();
    return std::string("TRSTYP=1 ;TRSSIP=127.0.0.1 ;TRSPOT=") + std::to_string(server.Port()) +
           " ;TRSUSR=" + peers::FtpServerPeer::User() + " ;TRSPWD=" + peers::FtpServerPeer::Password();
}

}  // namespace transfertest

namespace transfertest {

std::string ShareParameters() {
    peers::SmbServerPeer& server = peers::SmbServerPeer::Shared();
    return std::string("TRSTYP=2 ;TRSSIP=127.0.0.1 ;TRSPOT=") + std::to_string(server.Port()) + " ;TRSUSR=" +
           server.User() + " ;TRSPWD=" + peers::SmbServerPeer::Password() + " ;TRSSHR=" +
           peers::SmbServerPeer::ShareName();
}

}  // namespace transfertest

#pragma once
#include <libssh2.h>

#include <string>

// Login checks and password changes against an SFTP server: each call opens one SSH session,
// authenticates and closes it again, without any file transfer. The blocking forms let libssh2
// wait (bounded); the non-blocking forms wait on the socket between calls, 30 seconds each.
// Failure texts go into error after a fixed prefix; texts of a failed close are appended.

// method 1 password, 2 public key, 3 public key then password (the key step may answer 0, when
// the key was enough, or LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED, when the server asks for the
// password as well). Error texts start with "SFTP登录失败，原因：".
bool CheckSftpLogin(int method, const std::string& host, const std::string& port, const std::string& user,
                    const std::string& password, const std::string& publicKeyFile, const std::string& privateKeyFile,
                    const std::string& passPhrase, std::string& error);
bool CheckSftpLoginNonBlock(int method, const std::string& host, const std::string& port, const std::string& user,
                            const std::string& password, const std::string& publicKeyFile,
                            const std::string& privateKeyFile, const std::string& passPhrase, std::string& error);

// Changes an expired password on a server that requires a key and a password. Error texts
// start with "密码修改失败，原因：".
bool ChangeLoginPwd(const std::string& host, const std::string& port, const std::string& user,
                    const std::string& oldPassword, const std::string& newPassword, const std::string& publicKeyFile,
                    const std::string& privateKeyFile, const std::string& passPhrase, std::string& error);
bool ChangeLoginPwdNonBlock(const std::string& host, const std::string& port, const std::string& user,
                            const std::string& oldPassword, const std::string& newPassword,
                            const std::string& publicKeyFile, const std::string& privateKeyFile,
                            const std::string& passPhrase, std::string& error);

// Waits up to 30 seconds until socket is ready in the directions session is blocked in.
bool WaitSftpSocket(int socket, LIBSSH2_SESSION* session, std::string& error);
// The session's last error message; empty when there is none.
std::string GetSftpLastError(LIBSSH2_SESSION* session);

// The per-call record a password change hands libssh2 as the session's abstract pointer. It
// holds the new password only for the duration of the call and is wiped after it.
struct SftpPasswordChange {
    std::string newPassword;
};

// Gives libssh2 a copy of the running change's new password, from malloc, which the session's
// default allocator frees. *abstract is the SftpPasswordChange of the call.
void ChangeLoginPwdCallback(LIBSSH2_SESSION* session, char** newPassword, int* newPasswordLength, void** abstract);

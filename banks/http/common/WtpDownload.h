#pragma once
// Receipt files fetched through the bank's receipt client library.
#include <string>

#include "banks/http/common/WtpClient.h"

// "tp_errno=..,sys_errno=..,errstr=.." of a failure record; errstr is read no further than the
// record's last byte.
std::string WtpErrorText(const WtpErrorRecord& record);

// Fetches remoteName into localDir: the library's result (0 success). On failure errText holds
// the reason: the record's text, "加载%s失败,原因:%s" when the library or its entry point is
// missing, or "回单文件名或目录超过255字节" for a name the library cannot hold. The library is
// loaded on first use, once, under a lock; a failed load is tried again by the next call.
int DownloadFileByWtp(const std::string& remoteName, const std::string& localDir, std::string& errText);

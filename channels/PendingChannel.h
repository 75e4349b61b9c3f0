#pragma once

// Writes "通讯方式<name>尚未提供" into errBuf: the channel of a connector whose transport is
// not built yet. Such a connector never answers success.
void WriteChannelNotAvailable(const char* name, char* errBuf, int errLen);

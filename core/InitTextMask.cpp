#include "core/InitTextMask.h"

#include "foundation/QVProperty.h"
#include "foundation/StringUtils.h"

namespace {

// Secrets whose key does not end in "PWD" or "PW"; add new ones here.
const char* const kSecretInitKeys[] = {
    "LGNPWD", "ICCPWD", "PASSWD", "SENPWD", "SFTPPW", "TRSPWD", "SFTPCP", "PRIKEY",
};

const char* const kMaskedValue = "******";

}  // namespace

bool IsSecretInitKey(const std::string& key) {
    for (const char* secret : kSecretInitKeys) {
        if (key == secret) return true;
    }
    return EndsWith(key, "PWD") || EndsWith(key, "PW");
}

std::string MaskedInitText(const QVProperty& params) {
    QVProperty masked(params);
    for (auto& item : masked) {
        if (!item.second.empty() && IsSecretInitKey(item.first)) item.second = kMaskedValue;
    }
    return masked.ToString(QVItemSeparator, false, true);
}

#pragma once
#include <string>

#include "foundation/LogMask.h"

class QVProperty;

// params in the record text form (" ;" between items, none at the end) with every non-empty
// value of a secret key (IsSecretInitKey) replaced by "******".
std::string MaskedInitText(const QVProperty& params);

/*
 * Fills in an adapter's default header lines on a copy, leaving params untouched.
 */
#include "banks/http/common/OwnHeader.h"

namespace httpframe {

QVProperty WithOwnHeader(const QVProperty& params, const std::string& header) {
    QVProperty record(params);
    if (record.Get("HEADER").empty()) record.Set("HEADER", header);
    return record;
}

}  // namespace httpframe

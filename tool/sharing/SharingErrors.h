#pragma once

#include <string>

#include "platform/foundation/Error.h"

namespace tarvo::tool {

// The errors of the smb.conf model: an internal inconsistency (text that
// cannot be decoded or encoded) or a range error (content too short to be
// an smb.conf). The caller logs them; the tool never stops on them.
class SharingErrors {
public:
    static constexpr const char* kInconsistencyDomain = "SmbConfInternalInconsistency";
    static constexpr const char* kRangeDomain = "SmbConfRange";
    static constexpr const char* kShareStoreDomain = "ShareRecordStore";

    static Error internalInconsistency(std::string description) {
        return Error{kInconsistencyDomain, 1, std::move(description), {}};
    }
    static Error range(std::string description) {
        return Error{kRangeDomain, 2, std::move(description), {}};
    }
    static Error shareStore(std::string description) {
        return Error{kShareStoreDomain, 3, std::move(description), {}};
    }
};

} // namespace tarvo::tool

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Result.h"

namespace tarvo::tool {

// One share-point record: the share's name, the shared folder and a comment.
// Absent fields are records without that value.
struct ShareRecord {
    std::string name;
    std::optional<std::string> path;
    std::optional<std::string> comment;
};

// Where the SMB server's share-point records live.
class ShareRecordStore {
public:
    virtual ~ShareRecordStore() = default;

    // The record named `name` (letter case does not matter), or nothing.
    virtual Result<std::optional<ShareRecord>> fetch(const std::string& name) = 0;
    // Every record.
    virtual Result<std::vector<ShareRecord>> queryAll() = 0;
    // Adds or replaces the record of that name.
    virtual Result<void> save(const ShareRecord& record) = 0;
    virtual Result<void> remove(const std::string& name) = 0;
    // Makes the changes so far durable.
    virtual Result<void> synchronize() = 0;
};

// Opens the store; an error is a store that cannot be reached.
using ShareRecordStoreOpener = std::function<Result<std::shared_ptr<ShareRecordStore>>()>;

} // namespace tarvo::tool

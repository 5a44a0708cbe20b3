#pragma once

#include <atomic>

#include "logging/ExtendedAttributeStore.h"

namespace tarvo::logging::test {

// Plays a file system that refuses user extended attributes with `error`
// (ENOTSUP on tmpfs of older kernels, EPERM on some overlay mounts).
class RefusingAttributeStore : public ExtendedAttributeStore {
public:
    explicit RefusingAttributeStore(int error) : error_(error) {}

    int get(const std::string&, const std::string&) override { return error_; }
    int set(const std::string&, const std::string&, std::string_view) override {
        ++refusedSets;
        return error_;
    }
    int remove(const std::string&, const std::string&) override { return error_; }

    std::atomic<int> refusedSets{0};

private:
    int error_;
};

} // namespace tarvo::logging::test

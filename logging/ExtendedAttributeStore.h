#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tarvo::logging {

// Extended attributes of files, by path. The default implementation uses the
// kernel's calls; tests replace it to play a file system that refuses them.
// Results are 0 on success, else the errno value (ENODATA: no such
// attribute; ENOTSUP or EPERM: the file system refuses user attributes).
class ExtendedAttributeStore {
public:
    virtual ~ExtendedAttributeStore() = default;

    // The process-wide store backed by the file system.
    static std::shared_ptr<ExtendedAttributeStore> system();

    // 0 when `path` carries the attribute `name`.
    virtual int get(const std::string& path, const std::string& name);
    virtual int set(const std::string& path, const std::string& name, std::string_view value);
    virtual int remove(const std::string& path, const std::string& name);
};

} // namespace tarvo::logging

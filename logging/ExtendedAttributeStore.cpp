/*
 * Implements the default store on the kernel's getxattr, setxattr and removexattr, mapping success
 * to 0 and failure to errno; system() returns one instance that the whole process shares.
 */
#include "logging/ExtendedAttributeStore.h"

#include <cerrno>
#include <sys/xattr.h>

namespace tarvo::logging {

std::shared_ptr<ExtendedAttributeStore> ExtendedAttributeStore::system() {
    static const auto shared = std::make_shared<ExtendedAttributeStore>();
    return shared;
}

int ExtendedAttributeStore::get(const std::string& path, const std::string& name) {
    // A null buffer of size 0 only asks whether the attribute exists, so any present value gives
    // 0.
    return getxattr(path.c_str(), name.c_str(), nullptr, 0) >= 0 ? 0 : errno;
}

int ExtendedAttributeStore::set(const std::string& path, const std::string& name,
                                std::string_view value) {
    return setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0 ? 0 : errno;
}

int ExtendedAttributeStore::remove(const std::string& path, const std::string& name) {
    return removexattr(path.c_str(), name.c_str()) == 0 ? 0 : errno;
}

} // namespace tarvo::logging

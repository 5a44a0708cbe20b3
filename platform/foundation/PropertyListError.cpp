/*
 * Builds property-list errors from a fixed description for each code plus the caller's reason.
 */
#include "platform/foundation/PropertyListError.h"

#include <utility>

namespace tarvo {

namespace {

const char* describe(PropertyListErrorCode code) {
    switch (code) {
    case PropertyListErrorCode::Corrupt:
        return "The data is not in the correct format";
    case PropertyListErrorCode::Unsupported:
        return "The data holds a value of an unsupported type";
    case PropertyListErrorCode::TooDeep:
        return "The data is nested too deeply";
    case PropertyListErrorCode::TooLarge:
        return "The data is too large";
    }
    // Reached only for a code outside the enumerators, e.g. one cast from an int.
    return "The data could not be read";
}

} // namespace

Error propertyListError(PropertyListErrorCode code, std::string reason) {
    // The code's underlying int becomes the error code, 1 to 4 for the named codes.
    return Error{kPropertyListErrorDomain, static_cast<int>(code), describe(code),
                 std::move(reason)};
}

} // namespace tarvo

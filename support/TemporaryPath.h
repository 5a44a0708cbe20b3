#pragma once

#include <optional>
#include <string>

namespace tarvo::support {

// Creates a fresh, empty file "Tarvo" + ten random characters in the user's
// temporary folder ($TMPDIR, else /tmp) with mode 0666, so that the calling
// user and the privileged tool can both write it. Returns its full path, or
// nothing when it cannot be created.
std::optional<std::string> temporaryPath();

} // namespace tarvo::support

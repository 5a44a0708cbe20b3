#include "crypto/CredentialsRecord.h"

#include "crypto/Encryption.h"
#include "platform/foundation/StringsFile.h"

namespace tarvo {

std::string CredentialsRecord::encode(std::string_view name, std::string_view pass) {
    const StringsFile::Entries entries{
        {"rev", "1"}, {"name", std::string(name)}, {"pass", std::string(pass)}};
    return encryption::hexStringByEncryptingWithBlowfish(StringsFile::encode(entries));
}

} // namespace tarvo

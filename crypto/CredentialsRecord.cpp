/*
 * Builds and reads the encrypted credentials record. encode writes rev, name and pass as
 * strings-file text and passes it to the encryption side, which pads it, encrypts it under the
 * system key and writes it as hexadecimal. decode takes the daemon's path back: hex to bytes,
 * decrypt, cut at the first zero byte, parse, and pick out the two fields. Each failure is
 * reported in the class's error domain.
 */
#include "crypto/CredentialsRecord.h"

#include <algorithm>

#include "crypto/DataCrypto.h"
#include "crypto/Encryption.h"
#include "platform/foundation/StringsFile.h"

namespace tarvo {

namespace {

// The summary message depends only on the code; the reason string carries the detail.
Error failure(int code, std::string reason) {
    return Error{CredentialsRecord::kErrorDomain, code,
                 code == CredentialsRecord::kNotHexadecimal ? "credentials are not hexadecimal text"
                                                            : "credentials cannot be parsed",
                 std::move(reason)};
}

} // namespace

std::string CredentialsRecord::encode(std::string_view name, std::string_view pass) {
    const StringsFile::Entries entries{
        {"rev", "1"}, {"name", std::string(name)}, {"pass", std::string(pass)}};
    return encryption::hexStringByEncryptingWithBlowfish(StringsFile::encode(entries));
}

Result<CredentialsRecord> CredentialsRecord::decode(std::span<const std::uint8_t> fileBytes) {
    // The whole file must be hexadecimal, so a trailing newline in the file fails here.
    auto cipher = data_crypto::dataFromHexString(fileBytes);
    if (!cipher) {
        return failure(kNotHexadecimal, "odd length or a character that is not a hex digit");
    }
    // Bytes after the last whole block come back unchanged and are searched for the end too.
    const auto plain = data_crypto::dataByDecryptWithBlowfish(*cipher);
    // Records written by encode always contain a zero byte from the padding; other input may have
    // none.
    const auto end = std::find(plain.begin(), plain.end(), std::uint8_t{0});
    if (end == plain.end()) {
        return failure(kNotParseable, "the decrypted text has no end");
    }
    auto entries = StringsFile::parse(std::string(plain.begin(), end));
    if (!entries) {
        return failure(kNotParseable, entries.error().toString());
    }
    // "rev" is written by encode but not checked here, and any extra keys are ignored.
    const auto name = entries->find("name");
    const auto pass = entries->find("pass");
    if (name == entries->end() || pass == entries->end()) {
        return failure(kNotParseable, "\"name\" or \"pass\" is missing");
    }
    return CredentialsRecord{name->second, pass->second};
}

} // namespace tarvo

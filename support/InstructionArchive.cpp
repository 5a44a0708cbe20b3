/*
 * Encodes instruction dictionaries as binary property lists and frames them on a descriptor with
 * an 8-byte length prefix in host byte order. writeFramed() and readFramed() are a matching pair.
 * The reader checks the length against kMaxLength before allocating, reads exactly that many bytes
 * and decodes them; each failure is reported as a ReadFailure code in kErrorDomain.
 */
#include "support/InstructionArchive.h"

#include <array>
#include <cstring>

#include "platform/foundation/PropertyList.h"
#include "support/DescriptorIo.h"

namespace tarvo::support {

namespace {

// Builds an Error whose code is the failure and whose description is the given text.
Error readError(InstructionArchive::ReadFailure failure, std::string description) {
    return Error{InstructionArchive::kErrorDomain, failure, std::move(description), {}};
}

} // namespace

std::vector<std::uint8_t> InstructionArchive::encode(const Dictionary& instructions) {
    return PropertyList::serialize(PlistValue::dictionary(instructions),
                                   PropertyList::Format::Binary);
}

// Both a payload that does not parse and one whose root is not a dictionary report NotADictionary;
// on success the dictionary is copied out of the parsed value.
Result<InstructionArchive::Dictionary>
InstructionArchive::decode(std::span<const std::uint8_t> archive) {
    auto value = PropertyList::parse(archive);
    if (!value) {
        return readError(NotADictionary,
                         "instructions cannot be decoded: " + value.error().toString());
    }
    const Dictionary* dictionary = value->asDictionary();
    if (dictionary == nullptr) {
        return readError(NotADictionary, "instructions are not a dictionary");
    }
    return *dictionary;
}

bool InstructionArchive::writeFramed(int fd, const Dictionary& instructions) {
    auto archive = encode(instructions);
    // Example: a 300-byte archive goes out as 8 bytes holding 300 in host byte order, then the 300
    // bytes. If the archive is cut short after the prefix, the peer sees a partial frame and false
    // is returned.
    std::uint64_t length = archive.size();
    std::array<std::uint8_t, sizeof length> prefix;
    std::memcpy(prefix.data(), &length, sizeof length);
    if (DescriptorIo::writeFully(fd, prefix) != prefix.size()) {
        return false;
    }
    return DescriptorIo::writeFully(fd, archive) == archive.size();
}

Result<InstructionArchive::Dictionary> InstructionArchive::readFramed(int fd) {
    std::array<std::uint8_t, sizeof(std::uint64_t)> prefix;
    if (DescriptorIo::readFully(fd, prefix) != prefix.size()) {
        return readError(ShortLength, "couldn't read length");
    }
    std::uint64_t length = 0;
    std::memcpy(&length, prefix.data(), sizeof length);
    // Checked before the vector is built, so a large length cannot force a huge allocation. A
    // length of 0 yields an empty archive that goes straight to decode.
    if (length > kMaxLength) {
        return readError(TooLong, "instruction length " + std::to_string(length) +
                                      " is above the limit of " + std::to_string(kMaxLength));
    }
    std::vector<std::uint8_t> archive(static_cast<std::size_t>(length));
    if (DescriptorIo::readFully(fd, archive) != archive.size()) {
        return readError(ShortPayload, "couldn't read length");
    }
    return decode(archive);
}

} // namespace tarvo::support

/*
 * Collects encoded objects in the order they are added, so an object's index is the reference
 * other objects use for it. build lays the objects out after the "bplist00" magic, followed by a
 * table of 8-byte offsets and a trailer. Nothing checks the references, counts or root, which lets
 * tests write inconsistent documents.
 */
#include "BinaryPlistBuilder.h"

namespace tarvo::test {

namespace {

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t width) {
    // Writes the low `width` bytes of value, most significant first. Value 0x0102 at width 2 gives
    // 0x01 0x02; at width 1 only 0x02 is written.
    for (std::size_t k = width; k > 0; --k) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * (k - 1))));
    }
}

} // namespace

std::size_t BinaryPlistBuilder::add(Bytes encoded) {
    objects_.push_back(std::move(encoded));
    return objects_.size() - 1;
}

BinaryPlistBuilder::Bytes BinaryPlistBuilder::containerHeader(std::uint8_t kind,
                                                              std::size_t count) const {
    Bytes out;
    // Counts up to 14 fit in the low nibble, so an array of 3 gives 0xA3. Larger counts put 0x0F
    // in the nibble and follow it with an 8-byte count; 20 gives 0xAF 0x13 and then seven zero
    // bytes and 0x14.
    if (count < 15) {
        out.push_back(static_cast<std::uint8_t>(kind << 4 | count));
    } else {
        out.push_back(static_cast<std::uint8_t>(kind << 4 | 0x0F));
        out.push_back(0x13); // an 8-byte integer follows
        appendBigEndian(out, count, 8);
    }
    return out;
}

void BinaryPlistBuilder::appendRef(Bytes& out, std::uint64_t ref) const {
    // Each reference takes refSize_ bytes, 4 by default, so a reference wider than that loses its
    // high bytes.
    appendBigEndian(out, ref, refSize_);
}

std::size_t BinaryPlistBuilder::addArray(const std::vector<std::uint64_t>& refs) {
    Bytes out = containerHeader(0xA, refs.size());
    for (std::uint64_t ref : refs) {
        appendRef(out, ref);
    }
    return add(std::move(out));
}

std::size_t BinaryPlistBuilder::addDictionary(const std::vector<std::uint64_t>& keys,
                                              const std::vector<std::uint64_t>& values) {
    // The header counts the keys only. All key references come first, then all value references.
    Bytes out = containerHeader(0xD, keys.size());
    for (std::uint64_t ref : keys) {
        appendRef(out, ref);
    }
    for (std::uint64_t ref : values) {
        appendRef(out, ref);
    }
    return add(std::move(out));
}

std::size_t BinaryPlistBuilder::addAsciiString(const std::vector<std::uint8_t>& text) {
    Bytes out = containerHeader(0x5, text.size());
    out.insert(out.end(), text.begin(), text.end());
    return add(std::move(out));
}

std::size_t BinaryPlistBuilder::addInteger(std::uint8_t value) {
    // A marker byte followed by a single byte, so only values 0 to 255 can be written.
    return add({0x10, value});
}

BinaryPlistBuilder::Bytes BinaryPlistBuilder::build(std::uint64_t top,
                                                    std::uint64_t objectCount) const {
    Bytes out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    for (const Bytes& object : objects_) {
        // Offsets are counted from the start of the document, so the first object sits at 8, right
        // after the magic.
        offsets.push_back(out.size());
        out.insert(out.end(), object.begin(), object.end());
    }
    const std::uint64_t table = out.size();
    for (std::uint64_t offset : offsets) {
        appendBigEndian(out, offset, 8);
    }
    // The trailer is six zero bytes, the offset width (always 8 here), the reference width, and
    // then the object count, the root index and the table start as 8-byte values.
    out.insert(out.end(), 6, 0);
    out.push_back(8); // offset size
    out.push_back(static_cast<std::uint8_t>(refSize_));
    // Zero means "use the real number of objects", so a count of zero can never be forced into the
    // trailer.
    appendBigEndian(out, objectCount != 0 ? objectCount : objects_.size(), 8);
    appendBigEndian(out, top, 8);
    appendBigEndian(out, table, 8);
    return out;
}

} // namespace tarvo::test

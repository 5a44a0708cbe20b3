/*
 * Validates a binary property list before the library parses it. readLayout checks the minimum
 * size and the 32-byte trailer, then GraphWalk traverses the object graph from the top object with
 * an explicit stack of frames instead of recursion. Each object has a two-bit walk state and a
 * key-checked flag. Revisiting a finished object adds its stored value count instead of walking it
 * again, so a shared subtree counts once per reference. The walk fails on a cycle, an out-of-range
 * offset or reference, a bad dictionary key, nesting past maxDepth, or more than maxValues values.
 */
#include "platform/foundation/BinaryPlistInspector.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PropertyListError.h"

namespace tarvo {

namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;

Error corrupt(const std::string& why) {
    return propertyListError(PropertyListErrorCode::Corrupt, "binary property list: " + why);
}

std::uint64_t readBigEndian(std::span<const std::uint8_t> bytes, std::size_t at,
                            std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < width; ++k) {
        value = (value << 8) | bytes[at + k];
    }
    return value;
}

// Writers use any width from 1 to 8 bytes; libplist writes 3-byte offsets
// once the objects pass 64 KiB.
bool isValidWidth(std::uint64_t width) {
    return width >= 1 && width <= 8;
}

struct Layout {
    std::size_t offsetSize = 0;
    std::size_t refSize = 0;
    std::size_t objectCount = 0;
    std::size_t topObject = 0;
    std::size_t offsetTable = 0;
    std::size_t objectsEnd = 0; // objects lie in [kHeaderSize, objectsEnd)
};

Result<Layout> readLayout(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize + kTrailerSize) {
        return corrupt("too short");
    }
    const std::size_t trailer = bytes.size() - kTrailerSize;
    Layout layout;
    // Trailer bytes 6 and 7 give the widths of offset-table entries and references; the three
    // big-endian 8-byte fields after them give the object count, the top object's index and the
    // offset table's position.
    layout.offsetSize = bytes[trailer + 6];
    layout.refSize = bytes[trailer + 7];
    const std::uint64_t count = readBigEndian(bytes, trailer + 8, 8);
    const std::uint64_t top = readBigEndian(bytes, trailer + 16, 8);
    const std::uint64_t table = readBigEndian(bytes, trailer + 24, 8);
    if (!isValidWidth(layout.offsetSize) || !isValidWidth(layout.refSize)) {
        return corrupt("bad offset or reference size");
    }
    // Every object takes at least one byte and one offset-table entry.
    if (count == 0 || count > trailer || top >= count) {
        return corrupt("bad object count or top object");
    }
    // Dividing the room by the entry width avoids overflow in count * offsetSize. Example: a table
    // at 100, trailer at 140 and 2-byte entries fit 20 objects, so a count of 21 fails.
    if (table < kHeaderSize || table > trailer || (trailer - table) / layout.offsetSize < count) {
        return corrupt("offset table out of range");
    }
    layout.objectCount = static_cast<std::size_t>(count);
    layout.topObject = static_cast<std::size_t>(top);
    layout.offsetTable = static_cast<std::size_t>(table);
    layout.objectsEnd = trailer;
    return layout;
}

// The references held by one container object.
struct Container {
    std::size_t firstRef = 0;
    std::size_t refCount = 0;
    std::size_t keyCount = 0; // a dictionary's keys come first
};

class GraphWalk {
public:
    GraphWalk(std::span<const std::uint8_t> bytes, const Layout& layout, std::size_t maxDepth,
              std::size_t maxValues)
        : bytes_(bytes), layout_(layout), maxDepth_(maxDepth),
          maxValues_(std::min<std::size_t>(maxValues, UINT32_MAX - 1)),
          state_(layout.objectCount, kUnvisited), values_(layout.objectCount, 0) {}

    // Each step either finishes the top frame once its references are used up, or takes its next
    // reference. An unvisited child is entered, a finished child adds its stored count, and a
    // child still on the path is a cycle.
    Result<void> run() {
        TARVO_TRY(enter(layout_.topObject));
        while (!stack_.empty()) {
            Frame& frame = stack_.back();
            if (frame.nextRef == frame.container.refCount) {
                finish(frame);
                stack_.pop_back();
                continue;
            }
            const bool isKey = frame.nextRef < frame.container.keyCount;
            const std::size_t child = refAt(frame.container, frame.nextRef++);
            // refAt maps every reference past the table to objectCount, so this one comparison
            // catches them all.
            if (child >= layout_.objectCount) {
                return corrupt("object reference out of range");
            }
            if (isKey) {
                TARVO_TRY(checkKey(child));
            }
            const std::uint8_t walkState = state_[child] & kWalkState;
            if (walkState == kOnPath) {
                return corrupt("object reference cycle");
            }
            if (walkState == kUnvisited) {
                TARVO_TRY(enter(child));
                continue;
            }
            // Example: an array that references the same three-string array twice counts 1 + 4 + 4
            // = 9 values.
            addValues(stack_.back().values, values_[child]);
        }
        if (values_[layout_.topObject] > maxValues_) {
            return propertyListError(PropertyListErrorCode::TooLarge,
                                     "binary property list expands to too many values");
        }
        return {};
    }

private:
    // Every state change keeps bit kKeyChecked, so a string used both as key and as value is
    // checked once.
    static constexpr std::uint8_t kUnvisited = 0;
    static constexpr std::uint8_t kOnPath = 1;
    static constexpr std::uint8_t kDone = 2;
    static constexpr std::uint8_t kWalkState = 3;
    static constexpr std::uint8_t kKeyChecked = 4;

    struct Frame {
        std::size_t object;
        Container container;
        std::size_t nextRef = 0;
        std::uint32_t values = 1;
    };

    // Values count with saturation just past the limit, so sums cannot overflow.
    void addValues(std::uint32_t& total, std::uint32_t more) const {
        total = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t{total} + more, maxValues_ + 1));
    }

    std::size_t refAt(const Container& container, std::size_t index) const {
        const std::uint64_t ref =
            readBigEndian(bytes_, container.firstRef + index * layout_.refSize, layout_.refSize);
        return ref >= layout_.objectCount ? layout_.objectCount : static_cast<std::size_t>(ref);
    }

    // A scalar finishes at once with a count of 1 added to its parent. A container is marked on
    // the path and gets a frame, so only containers count toward maxDepth.
    Result<void> enter(std::size_t object) {
        TARVO_TRY_ASSIGN(container, readContainer(object));
        if (!container) {
            state_[object] = (state_[object] & kKeyChecked) | kDone;
            values_[object] = 1;
            if (!stack_.empty()) {
                addValues(stack_.back().values, 1);
            }
            return {};
        }
        if (stack_.size() >= maxDepth_) {
            return propertyListError(PropertyListErrorCode::TooDeep,
                                     "binary property list nested too deeply");
        }
        state_[object] = (state_[object] & kKeyChecked) | kOnPath;
        stack_.push_back(Frame{object, *container});
        return {};
    }

    void finish(const Frame& frame) {
        state_[frame.object] = (state_[frame.object] & kKeyChecked) | kDone;
        values_[frame.object] = frame.values;
        // The top frame has no parent; its count stays in values_ for run()'s final check.
        if (stack_.size() > 1) {
            addValues(stack_[stack_.size() - 2].values, frame.values);
        }
    }

    struct Header {
        std::uint8_t kind = 0;
        std::uint64_t count = 0;
        std::size_t body = 0; // where the object's content starts
    };

    // The marker of `object` and, for kinds with one, its length, which a
    // low nibble of 0xF moves into a following integer object.
    Result<Header> readHeader(std::size_t object) const {
        const std::uint64_t offset = readBigEndian(
            bytes_, layout_.offsetTable + object * layout_.offsetSize, layout_.offsetSize);
        if (offset < kHeaderSize || offset >= layout_.objectsEnd) {
            return corrupt("object offset out of range");
        }
        std::size_t at = static_cast<std::size_t>(offset);
        const std::uint8_t marker = bytes_[at++];
        Header header{static_cast<std::uint8_t>(marker >> 4), marker & 0x0Fu, at};
        // Kinds below 0x4 and kind 0x8 take no length here.
        const bool hasLength = header.kind >= 0x4 && header.kind != 0x8;
        if (hasLength && header.count == 0x0F) {
            // The length must be an integer marker (high nibble 0x1) whose low nibble n gives 2^n
            // bytes; n above 3 would exceed 8 bytes.
            if (at >= layout_.objectsEnd || (bytes_[at] >> 4) != 0x1 || (bytes_[at] & 0x0F) > 3) {
                return corrupt("bad object length");
            }
            const std::size_t width = std::size_t{1} << (bytes_[at] & 0x0F);
            // Subtracting from objectsEnd keeps at + 1 + width from overflowing; at < objectsEnd
            // was checked above.
            if (layout_.objectsEnd - at - 1 < width) {
                return corrupt("bad object length");
            }
            header.count = readBigEndian(bytes_, at + 1, width);
            header.body = at + 1 + width;
        }
        return header;
    }

    // The container at `object`, nothing for a scalar, or an error when its
    // header or references do not fit in the object area.
    Result<std::optional<Container>> readContainer(std::size_t object) const {
        TARVO_TRY_ASSIGN(header, readHeader(object));
        // Arrays (0xA), sets (0xC) and dictionaries (0xD) hold references.
        if (header.kind != 0xA && header.kind != 0xC && header.kind != 0xD) {
            return std::optional<Container>();
        }
        const std::uint64_t refsPerEntry = header.kind == 0xD ? 2 : 1;
        // room counts the reference slots between the body and the trailer; a dictionary needs two
        // per entry, so its count may be at most room / 2.
        const std::uint64_t room = (layout_.objectsEnd - header.body) / layout_.refSize;
        if (header.count > room / refsPerEntry) {
            return corrupt("container runs past the object area");
        }
        // Dictionary keys are references too; each becomes a value of its own.
        const auto count = static_cast<std::size_t>(header.count);
        return std::optional<Container>(Container{header.body,
                                                  count * static_cast<std::size_t>(refsPerEntry),
                                                  header.kind == 0xD ? count : 0});
    }

    // Dictionary keys must be strings without NUL characters: the library
    // aborts when it hands out such a key.
    Result<void> checkKey(std::size_t object) {
        if ((state_[object] & kKeyChecked) != 0) {
            return {};
        }
        TARVO_TRY_ASSIGN(header, readHeader(object));
        // Kind 0x5 takes one byte per character and 0x6 two; any other kind is refused as a key.
        const std::size_t unit = header.kind == 0x5 ? 1 : header.kind == 0x6 ? 2 : 0;
        if (unit == 0) {
            return corrupt("dictionary key is not a string");
        }
        if (header.count > (layout_.objectsEnd - header.body) / unit) {
            return corrupt("string runs past the object area");
        }
        const std::size_t length = static_cast<std::size_t>(header.count) * unit;
        for (std::size_t at = header.body; at < header.body + length; at += unit) {
            // A two-byte unit is a NUL only when both of its bytes are zero.
            if (bytes_[at] == 0 && (unit == 1 || bytes_[at + 1] == 0)) {
                return corrupt("dictionary key holds a NUL character");
            }
        }
        state_[object] |= kKeyChecked;
        return {};
    }

    std::span<const std::uint8_t> bytes_;
    const Layout& layout_;
    std::size_t maxDepth_;
    std::size_t maxValues_;
    std::vector<std::uint8_t> state_;
    std::vector<std::uint32_t> values_; // 4 bytes per object keeps the walk's memory small
    std::vector<Frame> stack_;
};

} // namespace

Result<void> BinaryPlistInspector::inspect(std::span<const std::uint8_t> bytes,
                                           std::size_t maxDepth, std::size_t maxValues) {
    // readLayout must succeed first: GraphWalk reads offset-table entries without bounds checks,
    // relying on the table lying before the trailer.
    TARVO_TRY_ASSIGN(layout, readLayout(bytes));
    return GraphWalk(bytes, layout, maxDepth, maxValues).run();
}

} // namespace tarvo

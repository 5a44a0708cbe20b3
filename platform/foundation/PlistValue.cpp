/*
 * Implements the immutable property-list value over a single variant. Each factory wraps its kind
 * in the matching alternative, and arrays and dictionaries go behind shared pointers to const so
 * that copies share one container. Accessors read back only the alternative that matches and give
 * null or an empty optional otherwise. Equality compares containers by their contents.
 */
#include "platform/foundation/PlistValue.h"

#include <utility>

namespace tarvo {

// Index 0 of the variant, so a default value reports Type::String.
PlistValue::PlistValue() : storage_(std::string()) {
}

PlistValue::PlistValue(Storage storage) : storage_(std::move(storage)) {
}

PlistValue PlistValue::string(std::string value) {
    return PlistValue(Storage(std::move(value)));
}

PlistValue PlistValue::integer(std::int64_t value) {
    return PlistValue(Storage(value));
}

PlistValue PlistValue::real(double value) {
    return PlistValue(Storage(value));
}

PlistValue PlistValue::boolean(bool value) {
    return PlistValue(Storage(value));
}

PlistValue PlistValue::date(Date value) {
    return PlistValue(Storage(value));
}

PlistValue PlistValue::data(Data value) {
    return PlistValue(Storage(std::move(value)));
}

// The container is moved into shared storage once, and every copy of the resulting value points at
// that same const array.
PlistValue PlistValue::array(Array value) {
    return PlistValue(Storage(std::make_shared<const Array>(std::move(value))));
}

PlistValue PlistValue::dictionary(Dictionary value) {
    return PlistValue(Storage(std::make_shared<const Dictionary>(std::move(value))));
}

PlistValue::Type PlistValue::type() const {
    // The variant's alternatives are declared in the order of Type.
    return static_cast<Type>(storage_.index());
}

const std::string* PlistValue::asString() const {
    return std::get_if<std::string>(&storage_);
}

std::optional<std::int64_t> PlistValue::asInteger() const {
    if (const auto* value = std::get_if<std::int64_t>(&storage_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<double> PlistValue::asReal() const {
    if (const auto* value = std::get_if<double>(&storage_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<bool> PlistValue::asBoolean() const {
    if (const auto* value = std::get_if<bool>(&storage_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<PlistValue::Date> PlistValue::asDate() const {
    if (const auto* value = std::get_if<Date>(&storage_)) {
        return *value;
    }
    return std::nullopt;
}

const PlistValue::Data* PlistValue::asData() const {
    return std::get_if<Data>(&storage_);
}

const PlistValue::Array* PlistValue::asArray() const {
    // Unwraps the shared pointer; a value of any other type gives null rather than an empty array.
    const auto* shared = std::get_if<std::shared_ptr<const Array>>(&storage_);
    return shared != nullptr ? shared->get() : nullptr;
}

const PlistValue::Dictionary* PlistValue::asDictionary() const {
    const auto* shared = std::get_if<std::shared_ptr<const Dictionary>>(&storage_);
    return shared != nullptr ? shared->get() : nullptr;
}

// Dictionary uses std::less<>, so the string_view key is looked up without building a std::string.
const PlistValue* PlistValue::find(std::string_view key) const {
    const Dictionary* dictionary = asDictionary();
    if (dictionary == nullptr) {
        return nullptr;
    }
    auto it = dictionary->find(key);
    return it != dictionary->end() ? &it->second : nullptr;
}

bool operator==(const PlistValue& a, const PlistValue& b) {
    if (a.type() != b.type()) {
        return false;
    }
    // Containers compare by content, not by the identity of their shared storage.
    if (const auto* array = a.asArray()) {
        // Equal types were checked above, so b.asArray() is non-null here.
        return *array == *b.asArray();
    }
    if (const auto* dictionary = a.asDictionary()) {
        return *dictionary == *b.asDictionary();
    }
    // The remaining alternatives compare through the variant's own equality: a Date compares by
    // its defaulted operator, and a real NaN is unequal to itself.
    return a.storage_ == b.storage_;
}

} // namespace tarvo

#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo {

// One immutable property-list value: string, integer, real, boolean, date,
// data, array or dictionary. Arrays and dictionaries are shared, so copies
// are cheap and a value can be handed between threads as a snapshot.
class PlistValue {
public:
    using Data = std::vector<std::uint8_t>;
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue, std::less<>>;
    struct Date {
        double secondsSinceReferenceDate = 0; // since 2001-01-01 00:00:00 UTC
        auto operator<=>(const Date&) const = default;
    };
    enum class Type { String, Integer, Real, Boolean, Date, Data, Array, Dictionary };

    // An empty string.
    PlistValue();

    static PlistValue string(std::string value);
    static PlistValue integer(std::int64_t value);
    static PlistValue real(double value);
    static PlistValue boolean(bool value);
    static PlistValue date(Date value);
    static PlistValue data(Data value);
    static PlistValue array(Array value);
    static PlistValue dictionary(Dictionary value);

    Type type() const;

    // Typed access: null or empty when the value is of another type.
    const std::string* asString() const;
    std::optional<std::int64_t> asInteger() const;
    std::optional<double> asReal() const;
    std::optional<bool> asBoolean() const;
    std::optional<Date> asDate() const;
    const Data* asData() const;
    const Array* asArray() const;
    const Dictionary* asDictionary() const;

    // The value under `key` when this is a dictionary that holds it, else null.
    const PlistValue* find(std::string_view key) const;

    friend bool operator==(const PlistValue& a, const PlistValue& b);

private:
    using Storage = std::variant<std::string, std::int64_t, double, bool, Date, Data,
                                 std::shared_ptr<const Array>, std::shared_ptr<const Dictionary>>;
    explicit PlistValue(Storage storage);
    Storage storage_;
};

} // namespace tarvo

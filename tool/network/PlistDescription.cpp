/*
 * Renders a property-list value as one line by trying each kind in turn and recursing into arrays
 * and dictionaries.
 */
#include "tool/network/PlistDescription.h"

namespace tarvo::tool {

std::string plistDescription(const std::optional<PlistValue>& value) {
    if (!value) {
        return "(null)";
    }
    if (const auto* text = value->asString()) {
        return *text;
    }
    // Integers are tried before reals so they print without a fraction; a real prints with six
    // decimals, so 1.5 gives "1.500000".
    if (auto number = value->asInteger()) {
        return std::to_string(*number);
    }
    if (auto real = value->asReal()) {
        return std::to_string(*real);
    }
    if (auto flag = value->asBoolean()) {
        return *flag ? "1" : "0";
    }
    if (const auto* list = value->asArray()) {
        std::string text = "(";
        for (std::size_t i = 0; i < list->size(); ++i) {
            // The separator goes only before the second and later items: [1, 2] gives "(1, 2)".
            text += (i == 0 ? "" : ", ") + plistDescription((*list)[i]);
        }
        return text + ")";
    }
    if (const auto* entries = value->asDictionary()) {
        std::string text = "{";
        for (const auto& [key, item] : *entries) {
            // Every entry, the last one too, ends in "; ", so {a: 1} gives "{a = 1; }".
            text += key + " = " + plistDescription(item) + "; ";
        }
        return text + "}";
    }
    // Any kind not matched above is reported as data or as a date.
    return value->asData() ? "<data>" : "<date>";
}

} // namespace tarvo::tool

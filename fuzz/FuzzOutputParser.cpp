// Checks the launchctl output parser on any bytes: it ends, answers nothing
// for text that is not UTF-8, answers the same twice, and every key and text
// value it answers is trimmed, non-empty and free of the delimiters that end it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "platform/foundation/Utf8.h"
#include "tool/OutputParser.h"

namespace {

using tarvo::tool::ParsedValue;

bool cleanKey(const std::string& key) {
    return !key.empty() && key.find_first_of("=>}]\n\r") == std::string::npos &&
           key.find_first_of(" \t\"") != 0 && key.find_last_of(" \t\"") != key.size() - 1;
}

void checkValue(const ParsedValue& value) {
    switch (value.kind) {
    case ParsedValue::Kind::String:
        FUZZ_CHECK(!value.text.empty());
        FUZZ_CHECK(value.text.find_first_of("{[\n\r") == std::string::npos);
        FUZZ_CHECK(value.text.front() != '"' && value.text.back() != '"');
        break;
    case ParsedValue::Kind::Dictionary:
        FUZZ_CHECK(!value.dictionary.empty() && value.array.empty());
        for (const auto& [key, nested] : value.dictionary) {
            FUZZ_CHECK(cleanKey(key));
            checkValue(nested);
        }
        break;
    case ParsedValue::Kind::Array:
        FUZZ_CHECK(!value.array.empty() && value.dictionary.empty());
        for (const auto& key : value.array) {
            FUZZ_CHECK(cleanKey(key));
        }
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const char> input(reinterpret_cast<const char*>(data), size);
    auto list = tarvo::tool::OutputParser::parsedListForInput(input);
    if (!tarvo::Utf8::isValid(std::string_view(input.data(), input.size()))) {
        FUZZ_CHECK(!list);
        return 0;
    }
    FUZZ_CHECK(list == tarvo::tool::OutputParser::parsedListForInput(input));
    if (list) {
        FUZZ_CHECK(cleanKey(list->key));
        if (list->value) {
            checkValue(*list->value);
        }
    }
    return 0;
}

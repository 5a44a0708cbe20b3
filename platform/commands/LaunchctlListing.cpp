/*
 * Writes and reads the old-style property-list text of `launchctl list LABEL`. format walks a job
 * dictionary and puts each entry on its own tab-indented line, with lists spread one item per
 * line. parse hands the text to a small cursor-based Reader that walks it once from start to end.
 * Both sides share one escaping: quote puts a backslash before a quote or backslash, and
 * Reader::string drops that backslash again. Reader never fails outright; anything it cannot read
 * is skipped, so the rest of the dictionary still comes through.
 */
#include "platform/commands/LaunchctlListing.h"

#include <cctype>
#include <charconv>
#include <optional>

namespace tarvo::commands {

namespace {

// Wraps text in double quotes and puts a backslash before each quote or backslash, so a"b becomes
// "a\"b". Newlines become spaces so the entry stays on one line, which the line-based skipping in
// Reader relies on.
std::string quote(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c == '\n' ? ' ' : c;
    }
    return quoted + "\"";
}

// Renders one value as it appears after "=" or inside a list: strings quoted, integers in decimal,
// booleans as true or false. Any other kind prints as an empty quoted string.
std::string scalar(const PlistValue& value) {
    if (const std::string* text = value.asString()) {
        return quote(*text);
    }
    if (auto number = value.asInteger()) {
        return std::to_string(*number);
    }
    if (auto flag = value.asBoolean()) {
        return *flag ? "true" : "false";
    }
    return "\"\"";
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    PlistValue::Dictionary dictionary() {
        PlistValue::Dictionary result;
        skipSpace();
        if (!take('{')) {
            return result;
        }
        // Bounded by the text: every round consumes at least one character.
        while (skipSpace(), at_ < text_.size() && !peek('}')) {
            // Remembered so that a round which matched nothing, such as a stray character, still
            // moves one step forward below.
            const std::size_t before = at_;
            auto key = string();
            skipSpace();
            if (key && take('=')) {
                skipSpace();
                if (auto value = this->value()) {
                    // A key seen twice keeps its later value.
                    result.insert_or_assign(*key, std::move(*value));
                }
            }
            // Entries whose key or value could not be read are dropped here: the cursor jumps past
            // the entry's ";" or its line end, and reading resumes at the next entry.
            skipLine();
            if (at_ == before) {
                ++at_;
            }
        }
        return result;
    }

private:
    bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }
    bool take(char c) {
        if (!peek(c)) {
            return false;
        }
        ++at_;
        return true;
    }
    void skipSpace() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) {
            ++at_;
        }
    }
    // Past the ";" that ends an entry, or to the end of its line.
    void skipLine() {
        while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != ';') {
            ++at_;
        }
        if (at_ < text_.size()) {
            ++at_;
        }
    }

    // A backslash takes the next character literally. If there is no closing quote, the text runs
    // to the end and nothing is returned.
    std::optional<std::string> string() {
        if (!take('"')) {
            return std::nullopt;
        }
        std::string text;
        while (at_ < text_.size() && text_[at_] != '"') {
            if (text_[at_] == '\\' && at_ + 1 < text_.size()) {
                ++at_;
            }
            text += text_[at_++];
        }
        if (!take('"')) {
            return std::nullopt;
        }
        return text;
    }

    // Reads an unquoted run of letters, digits and "-". true and false become booleans, and
    // anything from_chars reads whole becomes a 64-bit integer, so "4242" gives 4242 while "42x",
    // "-" or an empty run give nothing.
    std::optional<PlistValue> word() {
        const std::size_t start = at_;
        while (at_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '-')) {
            ++at_;
        }
        const std::string_view word = text_.substr(start, at_ - start);
        if (word == "true" || word == "false") {
            return PlistValue::boolean(word == "true");
        }
        std::int64_t number = 0;
        const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), number);
        if (word.empty() || ec != std::errc{} || end != word.data() + word.size()) {
            return std::nullopt;
        }
        return PlistValue::integer(number);
    }

    std::optional<PlistValue> scalarValue() {
        if (peek('"')) {
            auto text = string();
            return text ? std::optional(PlistValue::string(*text)) : std::nullopt;
        }
        return word();
    }

    // Reads either a parenthesised list of scalars, each ended by an optional ";", or a single
    // scalar. Items that cannot be read, nested lists among them, are passed over one character at
    // a time until ")".
    std::optional<PlistValue> value() {
        if (take('(')) {
            PlistValue::Array items;
            while (skipSpace(), at_ < text_.size() && !peek(')')) {
                const std::size_t before = at_;
                if (auto item = scalarValue()) {
                    items.push_back(std::move(*item));
                }
                skipSpace();
                take(';');
                if (at_ == before) {
                    ++at_;
                }
            }
            take(')');
            return PlistValue::array(std::move(items));
        }
        return scalarValue();
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

std::string LaunchctlListing::format(const PlistValue::Dictionary& job) {
    std::string text = "{\n";
    for (const auto& [key, value] : job) {
        text += "\t" + quote(key) + " = ";
        if (const auto* list = value.asArray()) {
            text += "(\n";
            for (const auto& item : *list) {
                text += "\t\t" + scalar(item) + ";\n";
            }
            text += "\t);\n";
        } else {
            text += scalar(value) + ";\n";
        }
    }
    return text + "};\n";
}

PlistValue::Dictionary LaunchctlListing::parse(std::string_view text) {
    return Reader(text).dictionary();
}

} // namespace tarvo::commands

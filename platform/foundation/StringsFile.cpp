#include "platform/foundation/StringsFile.h"

#include <cstdio>

#include "platform/foundation/StringsFileParser.h"

namespace tarvo {

namespace {

// Quotes `text` so that the parser gives it back unchanged. Printable ASCII
// and UTF-8 sequences pass as they are; control characters become \UXXXX,
// so that a digit after one cannot extend it as it could an octal escape.
void appendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\U%04X", static_cast<unsigned>(c));
                out += escape;
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

} // namespace

std::string StringsFile::encode(const Entries& entries) {
    std::string out;
    for (const auto& [key, value] : entries) {
        appendQuoted(out, key);
        out += " = ";
        appendQuoted(out, value);
        out += ";\n";
    }
    return out;
}

Result<StringsFile::Entries> StringsFile::parse(std::string_view text) {
    return StringsFileParser(text).parse();
}

} // namespace tarvo

// Feeds a request head to HTTPMessage the way the connection does: one line
// per call, each up to and including its CR LF, at most 8190 bytes a line and
// 101 lines. A head that is accepted must serialise to a head that parses to
// the same message, and feeding the same bytes in one call must give the
// same answer as feeding them line by line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "http/DDNumber.h"
#include "http/HTTPMessage.h"

namespace {

constexpr std::size_t kMaxLineLength = 8190;
constexpr unsigned kMaxLines = 101;

std::string upperCased(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - ('a' - 'A'));
        }
    }
    return text;
}

void checkSameMessage(const tarvo::HTTPMessage& a, const tarvo::HTTPMessage& b) {
    FUZZ_CHECK(a.isHeaderComplete() == b.isHeaderComplete());
    FUZZ_CHECK(a.method() == b.method());
    FUZZ_CHECK(a.version() == b.version());
    FUZZ_CHECK(a.url() == b.url());
    FUZZ_CHECK(a.headerFields() == b.headerFields());
}

void exerciseAccessors(const tarvo::HTTPMessage& request) {
    const auto url = request.url();
    FUZZ_CHECK(url.has_value());
    FUZZ_CHECK(url->path().size() <= url->relativeString().size());
    if (const auto query = url->query()) {
        FUZZ_CHECK(query->size() < url->relativeString().size());
    }
    for (const auto& [name, value] : request.headerFields()) {
        FUZZ_CHECK(request.headerField(upperCased(name)) == request.headerField(name));
    }
    std::uint64_t length = 0;
    tarvo::DDNumber::parseStringIntoUInt64(request.headerField("Content-Length"), length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto lineByLine = tarvo::HTTPMessage::createEmptyRequest();
    std::size_t consumed = 0;
    bool accepted = true;
    for (unsigned lines = 0; lines < kMaxLines && consumed < input.size(); ++lines) {
        const std::size_t end = input.find("\r\n", consumed);
        if (end == std::string_view::npos || end + 2 - consumed > kMaxLineLength) {
            break;
        }
        accepted = lineByLine.appendData(input.substr(consumed, end + 2 - consumed));
        consumed = end + 2;
        if (!accepted || lineByLine.isHeaderComplete()) {
            break;
        }
    }

    auto atOnce = tarvo::HTTPMessage::createEmptyRequest();
    FUZZ_CHECK(atOnce.appendData(input.substr(0, consumed)) == accepted);
    if (!accepted) {
        FUZZ_CHECK(!lineByLine.isHeaderComplete());
        return 0;
    }
    checkSameMessage(lineByLine, atOnce);
    if (!lineByLine.isHeaderComplete()) {
        return 0;
    }

    exerciseAccessors(lineByLine);
    auto reparsed = tarvo::HTTPMessage::createEmptyRequest();
    FUZZ_CHECK(reparsed.appendData(lineByLine.messageData()));
    checkSameMessage(lineByLine, reparsed);
    return 0;
}

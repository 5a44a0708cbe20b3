/*
 * Splits a request target at its "?" and "#" without copying or decoding; the views returned point
 * into the text they were taken from.
 */
#include "http/RequestTarget.h"

namespace tarvo {

std::string_view RequestTarget::path() const {
    const std::string_view text = text_;
    return text.substr(0, text.find_first_of("?#"));
}

std::optional<std::string_view> RequestTarget::query() const {
    return queryOf(text_);
}

std::optional<std::string_view> RequestTarget::queryOf(std::string_view text) {
    const std::size_t fragment = text.find('#');
    const std::size_t question = text.find('?');
    // A "#" before the "?" makes the "?" part of the fragment: "/a#b?c" has no query, while "/a?"
    // has an empty one.
    if (question == std::string_view::npos || question > fragment) {
        return std::nullopt;
    }
    const std::size_t start = question + 1;
    const std::size_t end = fragment == std::string_view::npos ? text.size() : fragment;
    return text.substr(start, end - start);
}

} // namespace tarvo

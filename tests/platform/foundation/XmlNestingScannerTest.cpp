#include "platform/foundation/XmlNestingScanner.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <plist/plist.h>

namespace tarvo {
namespace {

std::string document(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

// The smallest limit the scanner accepts `text` under.
std::size_t measuredDepth(const std::string& text) {
    std::size_t limit = 0;
    while (!XmlNestingScanner::withinDepth(text, limit)) {
        ++limit;
    }
    return limit;
}

// The nesting of the tree the library builds; tests keep it shallow.
std::size_t libraryDepth(plist_t node) {
    const plist_type type = plist_get_node_type(node);
    if (type != PLIST_ARRAY && type != PLIST_DICT) {
        return 0;
    }
    std::size_t deepest = 0;
    if (type == PLIST_ARRAY) {
        for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i) {
            deepest = std::max(deepest, libraryDepth(plist_array_get_item(node, i)));
        }
    } else {
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, nullptr, &item);
            if (item == nullptr) {
                break;
            }
            deepest = std::max(deepest, libraryDepth(item));
        }
        std::free(iter);
    }
    return deepest + 1;
}

TEST(XmlNestingScannerTest, MeasuresPlainDocumentsExactly) {
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"<string>x</string>", 0},
        {"<array/>", 1},
        {"<dict></dict>", 1},
        {"<array><array/><dict><key>a</key><array><string>x</string></array></dict></array>", 3},
        {"<array>" + std::string(50, ' ') + "<array ></array></array>", 2},
        {"<!-- <array> --><array></array>", 2}, // a start tag in a comment still counts
        {"<dict><key>a</key><string>&lt;array&gt;</string></dict>", 1},
    };
    for (const auto& [body, depth] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(measuredDepth(document(body)), depth);
    }
}

TEST(XmlNestingScannerTest, EndTagsHiddenFromTheLibraryDoNotLowerTheDepth) {
    const std::vector<std::string> pieces = {
        "<array><!--</array>-->",           "<array><![CDATA[</array>]]>",
        "<array><string></array></string>", "<array><string><![CDATA[</string></array>]]></string>",
        "<array a=\"</array>\">",           "<array a='</array>'>",
        "<array><?pi </array> ?>",          "<array><?pi a=\"?></array>\"?>",
        "<array><!X [ </array> ]>",         "<array><!X \"]>\" </array> ]>",
    };
    for (const std::string& piece : pieces) {
        SCOPED_TRACE(piece);
        std::string body;
        for (int i = 0; i < 20; ++i) {
            body += piece;
        }
        EXPECT_GE(measuredDepth(document(body)), 20u);
    }
}

// Random documents from markup fragments that readers may take in
// different ways: whenever the library reads one, its tree is no deeper
// than the scanner measured, give or take the one level the library adds
// for top-level values after the first.
TEST(XmlNestingScannerTest, NeverMeasuresLessThanTheLibraryBuilds) {
    static const char* const kFragments[] = {
        "<array>", "</array>",    "<dict>",    "</dict>",   "<key>k</key>",
        "<!--",    "-->",         "<![CDATA[", "]]>",       "\"",
        "'",       "<string>",    "</string>", "<string/>", "<array/>",
        "<?",      "?>",          "<!X ",      ">",         "[",
        "]",       "<array a=\"", "<key>",     "</key>",    "<integer>1</integer>",
        " ",       "/>",          "<",         "</"};
    std::mt19937 random(20240611);
    int read = 0;
    for (int round = 0; round < 30000; ++round) {
        std::string body;
        const int length = 1 + static_cast<int>(random() % 30);
        for (int k = 0; k < length; ++k) {
            body += kFragments[random() % std::size(kFragments)];
        }
        const std::string text = document(body);
        plist_t root = nullptr;
        plist_from_memory(text.data(), static_cast<std::uint32_t>(text.size()), &root);
        if (root == nullptr) {
            continue;
        }
        ++read;
        const std::size_t built = libraryDepth(root);
        plist_free(root);
        ASSERT_LE(built, measuredDepth(text) + 1) << text;
    }
    EXPECT_GT(read, 1000); // the fragments do make documents the library reads
}

} // namespace
} // namespace tarvo

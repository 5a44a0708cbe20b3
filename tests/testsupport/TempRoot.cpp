/*
 * Creates a fresh temporary folder and points TARVO_ROOT at it for the object's life. On
 * destruction it restores the earlier value, or unsets it, then removes the folder; resolve and
 * write map absolute paths into the folder.
 */
#include "tests/testsupport/TempRoot.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace tarvo::test {

TempRoot::TempRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-root-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
    if (const char* previous = std::getenv("TARVO_ROOT")) {
        previousRoot_ = previous;
        // The flag tells an earlier empty value apart from none, so the destructor restores
        // exactly what was there.
        hadPreviousRoot_ = true;
    }
    setenv("TARVO_ROOT", path_.c_str(), 1);
}

TempRoot::~TempRoot() {
    if (hadPreviousRoot_) {
        setenv("TARVO_ROOT", previousRoot_.c_str(), 1);
    } else {
        unsetenv("TARVO_ROOT");
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempRoot::resolve(std::string_view absolutePath) const {
    // Leading slashes are stripped because joining an absolute path would replace path_ outright:
    // "/Users/a" and "//Users/a" both become path_/Users/a.
    while (!absolutePath.empty() && absolutePath.front() == '/') {
        absolutePath.remove_prefix(1);
    }
    return path_ / absolutePath;
}

void TempRoot::write(std::string_view absolutePath, std::string_view contents) const {
    const auto target = resolve(absolutePath);
    std::filesystem::create_directories(target.parent_path());
    // Truncating binary output makes the file hold exactly contents, replacing any earlier file.
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

} // namespace tarvo::test

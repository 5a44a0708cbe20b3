#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvo::test {

// A fresh temporary folder that serves as the system root (TARVO_ROOT) for
// one test, removed with everything in it at the end.
class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // `absolutePath` ("/Users/...") under this root.
    std::filesystem::path resolve(std::string_view absolutePath) const;

    // Writes `contents` to `absolutePath` under the root, creating folders.
    void write(std::string_view absolutePath, std::string_view contents) const;

private:
    std::filesystem::path path_;
    std::string previousRoot_;
    bool hadPreviousRoot_ = false;
};

} // namespace tarvo::test

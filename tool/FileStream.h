#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace tarvo::tool {

// An input stream over a standard buffered file handle.
class FileStream {
public:
    // `closeOnComplete`: the stream closes the handle when it is destroyed.
    static std::unique_ptr<FileStream> fileStreamWithFilePtr(std::FILE* file, bool closeOnComplete);
    FileStream(std::FILE* file, bool closeOnComplete);
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Reads up to `maxLength` bytes; 0 at the end or on error.
    std::size_t read(std::uint8_t* buffer, std::size_t maxLength);

    // The stream has no internal buffer to lend: always false.
    bool getBuffer(std::uint8_t** buffer, std::size_t* length) const;

    // True while the handle exists and is neither at its end nor in error.
    bool hasBytesAvailable() const;

private:
    std::FILE* _backingFile;
    bool _shouldClose;
};

} // namespace tarvo::tool

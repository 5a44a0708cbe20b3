/*
 * Wraps a FILE handle as a byte input stream. read passes through to fread, and hasBytesAvailable
 * checks the end-of-file and error flags. The destructor closes the handle only when the stream
 * was told to. A null handle reads as empty and never has bytes.
 */
#include "tool/FileStream.h"

namespace tarvo::tool {

std::unique_ptr<FileStream> FileStream::fileStreamWithFilePtr(std::FILE* file,
                                                              bool closeOnComplete) {
    return std::make_unique<FileStream>(file, closeOnComplete);
}

FileStream::FileStream(std::FILE* file, bool closeOnComplete)
    : _backingFile(file), _shouldClose(closeOnComplete) {
}

FileStream::~FileStream() {
    if (_shouldClose && _backingFile != nullptr) {
        std::fclose(_backingFile);
    }
}

std::size_t FileStream::read(std::uint8_t* buffer, std::size_t maxLength) {
    if (_backingFile == nullptr) {
        return 0;
    }
    return std::fread(buffer, 1, maxLength, _backingFile);
}

bool FileStream::getBuffer(std::uint8_t**, std::size_t*) const {
    return false;
}

bool FileStream::hasBytesAvailable() const {
    // feof is set only by a read that reaches the end, so a fresh empty file still reports true
    // until one read returns 0.
    return _backingFile != nullptr && std::feof(_backingFile) == 0 &&
           std::ferror(_backingFile) == 0;
}

} // namespace tarvo::tool

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "http/CachedFile.h"
#include "http/HTTPResponse.h"
#include "http/HTTPResponseDelegate.h"
#include "http/RecyclingBuffer.h"

namespace tarvo {

// Streams a file from disk. The file is opened on first use (a seek or a
// read), so a HEAD request never opens it, and is read with positioned
// reads into one reusable buffer. A file the process may not read gives a
// response with status 403 and length 0. Regular files come from the
// process's OpenFileCache, whose descriptor stays open for later requests
// until the file changes.
class HTTPFileResponse : public HTTPResponse {
public:
    // Null when `filePath` is missing or has no attributes (the connection
    // answers 404).
    static std::shared_ptr<HTTPFileResponse> create(const std::optional<std::string>& filePath,
                                                    std::weak_ptr<HTTPResponseDelegate> connection);
    // A response for a file already examined (see OpenFileCache).
    static std::shared_ptr<HTTPFileResponse> create(std::shared_ptr<CachedFile> file,
                                                    std::weak_ptr<HTTPResponseDelegate> connection);

    ~HTTPFileResponse() override;
    HTTPFileResponse(const HTTPFileResponse&) = delete;
    HTTPFileResponse& operator=(const HTTPFileResponse&) = delete;

    std::uint64_t contentLength() const override { return fileLength_; }
    std::uint64_t offset() const override { return fileOffset_; }
    void setOffset(std::uint64_t offset) override;
    // A view into the response's buffer (see HTTPResponse); empty once the
    // response has aborted.
    net::SocketData readDataOfLength(std::size_t length) override;
    bool isDone() const override { return fileOffset_ == fileLength_; }
    // The file's shared descriptor, opened now if needed; null once aborted.
    std::optional<FileSource> fileSource() override;

    // 200, or 403 when the file is not readable.
    std::optional<int> status() const override { return status_; }
    // "Last-Modified" with the file's modification date.
    HTTPHeaderMap httpHeaders() const override;

    // The given path with symbolic links resolved.
    const std::string& filePath() const { return file_->path(); }
    bool isAborted() const { return aborted_; }
    // True once this response has used the file's descriptor.
    bool isOpen() const { return fileFD_ >= 0; }

    // Tells the connection responseDidAbort(); every later read returns
    // nothing.
    void abort();

    // The HTTP date text of a time, e.g. "Sat, 12 Dec 2026 13:18:52 GMT".
    static std::string dateAsString(std::chrono::system_clock::time_point time);

protected:
    HTTPFileResponse(std::shared_ptr<CachedFile> file,
                     std::weak_ptr<HTTPResponseDelegate> connection);

private:
    // Opens the file when it is not open yet; false when aborted or when it
    // cannot be opened.
    bool openFileIfNeeded();

    std::weak_ptr<HTTPResponseDelegate> connection_;
    std::shared_ptr<CachedFile> file_;
    std::uint64_t fileLength_ = 0;
    std::uint64_t fileOffset_ = 0;
    bool aborted_ = false;
    int status_ = 200;
    // The file's shared descriptor once used; the file owns it.
    int fileFD_ = -1;
    RecyclingBuffer buffer_;
};

} // namespace tarvo

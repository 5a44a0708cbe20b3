#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/HTTPResponse.h"
#include "http/HTTPResponseDelegate.h"
#include "http/OpenFileCache.h"

namespace tarvo {

// Lists a folder of a share as a small XML document:
//
//     <?xml version="1.0" encoding="utf-8" ?>
//     <readdir>
//     <file mod="1700000000" size="4096">Song.mp3</file>
//     <dir mod="1700000000">Live</dir>
//     </readdir>
//
// The document is produced while it is sent (chunked), a piece of at most
// kMaxPieceSize bytes at a time, straight from the folder's directory
// stream into one reused buffer: memory stays the same whatever the
// folder's size, and entries come in the order the file system gives them.
// Only subfolders and the files a player can use are listed. A whole
// listing of up to OpenFileCache::kMaxListingBytes is also recorded as it
// goes out and kept in the open-file cache, which hands it to the next
// request for the folder for as long as nothing in the folder has changed.
class DirListResponse : public HTTPResponse {
public:
    // Where a listing starts. Absent: at the first entry. A name: after the
    // entry of exactly that name. A present value that is not a name (a
    // resume parameter that did not decode) matches no entry, so the listing
    // then has no entries at all.
    using StartAfter = std::optional<std::optional<std::string>>;

    // Null, with a warning, when there is no path or its attributes cannot be
    // read. A path that cannot be enumerated still gives a response, which
    // aborts after the document's first two lines.
    static std::shared_ptr<DirListResponse> create(const std::optional<std::string>& filePath,
                                                   StartAfter startAfter,
                                                   std::weak_ptr<HTTPResponseDelegate> connection);

    ~DirListResponse() override;
    DirListResponse(const DirListResponse&) = delete;
    DirListResponse& operator=(const DirListResponse&) = delete;

    // True when `path` exists and is a folder, symbolic links followed.
    static bool isValidDirectory(const std::string& path);
    // True when the last component of `path` names a file a player uses:
    // audio, a playlist, cover art or a library file. Only the name counts;
    // the file need not exist.
    static bool isValidFile(std::string_view path);

    // A listing cannot seek, and its length is unknown.
    std::uint64_t contentLength() const override { return 0; }
    std::uint64_t offset() const override { return 0; }
    void setOffset(std::uint64_t /*offset*/) override {}
    bool isChunked() const override { return true; }

    // The most one read produces: whole lines until this size is reached.
    static constexpr std::size_t kMaxPieceSize = 64 * 1024;
    // The most listings recorded to keep at one time.
    static constexpr int kMaxRecordingsInFlight = 2;

    // At most `length` bytes of the document: the opening lines, entries and
    // the closing line in order, as many whole lines as make up
    // min(length, kMaxPieceSize) bytes, a line that does not fit split
    // across reads. Empty, after aborting, once there is nothing more to
    // give.
    net::SocketData readDataOfLength(std::size_t length) override;
    // True once the closing line has been handed out in full.
    bool isDone() const override;

    // "Content-Type" and "Last-Modified" (the folder's modification date).
    HTTPHeaderMap httpHeaders() const override;

    // Tells the connection that the response aborted; nothing is handed out
    // afterwards.
    void abort();
    bool isAborted() const { return aborted_; }

    // The "Last-Modified" text of a time, e.g. "Tue, 08 Dec 2026 06:59:00 GMT".
    static std::string dateAsString(std::chrono::sys_seconds date);
    // `text` with & < > " and ' replaced by their XML entities; nothing else
    // is changed.
    static std::string xmlSimpleEscape(std::string_view text);

private:
    struct DirectoryCloser {
        void operator()(DIR* directory) const { closedir(directory); }
    };

    DirListResponse(std::string filePath, StartAfter startAfter,
                    std::weak_ptr<HTTPResponseDelegate> connection);

    // Appends lines to the bytes not yet handed out until there are `limit`
    // of them or the closing line is in.
    void fill(std::size_t limit);
    // Appends the document line for one entry (of the directory stream's
    // type), or nothing when it is not listed.
    void appendLineForEntry(std::string_view name, unsigned char type);
    static void appendEscaped(std::string& out, std::string_view text);
    // True while the entries up to and including the resume point are
    // still being passed over; `name` is one of them.
    bool skipsBeforeStart(std::string_view name);
    std::size_t pendingBytes() const { return data_.size() - dataOffset_; }
    net::SocketData readKeptListing(std::size_t length);
    // Adds a piece handed out to the recording, and keeps the recording
    // once the document is complete.
    void record(const net::SocketData& piece);
    void stopRecording();

    std::weak_ptr<HTTPResponseDelegate> connection_;
    std::string filePath_;
    StartAfter startAfter_;
    std::chrono::sys_seconds lastMod_{};
    // Bytes produced and not yet handed out start at dataOffset_.
    std::string data_;
    std::size_t dataOffset_ = 0;
    std::unique_ptr<DIR, DirectoryCloser> enumerator_;
    bool headOut_ = false;
    bool foundStart_ = false;
    bool complete_ = false;
    bool aborted_ = false;
    // A kept listing this response hands out, and how much of it is out.
    OpenFileCache::Listing kept_;
    std::size_t keptOffset_ = 0;
    // The end of the whole lines a read from the folder would have produced
    // by now (the document's first two lines come at once).
    std::size_t keptEnd_ = 0;
    // While the listing is being recorded to keep: its ticket and the bytes so far.
    std::optional<std::uint64_t> recordTicket_;
    std::vector<net::SocketData> recorded_;
    std::size_t recordedBytes_ = 0;
    bool holdsRecordingSlot_ = false;
};

} // namespace tarvo

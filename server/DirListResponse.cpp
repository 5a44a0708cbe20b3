#include "server/DirListResponse.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>

#include <fmt/format.h>

#include "http/HTTPDate.h"
#include "logging/DDLogMacros.h"
#include "platform/foundation/Utf8.h"
#include "server/AsciiCase.h"

namespace tarvo {

namespace {

constexpr int kLogLevel = logging::LOG_LEVEL_WARN;
constexpr const char* kModule = "DirListResponse";

constexpr std::string_view kDocumentHead = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                                           "<readdir>\n";
constexpr std::string_view kDocumentEnd = "</readdir>\n";

// Library and cover files a player asks for by name.
constexpr std::array<std::string_view, 4> kAcceptedNames = {
    "folder.jpg", "folder.gif", "iTunes Music Library.xml", "iTunes Library.xml"};

// Audio files, then playlists.
constexpr std::array<std::string_view, 20> kAcceptedExtensions = {
    "aa",  "aac", "adts", "aif", "aiff", "flac", "m4a", "m4b", "m4p", "mp3",
    "mp4", "ogg", "wav",  "wma", "asx",  "wax",  "wmx", "m3u", "pls", "wpl"};

// Cover art named after a braced 36-character identifier.
constexpr std::string_view kArtworkPrefix = "AlbumArt_{";
constexpr std::string_view kArtworkSuffix = "_Large.jpg";
constexpr std::size_t kArtworkNameLength = 57;

// The last component of a path, trailing separators ignored; "/" for the
// root alone, empty for an empty path.
std::string_view lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (path == "/") {
        return path;
    }
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Names are counted the way the players count them: in UTF-16 code units,
// so that a character outside the basic plane counts twice.
std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0U) != 0x80U) {
            units += byte >= 0xF0U ? 2 : 1;
        }
    }
    return units;
}

bool isArtworkName(std::string_view name) {
    return name.starts_with(kArtworkPrefix) && name.ends_with(kArtworkSuffix) &&
           utf16Length(name) == kArtworkNameLength;
}

bool hasAcceptedExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    const std::string_view extension = name.substr(dot + 1);
    return std::any_of(kAcceptedExtensions.begin(), kAcceptedExtensions.end(),
                       [extension](std::string_view e) { return ascii_case::equal(e, extension); });
}

std::uint64_t secondsSince1970(const struct timespec& time) {
    // Times before 1970 have no meaningful unsigned value; they wrap.
    return static_cast<std::uint64_t>(time.tv_sec);
}

// Listings being recorded now, all responses together.
std::atomic<int> recordingsInFlight{0};

bool takeRecordingSlot() {
    int current = recordingsInFlight.load(std::memory_order_relaxed);
    while (current < DirListResponse::kMaxRecordingsInFlight) {
        if (recordingsInFlight.compare_exchange_weak(current, current + 1,
                                                     std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::shared_ptr<DirListResponse>
DirListResponse::create(const std::optional<std::string>& filePath, StartAfter startAfter,
                        std::weak_ptr<HTTPResponseDelegate> connection) {
    if (!filePath) {
        DDLogWarn(kLogLevel, "{}: Init failed - Nil filePath", kModule);
        return nullptr;
    }
    struct stat attributes {};
    if (::stat(filePath->c_str(), &attributes) != 0) {
        DDLogWarn(kLogLevel, "{}: Init failed - Unable to get file attributes. filePath: {}",
                  kModule, *filePath);
        return nullptr;
    }
    std::shared_ptr<DirListResponse> response(
        new DirListResponse(*filePath, std::move(startAfter), std::move(connection)));
    response->lastMod_ = std::chrono::sys_seconds(std::chrono::seconds(attributes.st_mtim.tv_sec));
    if (!response->startAfter_) {
        auto& cache = OpenFileCache::shared();
        if (auto kept = cache.listing(*filePath)) {
            response->kept_ = std::move(kept);
            response->keptEnd_ = kDocumentHead.size();
            return response;
        }
        // Recorded to keep, a few listings at a time (many large folders
        // listed at once do not each hold a recording). The folder is
        // watched before it is read, so that a change while it is read
        // keeps the recording from being kept.
        if (takeRecordingSlot()) {
            response->holdsRecordingSlot_ = true;
            response->recordTicket_ = cache.beginListing(*filePath);
            if (!response->recordTicket_) {
                response->stopRecording();
            }
        }
    }
    response->data_.reserve(kMaxPieceSize + 1024);
    response->data_ = kDocumentHead;
    response->enumerator_.reset(::opendir(filePath->c_str()));
    if (!response->enumerator_) {
        response->stopRecording();
    }
    return response;
}

DirListResponse::DirListResponse(std::string filePath, StartAfter startAfter,
                                 std::weak_ptr<HTTPResponseDelegate> connection)
    : connection_(std::move(connection)), filePath_(std::move(filePath)),
      startAfter_(std::move(startAfter)) {
}

DirListResponse::~DirListResponse() {
    stopRecording();
}

bool DirListResponse::isValidDirectory(const std::string& path) {
    struct stat attributes {};
    return ::stat(path.c_str(), &attributes) == 0 && S_ISDIR(attributes.st_mode);
}

bool DirListResponse::isValidFile(std::string_view path) {
    const std::string_view name = lastPathComponent(path);
    if (name.empty()) {
        return false;
    }
    return hasAcceptedExtension(name) ||
           std::any_of(kAcceptedNames.begin(), kAcceptedNames.end(),
                       [name](std::string_view n) { return ascii_case::equal(n, name); }) ||
           isArtworkName(name);
}

bool DirListResponse::isDone() const {
    return kept_ ? keptOffset_ == kept_->size() : complete_ && pendingBytes() == 0;
}

net::SocketData DirListResponse::readKeptListing(std::size_t length) {
    const std::size_t size = kept_->size();
    if (keptOffset_ == size) {
        abort();
        return {};
    }
    // Cut where a listing read from the folder would be cut: whole lines
    // are produced until min(length, kMaxPieceSize) bytes wait, and a read
    // takes at most `length` of them.
    const std::size_t wanted = std::min(length, kMaxPieceSize);
    if (keptEnd_ - keptOffset_ < wanted) {
        const auto* bytes = reinterpret_cast<const char*>(kept_->data());
        const std::size_t from = keptOffset_ + wanted - 1;
        const void* newline = from < size ? std::memchr(bytes + from, '\n', size - from) : nullptr;
        keptEnd_ = newline == nullptr
                       ? size
                       : static_cast<std::size_t>(static_cast<const char*>(newline) - bytes) + 1;
    }
    const std::size_t count = std::min(length, keptEnd_ - keptOffset_);
    net::SocketData piece(kept_, keptOffset_, count);
    keptOffset_ += count;
    return piece;
}

void DirListResponse::record(const net::SocketData& piece) {
    // The pieces are kept as they went out (no copy, no buffer that doubles
    // as it grows) and joined once the document is complete.
    recordedBytes_ += piece.size();
    if (recordedBytes_ > OpenFileCache::kMaxListingBytes) {
        stopRecording();
        return;
    }
    recorded_.push_back(piece);
    if (isDone()) {
        std::vector<std::uint8_t> document;
        document.reserve(recordedBytes_);
        for (const auto& part : recorded_) {
            document.insert(document.end(), part.bytes().begin(), part.bytes().end());
        }
        OpenFileCache::shared().storeListing(*recordTicket_, filePath_, std::move(document));
        stopRecording();
    }
}

void DirListResponse::stopRecording() {
    if (holdsRecordingSlot_) {
        recordingsInFlight.fetch_sub(1, std::memory_order_relaxed);
        holdsRecordingSlot_ = false;
    }
    recordTicket_.reset();
    std::vector<net::SocketData>().swap(recorded_);
    recordedBytes_ = 0;
}

net::SocketData DirListResponse::readDataOfLength(std::size_t length) {
    if (aborted_ || length == 0) {
        return {};
    }
    if (kept_) {
        return readKeptListing(length);
    }
    if (pendingBytes() == 0 && (!enumerator_ || complete_) && headOut_) {
        abort();
        return {};
    }
    headOut_ = true;
    if (pendingBytes() < length) {
        fill(std::min(length, kMaxPieceSize));
    }
    const std::size_t count = std::min(length, pendingBytes());
    auto piece = net::SocketData::copyOf(std::string_view(data_).substr(dataOffset_, count));
    dataOffset_ += count;
    if (recordTicket_) {
        record(piece);
    }
    return piece;
}

void DirListResponse::fill(std::size_t limit) {
    // What was handed out goes; the rest of a split line moves to the front.
    data_.erase(0, dataOffset_);
    dataOffset_ = 0;
    if (!enumerator_ || complete_) {
        return;
    }
    while (data_.size() < limit) {
        errno = 0;
        const dirent* entry = ::readdir(enumerator_.get());
        if (entry == nullptr) {
            // A read error ends the folder like its last entry does; such a
            // listing is not kept.
            if (errno != 0) {
                stopRecording();
            }
            complete_ = true;
            enumerator_.reset();
            data_ += kDocumentEnd;
            return;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == ".." || skipsBeforeStart(name)) {
            continue;
        }
        appendLineForEntry(name, entry->d_type);
    }
}

bool DirListResponse::skipsBeforeStart(std::string_view name) {
    if (!startAfter_ || foundStart_) {
        return false;
    }
    if (*startAfter_ && name == **startAfter_) {
        foundStart_ = true;
    }
    return true;
}

void DirListResponse::appendLineForEntry(std::string_view name, unsigned char type) {
    // Links, devices and files no player asks for are known from the entry
    // itself where the file system tells the type; only what is listed needs
    // its attributes.
    const bool usableFile = isValidFile(name);
    if (type != DT_UNKNOWN && type != DT_DIR && (type != DT_REG || !usableFile)) {
        return;
    }
    // A name that is not UTF-8 cannot be written into the document, and no
    // request could name it either.
    if (!Utf8::isValid(name)) {
        return;
    }
    if (recordTicket_) {
        // A subfolder's date changes with its entries: it is watched before
        // it is looked at. Without the type, what to watch is not known.
        if (type == DT_UNKNOWN ||
            (type == DT_DIR && !OpenFileCache::shared().watchListedFolder(
                                   *recordTicket_, filePath_ + "/" + std::string(name)))) {
            stopRecording();
        }
    }
    // Entry names end with a NUL in the directory stream.
    struct stat attributes {};
    if (::fstatat(dirfd(enumerator_.get()), name.data(), &attributes, AT_SYMLINK_NOFOLLOW) != 0) {
        // Gone meanwhile, or unreadable: a listing without it is not kept.
        stopRecording();
        return;
    }
    if (S_ISREG(attributes.st_mode) && attributes.st_nlink > 1) {
        // Changes made through another name of the file are reported to
        // that name's folder only.
        stopRecording();
    }
    auto out = std::back_inserter(data_);
    if (S_ISREG(attributes.st_mode) && usableFile) {
        fmt::format_to(out, "<file mod=\"{}\" size=\"{}\">", secondsSince1970(attributes.st_mtim),
                       static_cast<std::uint64_t>(attributes.st_size));
        appendEscaped(data_, name);
        data_ += "</file>\n";
    } else if (S_ISDIR(attributes.st_mode)) {
        fmt::format_to(out, "<dir mod=\"{}\">", secondsSince1970(attributes.st_mtim));
        appendEscaped(data_, name);
        data_ += "</dir>\n";
    }
}

HTTPHeaderMap DirListResponse::httpHeaders() const {
    return {{"Content-Type", "application/xml; listing"},
            {"Last-Modified", dateAsString(lastMod_)}};
}

void DirListResponse::abort() {
    if (auto connection = connection_.lock()) {
        connection->responseDidAbort(*this);
    }
    aborted_ = true;
}

std::string DirListResponse::dateAsString(std::chrono::sys_seconds date) {
    return HTTPDate::stringFromTime(date);
}

std::string DirListResponse::xmlSimpleEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    appendEscaped(escaped, text);
    return escaped;
}

void DirListResponse::appendEscaped(std::string& out, std::string_view text) {
    // Runs without a special character are appended whole.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view entity;
        switch (text[i]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        case '\'':
            entity = "&apos;";
            break;
        default:
            continue;
        }
        out.append(text.substr(plain, i - plain));
        out.append(entity);
        plain = i + 1;
    }
    out.append(text.substr(plain));
}

} // namespace tarvo

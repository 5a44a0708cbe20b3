// Loads an smb.conf from the fuzzer's bytes through the document model and
// puts every logical line through the line tests. Properties: the logical
// lines cover the pieces exactly; a file read as UTF-8 is written back byte
// for byte, one read in another encoding reads back as the same text; the
// NTLMv1 switch is idempotent and leaves a document that it can undo.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "fuzz/FuzzCheck.h"
#include "tool/CommandRunner.h"
#include "tool/sharing/SambaNtlmV1.h"
#include "tool/sharing/SmbConfEncoding.h"
#include "tool/sharing/SmbConfLine.h"
#include "tool/sharing/TMSharingConfiguration.h"

namespace {

using namespace tarvo;
using namespace tarvo::tool;

// The model never runs a program while it only reads.
class NoRunner : public CommandRunner {
public:
    Result<CommandOutcome> run(const std::vector<std::string>&, std::string_view) override {
        std::abort();
    }
};

Result<std::shared_ptr<ShareRecordStore>> noStore() {
    return Error{"fuzz", 1, "no share records", {}};
}

void checkLines(const std::string& text) {
    const auto pieces = SmbConfLine::pieces(text);
    const auto lines = SmbConfLine::logicalLines(text);
    std::size_t next = 0;
    for (const auto& line : lines) {
        FUZZ_CHECK(line.firstPiece == next && line.pieceCount >= 1);
        next += line.pieceCount;
        (void)SmbConfLine::isBlankOrComment(line.text);
        (void)SmbConfLine::isCodingSystemUTF8(line.text);
        (void)SmbConfLine::commentContainsTarvo(line.text);
        (void)SmbConfLine::path(line.text);
        (void)SmbConfLine::netbiosName(line.text);
        (void)SmbConfLine::includePath(line.text);
        (void)SmbConfLine::isLoggingLine(line.text);
        if (auto name = SmbConfLine::shareName(line.text)) {
            FUZZ_CHECK(name->size() >= 2 && line.text.front() == '[');
        }
    }
    FUZZ_CHECK(next == pieces.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The logger facade keeps its files under $HOME.
    static std::string home = "/tmp/tarvo-fuzz-home-" + std::to_string(getpid());
    setenv("HOME", home.c_str(), 1);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("smb.conf", MFD_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) {
            close(fd);
            return 0;
        }
        written += static_cast<std::size_t>(n);
    }
    NoRunner runner;
    TMSharingConfiguration configuration("/proc/self/fd/" + std::to_string(fd), true, runner,
                                         noStore);
    auto text = configuration._pathContent();
    close(fd);
    FUZZ_CHECK(text.ok());
    checkLines(*text);
    (void)configuration._linesAll();
    (void)configuration.readShareInfoFromSmbDotConf();

    const auto encoding = configuration.encodingUsedToReadFile();
    auto bytes = configuration._dataUsingBestEncodingForContent(*text);
    FUZZ_CHECK(bytes.ok() == !text->empty());
    if (bytes && encoding == StringEncoding::UTF8) {
        FUZZ_CHECK(std::equal(bytes->begin(), bytes->end(), data, data + size));
    } else if (bytes) {
        FUZZ_CHECK(SmbConfEncoding::decode(*bytes, StringEncoding::UTF8) == *text);
    }

    if (auto permitted = SambaNtlmV1::permittedContent(*text)) {
        FUZZ_CHECK(!SambaNtlmV1::permittedContent(*permitted));
        FUZZ_CHECK(SambaNtlmV1::restoredContent(*permitted).has_value());
    }
    return 0;
}

// Real HTTP clients (curl, and ffprobe/ffmpeg where installed) fetching,
// probing and decoding files from a real daemon with signed requests.

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "crypto/RequestSignature.h"
#include "tests/server/ShareServerHarness.h"

namespace tarvo::test {
namespace {

constexpr std::uint32_t kSampleRate = 8000;

void appendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// One second of a 440 Hz tone: 16-bit mono PCM in a RIFF/WAVE file.
std::string toneWav() {
    const std::uint32_t samples = kSampleRate;
    const std::uint32_t dataSize = samples * 2;
    std::string wav = "RIFF";
    appendLittleEndian(wav, 36 + dataSize, 4);
    wav += "WAVEfmt ";
    appendLittleEndian(wav, 16, 4);
    appendLittleEndian(wav, 1, 2); // PCM
    appendLittleEndian(wav, 1, 2); // mono
    appendLittleEndian(wav, kSampleRate, 4);
    appendLittleEndian(wav, kSampleRate * 2, 4);
    appendLittleEndian(wav, 2, 2);
    appendLittleEndian(wav, 16, 2);
    wav += "data";
    appendLittleEndian(wav, dataSize, 4);
    for (std::uint32_t i = 0; i < samples; ++i) {
        const double value = 12000.0 * std::sin(2.0 * M_PI * 440.0 * i / kSampleRate);
        appendLittleEndian(wav, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)), 2);
    }
    return wav;
}

std::string headerValue(std::string_view uri,
                        std::string_view creds = ShareServerHarness::shareCreds()) {
    return "Authorization: Hash " + RequestSignature::hexDigest(uri, creds);
}

class ShareClients : public testing::Test {
protected:
    void SetUp() override {
        wav = toneWav();
        writeFile(server.music() / "tone.wav", wav);
        writeFile(server.music() / "Caf\xC3\xA9 #1.wav", wav);
        ASSERT_TRUE(server.start());
        base = "http://127.0.0.1:" + std::to_string(server.port());
        output = server.root().path() / "fetched";
    }

    std::string fetched() const {
        std::ifstream in(output, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    ShareServerHarness server;
    std::string wav;
    std::string base;
    std::filesystem::path output;
};

TEST_F(ShareClients, CurlFetchesFilesRangesAndListingsWithTheSignedHeader) {
    if (!programExists("curl")) {
        GTEST_SKIP() << "curl is not installed";
    }
    struct Fetch {
        std::string uri;
        std::vector<std::string> extra;
        std::string status;
        std::string body;
    };
    const std::vector<Fetch> fetches = {
        {"/Music/tone.wav", {}, "200", wav},
        {"/Music/Caf%C3%A9%20%231.wav", {}, "200", wav},
        {"/Music/tone.wav", {"-r", "100-199"}, "206", wav.substr(100, 100)},
        {"/Music/tone.wav", {"-r", "-10"}, "206", wav.substr(wav.size() - 10)},
        {"/Music/tone.wav", {"-r", "15000-99999"}, "206", wav.substr(15000)},
    };
    for (const Fetch& f : fetches) {
        SCOPED_TRACE(f.uri + " " + (f.extra.empty() ? "" : f.extra[1]));
        std::vector<std::string> argv = {
            "curl",          "-s", "-g",           "--path-as-is", "-o",
            output.string(), "-w", "%{http_code}", "-H",           headerValue(f.uri)};
        argv.insert(argv.end(), f.extra.begin(), f.extra.end());
        argv.push_back(base + f.uri);
        const auto result = runProgram(argv);
        EXPECT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_EQ(result.output, f.status);
        EXPECT_TRUE(fetched() == f.body);
    }

    const auto listing = runProgram({"curl", "-s", "-H", headerValue("/Music/"), base + "/Music/"});
    EXPECT_EQ(listing.exitStatus, 0);
    EXPECT_NE(listing.output.find(">tone.wav</file>"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find(">Caf\xC3\xA9 #1.wav</file>"), std::string::npos);

    const auto unsigned_ = runProgram(
        {"curl", "-s", "-o", output.string(), "-w", "%{http_code}", base + "/Music/tone.wav"});
    EXPECT_EQ(unsigned_.output, "401");
}

TEST_F(ShareClients, AMediaToolProbesAndDecodesAFileOverHTTP) {
    if (!programExists("ffprobe") || !programExists("ffmpeg")) {
        GTEST_SKIP() << "ffprobe and ffmpeg are not installed (Debian package ffmpeg)";
    }
    const std::string uri = "/Music/tone.wav";
    const auto probe =
        runProgram({"ffprobe", "-v", "error", "-headers", headerValue(uri) + "\r\n",
                    "-show_entries", "format=format_name,duration:stream=sample_rate", "-of",
                    "default=noprint_wrappers=1", base + uri});
    EXPECT_EQ(probe.exitStatus, 0) << probe.output;
    EXPECT_NE(probe.output.find("format_name=wav"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("sample_rate=8000"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("duration=1.000000"), std::string::npos) << probe.output;

    // Decoding every sample reads the whole file through the server.
    const auto decode =
        runProgram({"ffmpeg", "-nostdin", "-v", "error", "-headers", headerValue(uri) + "\r\n",
                    "-i", base + uri, "-f", "null", "-"});
    EXPECT_EQ(decode.exitStatus, 0) << decode.output;

    const auto refused =
        runProgram({"ffprobe", "-v", "error", "-headers",
                    headerValue(uri, ShareServerHarness::shareCreds("TarvoDMS", "wrong")) + "\r\n",
                    base + uri});
    EXPECT_NE(refused.exitStatus, 0);
    EXPECT_NE(refused.output.find("401"), std::string::npos) << refused.output;
}

} // namespace
} // namespace tarvo::test

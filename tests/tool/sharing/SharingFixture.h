#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/TestProcess.h"
#include "tests/testsupport/TempRoot.h"
#include "tests/tool/RecordingCommandRunner.h"
#include "tests/tool/sharing/LogCapture.h"
#include "tool/sharing/TMSharingConfiguration.h"
#include "tool/sharing/UsershareStore.h"

namespace tarvo::tool {

// Records in memory, for cases that need many of them.
class MemoryShareStore : public ShareRecordStore {
public:
    Result<std::optional<ShareRecord>> fetch(const std::string& name) override {
        for (const auto& record : records) {
            if (record.name == name) {
                return std::optional<ShareRecord>(record);
            }
        }
        return std::optional<ShareRecord>();
    }
    Result<std::vector<ShareRecord>> queryAll() override { return records; }
    Result<void> save(const ShareRecord& record) override {
        records.push_back(record);
        return {};
    }
    Result<void> remove(const std::string&) override { return Error{"memory", 1, "no", {}}; }
    Result<void> synchronize() override { return {}; }

    std::vector<ShareRecord> records;
};

// A temporary folder with a usershare store in it, a recording runner for
// the SMB server's programs and the facade's lines collected. A saved
// smb.conf tells the SMB servers of a private system root to reload, never
// the machine's own.
class SharingFixture {
public:
    SharingFixture()
        : store_(std::make_shared<UsershareStore>(dir_ / "usershares")),
          log_(LogCapture::install()) {}

    const std::filesystem::path& folder() const { return dir_.path(); }
    std::filesystem::path file(const std::string& name) const { return dir_ / name; }
    UsershareStore& store() { return *store_; }
    RecordingCommandRunner& runner() { return runner_; }
    LogCapture& log() { return *log_; }

    ShareRecordStoreOpener opener() {
        auto store = store_;
        return [store]() -> Result<std::shared_ptr<ShareRecordStore>> {
            return std::shared_ptr<ShareRecordStore>(store);
        };
    }

    std::unique_ptr<TMSharingConfiguration>
    makeConfiguration(std::optional<std::filesystem::path> path) {
        return std::make_unique<TMSharingConfiguration>(std::move(path), true, runner_, opener());
    }

    void addShare(const std::string& name, const std::string& path, const std::string& comment) {
        ASSERT_TRUE(store_->save({name, path, comment}));
    }

private:
    test::TempRoot root_;
    tarvo::testing::TempDir dir_;
    std::shared_ptr<UsershareStore> store_;
    RecordingCommandRunner runner_;
    std::shared_ptr<LogCapture> log_;
};

} // namespace tarvo::tool

#pragma once

#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/directory/DirectoryAttributes.h"
#include "platform/directory/LocalDirectory.h"
#include "tests/testsupport/TempRoot.h"

// Skips the test when the account programs cannot run (they need root).
#define TARVO_REQUIRE_ACCOUNT_PROGRAMS()                                                           \
    if (!::tarvo::test::DirectoryRoot::canChangeUsers()) {                                         \
        GTEST_SKIP() << "the account programs need root";                                          \
    }

namespace tarvo::test {

// A temporary system root with a user database of its own. The account
// programs need root, so tests that change users skip without it.
class DirectoryRoot {
public:
    static bool canChangeUsers() { return geteuid() == 0; }

    const TempRoot& root() const { return root_; }

    directory::LocalDirectory directory() const {
        auto opened = directory::LocalDirectory::open();
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().toString());
        return std::move(opened).value();
    }

    // Adds a plain user (no record file attributes beyond a generated id).
    void addUser(const std::string& name, unsigned uid, const std::string& generatedUID = {}) {
        namespace a = directory::attributes;
        directory::LocalDirectory::Attributes attributes = {
            {std::string(a::kRecordName), name},
            {std::string(a::kUniqueID), std::to_string(uid)},
            {std::string(a::kPrimaryGroupID), std::to_string(uid)},
            {std::string(a::kRealName), name},
            {std::string(a::kUserShell), "/bin/bash"},
            {std::string(a::kHomeDirectory), "/home/" + name}};
        if (!generatedUID.empty()) {
            attributes.emplace_back(std::string(a::kGeneratedUID), generatedUID);
        }
        auto made = directory().createUser(attributes);
        ASSERT_TRUE(made) << made.error().toString();
    }

    std::optional<directory::DirectoryUser> user(const std::string& name) const {
        auto found = directory().user(name);
        EXPECT_TRUE(found);
        return found ? *found : std::nullopt;
    }

private:
    TempRoot root_;
};

} // namespace tarvo::test

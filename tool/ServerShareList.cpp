/*
 * Keeps the library server's shares list file in step with the server. Each method looks up the
 * list path, reads the whole name-to-path dictionary, changes it in memory and writes it back
 * whole. Adding the first share creates the file and starts the server, while later changes signal
 * the running server. Removing the last share or uninstalling deletes the file and stops the
 * server.
 */
#include "tool/ServerShareList.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unistd.h>

#include "platform/foundation/PropertyList.h"
#include "support/TRLogger.h"
#include "tool/LibraryServerInstallation.h"
#include "tool/LibraryServerLocations.h"

namespace tarvo::tool {

namespace {

using support::TRLogger;

void logError(const std::string& message) {
    TRLogger::sharedLogger().log(nullptr, TRLogger::kError, message);
}

bool exists(const std::optional<std::filesystem::path>& path) {
    std::error_code error;
    // The error_code overload makes an unreadable path count as absent instead of throwing; an
    // absent optional path is also false.
    return path && std::filesystem::exists(*path, error);
}

std::optional<PlistValue::Dictionary> readList(const std::filesystem::path& path) {
    auto list = PropertyList::readFile(path);
    // A file whose top level is not a dictionary is treated like an unreadable one.
    if (!list || list->asDictionary() == nullptr) {
        return std::nullopt;
    }
    return *list->asDictionary();
}

bool writeList(const std::optional<std::filesystem::path>& path, PlistValue::Dictionary list) {
    // A missing list path and a failed write are logged with the same message.
    if (!path || !PropertyList::writeFile(*path, PlistValue::dictionary(std::move(list)))) {
        logError("server config file write failed");
        return false;
    }
    return true;
}

// Deletes the list and removes the server with its credentials.
bool removeListAndServer(const std::filesystem::path& path,
                         LibraryServerInstallation& installation) {
    if (unlink(path.c_str()) != 0) {
        logError("error removing server config file: " +
                 Error::posix(errno, path.string()).toString());
        return false;
    }
    // Once the file is gone the method reports success; the result of stopping the server is not
    // looked at.
    installation.stopLibraryServer(true);
    return true;
}

} // namespace

bool ServerShareList::addServerShare(const std::string& name, const std::string& path) {
    const auto listPath = LibraryServerLocations::sharesList();
    const PlistValue entry = PlistValue::dictionary({{"Path", PlistValue::string(path)}});
    if (exists(listPath)) {
        auto list = readList(*listPath);
        // An existing list that cannot be read fails the call and leaves the file untouched, so
        // its shares are not overwritten by a one-entry list.
        if (!list) {
            logError("server config file write failed");
            return false;
        }
        // A share that already has this name gets its path replaced rather than a second entry.
        list->insert_or_assign(name, entry);
        return writeList(listPath, std::move(*list)) && installation_.signalLibraryServer();
    }
    // Reached only when no list exists: it writes a one-entry list first and then starts the
    // server.
    return writeList(listPath, {{name, entry}}) &&
           installation_.startLibraryServer(true, std::nullopt);
}

bool ServerShareList::removeServerShare(const std::string& name) {
    const auto listPath = LibraryServerLocations::sharesList();
    if (!exists(listPath)) {
        logError("server config file not found");
        return false;
    }
    auto list = readList(*listPath);
    if (!list || !list->contains(name)) {
        logError("server share name not found");
        return false;
    }
    list->erase(list->find(name));
    // Example: removing "Docs" from a list holding only "Docs" leaves an empty dictionary, so the
    // file is deleted and the server stopped rather than left serving an empty list.
    if (list->empty()) {
        return removeListAndServer(*listPath, installation_);
    }
    return writeList(listPath, std::move(*list)) && installation_.signalLibraryServer();
}

bool ServerShareList::uninstallLibraryServer() {
    const auto listPath = LibraryServerLocations::sharesList();
    if (!exists(listPath)) {
        logError("server config file not found");
        return false;
    }
    return removeListAndServer(*listPath, installation_);
}

} // namespace tarvo::tool

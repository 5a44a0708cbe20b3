#pragma once

#include <string>

namespace tarvo::tool {

class LibraryServerInstallation;

// The shares list the library server serves ("Shares.plist": share name to
// {"Path": folder}). The first share installs and starts the server, later
// changes signal it, and removing the last share removes it. The list is
// written whole (a temporary file renamed into place), so the daemon never
// reads half a list.
class ServerShareList {
public:
    explicit ServerShareList(LibraryServerInstallation& installation)
        : installation_(installation) {}

    bool addServerShare(const std::string& name, const std::string& path);
    bool removeServerShare(const std::string& name);
    bool uninstallLibraryServer();

private:
    LibraryServerInstallation& installation_;
};

} // namespace tarvo::tool

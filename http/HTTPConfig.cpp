/*
 * Builds the configuration snapshot and normalises the document root lexically once, when it is
 * constructed.
 */
#include "http/HTTPConfig.h"

#include <filesystem>

namespace tarvo {

namespace {

std::optional<std::string> standardised(std::optional<std::string> path) {
    if (!path) {
        return path;
    }
    // Only lexical: no file-system lookup, so symbolic links and missing folders are left as
    // written.
    std::string normal = std::filesystem::path(*path).lexically_normal().string();
    // lexically_normal keeps a trailing separator, as in "/srv/a/.." becoming "/srv/". That
    // separator is dropped unless the whole path is "/".
    if (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    return normal;
}

} // namespace

HTTPConfig::HTTPConfig(std::weak_ptr<HTTPServer> server, std::optional<std::string> documentRoot,
                       SharesConfig sharesConfig, std::optional<std::string> shareCreds,
                       std::shared_ptr<dispatch::DispatchQueue> queue)
    : server_(std::move(server)), documentRoot_(standardised(std::move(documentRoot))),
      sharesConfig_(std::move(sharesConfig)), shareCreds_(std::move(shareCreds)),
      queue_(std::move(queue)) {
}

} // namespace tarvo

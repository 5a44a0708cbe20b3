#pragma once

#include <memory>

#include "logging/DDLogger.h"

namespace tarvo::logging {

// One registered logger and the serial queue on which all its calls run.
struct DDLoggerNode {
    std::shared_ptr<DDLogger> logger;
    std::shared_ptr<dispatch::DispatchQueue> loggerQueue;
};

} // namespace tarvo::logging

#include "platform/crash_report.hpp"

namespace velmora::platform {

// A crash ends the process with its signal, and the system's core dump holds more than a log line
// could; signal handlers of our own would only get in its way.
Result<> report_crashes_to(const std::string& /*log_path*/) {
    return {};
}

} // namespace velmora::platform

/*
 * Writes the title and text as one line to standard error and flushes it at once.
 */
#include "platform/fatal_error.hpp"

#include <cstdio>

namespace velmora::platform {

void show_fatal_error(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
}

} // namespace velmora::platform

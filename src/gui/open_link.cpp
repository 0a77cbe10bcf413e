/*
 * Passes the address to the path opener and logs the error detail when it fails.
 */
#include "gui/open_link.hpp"

#include "appcore/log.hpp"
#include "appcore/paths.hpp"

namespace velmora::gui {

void open_link(const std::string& url) {
    if (auto r = appcore::paths::open_path(url); !r)
        appcore::log::error("launcher::gui", "Unable to open link: {}", r.error().detail);
}

} // namespace velmora::gui

/*
 * Builds the engine defaults document from a Base64 file. The content is decoded strictly, checked
 * as UTF-8 and then parsed by config_from_text. Any failure gives an empty ConfigFile with no
 * path.
 */
#include "settings/defaults.hpp"

#include "appcore/fs.hpp"
#include "appcore/log.hpp"
#include "utils/text.hpp"

namespace velmora::settings {

namespace {
constexpr std::string_view DEFAULTS_LOG = "launcher::settings::defaults";
} // namespace

ConfigFile load_defaults(const std::string& path) {
    auto raw = appcore::fs::read_file(path);
    // A failed read is not logged, unlike the two checks below.
    if (!raw) return ConfigFile{};
    auto decoded = utils::text::decode_base64_strict(*raw);
    if (!decoded) {
        appcore::log::error(DEFAULTS_LOG, "'{}' is not valid Base64; engine defaults are not used", path);
        return ConfigFile{};
    }
    if (!utils::text::is_valid_utf8(*decoded)) {
        appcore::log::error(DEFAULTS_LOG, "'{}' does not decode to UTF-8 text; engine defaults are not used",
                            path);
        return ConfigFile{};
    }
    auto cfg = config_from_text(*decoded);
    cfg.invalid = false; // never saved anyway; an unparsable text is simply empty
    return cfg;
}

} // namespace velmora::settings

#include "settings/defaults.hpp"

#include "appcore/fs.hpp"
#include "appcore/log.hpp"
#include "utils/text.hpp"

namespace velmora::settings {

namespace {
constexpr std::string_view LOG_TARGET = "launcher::settings::defaults";
} // namespace

ConfigFile load_defaults(const std::string& path) {
    auto raw = fs::read_file(path);
    if (!raw) return ConfigFile{};
    auto decoded = text::decode_base64_strict(*raw);
    if (!decoded) {
        log::error(LOG_TARGET, "'{}' is not valid Base64; engine defaults are not used", path);
        return ConfigFile{};
    }
    if (!text::is_valid_utf8(*decoded)) {
        log::error(LOG_TARGET, "'{}' does not decode to UTF-8 text; engine defaults are not used", path);
        return ConfigFile{};
    }
    auto cfg = config_from_text(*decoded);
    cfg.invalid = false; // never saved anyway; an unparsable text is simply empty
    return cfg;
}

bool layered_bool(const ConfigFile& user, const ConfigFile& defaults, std::string_view section,
                  std::string_view key, bool builtin) {
    return user.get_bool(section, key, defaults.get_bool(section, key, builtin));
}
std::int64_t layered_int(const ConfigFile& user, const ConfigFile& defaults, std::string_view section,
                         std::string_view key, std::int64_t builtin) {
    return user.get_int(section, key, defaults.get_int(section, key, builtin));
}
std::uint64_t layered_uint(const ConfigFile& user, const ConfigFile& defaults, std::string_view section,
                           std::string_view key, std::uint64_t builtin) {
    return user.get_uint(section, key, defaults.get_uint(section, key, builtin));
}
double layered_float(const ConfigFile& user, const ConfigFile& defaults, std::string_view section,
                     std::string_view key, double builtin) {
    return user.get_float(section, key, defaults.get_float(section, key, builtin));
}
std::string layered_text(const ConfigFile& user, const ConfigFile& defaults, std::string_view section,
                         std::string_view key, std::string_view builtin) {
    return user.get_text(section, key, defaults.get_text(section, key, builtin));
}

} // namespace velmora::settings

#include "settings/defaults.hpp"

#include <array>

#include "appcore/fs.hpp"
#include "appcore/log.hpp"
#include "utils/text.hpp"

namespace velmora::settings {

namespace {
constexpr std::string_view LOG_TARGET = "launcher::settings::defaults";

constexpr std::array<std::int8_t, 256> make_table() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto TABLE = make_table();
} // namespace

std::optional<std::string> decode_base64_strict(std::string_view in) {
    if (in.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(in.size() / 4 * 3);
    for (std::size_t i = 0; i < in.size(); i += 4) {
        const bool last = i + 4 == in.size();
        int pad = 0;
        if (last) pad = (in[i + 3] == '=') + (in[i + 2] == '=' && in[i + 3] == '=');
        std::uint32_t acc = 0;
        for (int k = 0; k < 4 - pad; ++k) {
            auto v = TABLE[static_cast<unsigned char>(in[i + k])];
            if (v < 0) return std::nullopt;
            acc |= static_cast<std::uint32_t>(v) << (18 - 6 * k);
        }
        out.push_back(static_cast<char>((acc >> 16) & 0xFF));
        if (pad < 2) out.push_back(static_cast<char>((acc >> 8) & 0xFF));
        if (pad < 1) out.push_back(static_cast<char>(acc & 0xFF));
        // Canonical form only: the bits that padding discards must be zero.
        if ((pad == 1 && (acc & 0xFF) != 0) || (pad == 2 && (acc & 0xFFFF) != 0)) return std::nullopt;
    }
    return out;
}

ConfigFile load_defaults(const std::string& path) {
    auto raw = fs::read_file(path);
    if (!raw) return ConfigFile{};
    auto decoded = decode_base64_strict(*raw);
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

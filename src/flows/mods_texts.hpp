#pragma once
// The mods page's words for a row of the working list: the mark after a pack's name and the
// description of a mod folder without a readable mod.txt.
#include <string_view>

#include "settings/openmwcfg.hpp"

namespace velmora::flows {

inline constexpr std::string_view PACK_LABEL = "граф. пак"; // shown after a pack's name
inline constexpr std::string_view DEFAULT_MOD_DESCRIPTION = "Мод, установленный пользователем.";

inline std::string_view mod_description(const settings::ModEntry& entry) {
    return entry.description ? std::string_view(*entry.description) : DEFAULT_MOD_DESCRIPTION;
}

} // namespace velmora::flows

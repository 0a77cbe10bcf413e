#include "flows/catalogue.hpp"

#include "install/mod_install.hpp"

namespace velmora::flows {

void fetch_catalogue(Sender<std::vector<ModEntry>> sender, const CancelToken& cancel) {
    network::fetch_mods(std::move(sender), cancel);
}

void fetch_catalogue(Sender<std::vector<PackEntry>> sender, const CancelToken& cancel) {
    network::fetch_graphical_packs(std::move(sender), cancel);
}

bool mod_installed(const ModEntry& mod) {
    return install::online_mod_installed(mod.url);
}

} // namespace velmora::flows

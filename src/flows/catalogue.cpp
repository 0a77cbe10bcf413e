/*
 * Binds the generic catalogue flow to the two web APIs, turns a failed fetch into player texts,
 * and asks the installer whether an online mod is present.
 */
#include "flows/catalogue.hpp"

#include "install/mod_install.hpp"

namespace velmora::flows {

void fetch_catalogue(Sender<CatalogueAnswer<ModEntry>> sender, const CancelToken& cancel) {
    network::fetch_mods(std::move(sender), cancel);
}

void fetch_catalogue(Sender<CatalogueAnswer<PackEntry>> sender, const CancelToken& cancel) {
    network::fetch_graphical_packs(std::move(sender), cancel);
}

ErrorText catalogue_error_text(const Error& error) {
    std::string title = "Не удалось загрузить каталог";
    // Only an unreadable answer gets its own text. Every other error kind, cancellation included,
    // is shown as a lost connection.
    if (error.kind == ErrorKind::Invalid)
        return {std::move(title), "Сайт Velmora прислал ответ, который не удалось прочитать. Возможно, на "
                                  "сайте идут работы: попробуйте позже и нажмите «Повторить»."};
    return {std::move(title), "Нет связи с сайтом Velmora. Проверьте подключение к интернету и нажмите "
                              "«Повторить»."};
}

bool mod_installed(const ModEntry& mod) {
    return install::online_mod_installed(mod.url);
}

} // namespace velmora::flows

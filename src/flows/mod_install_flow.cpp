/*
 * Installs a mod or a graphical pack from the catalogue on a task and tracks it for the mods page.
 * The free functions run on the task: they refuse bad names before anything is written, download
 * each archive, unpack them all into staging and delete the archives, and map a failure's step and
 * kind to the player's texts. ModInstallFlow keeps the last mod or pack so resume() and retry()
 * can start it again, owns the progress and outcome receivers and a child cancel token, and moves
 * through Installing, Cancelling, Cancelled, Failed and Done; each acknowledge call returns one of
 * those end phases to Idle. poll() must run each frame to see the outcome, and every successful
 * install queues its name for take_finished().
 */
#include "flows/mod_install_flow.hpp"

#include <cmath>

#include "appcore/log.hpp"
#include "install/mod_install.hpp"
#include "settings/mods_list.hpp"
#include "settings/openmwcfg.hpp"

namespace velmora::flows {

namespace {
// The log target for a pack refused before any download.
constexpr std::string_view PACK_TARGET = "launcher::gui::mods::graphical_packs";

// The name is empty unless the failure concerns a name the player should see.
std::unexpected<InstallFailure> failed(InstallStep step, Error error, std::string name = {}) {
    return std::unexpected(InstallFailure{step, std::move(error), std::move(name)});
}

// A name from the catalogue is checked before anything is written.
std::expected<void, InstallFailure> accept_name(install::ModKind kind, InstallStep step,
                                                const std::string& name) {
    // A refused name is logged with its kind and returned with the step the caller chose.
    auto ok = install::check_plain_name(name);
    if (ok) return {};
    install::log_refused_name(kind, name, ok.error());
    return failed(step, ok.error(), name);
}

// A mod's folder named like an unpacking folder would read as installed while one runs.
std::expected<void, InstallFailure> accept_folder(install::ModKind kind, InstallStep step,
                                                  const std::string& name) {
    // The plain-name check runs first, so a staging-looking name is only refused once it is
    // otherwise acceptable.
    if (auto ok = accept_name(kind, step, name); !ok) return ok;
    if (!settings::is_install_staging_name(name)) return {};
    const Error error{"the name is the one of an unpacking folder", ErrorKind::Invalid};
    install::log_refused_name(kind, name, error);
    return failed(step, error, name);
}

// The archives are downloaded first, each keyed by its own address; only then are they unpacked
// together into a staging folder and moved into place, so a cancel or a failure at any point leaves
// nothing that reads as installed, and "Продолжить" continues every download where it stopped.
std::expected<void, InstallFailure>
install_archives(install::ModKind kind, const std::vector<std::string>& urls, const std::string& folder,
                 bool strip, const Sender<appcore::Progress>& progress, const CancelToken& cancel) {
    // Each archive's path comes from its own URL, so a resumed install finds the partial download
    // it left.
    std::vector<std::string> archives;
    for (const auto& url : urls) {
        archives.push_back(install::mod_archive_path(url));
        // The first failed download stops the loop; later URLs are not fetched and earlier
        // archives stay on disk.
        if (auto r = install::download_archive(url, archives.back(), progress, cancel); !r)
            return failed(InstallStep::Download, r.error());
    }
    // Every archive goes into one unpack, with the strip flag passed through unchanged.
    if (auto r = install::unpack_staged(kind, archives, folder, strip, progress, cancel); !r)
        return failed(InstallStep::Unpack, r.error());
    // Archives are deleted only after the unpack succeeded; a failed unpack keeps them for
    // "Продолжить".
    for (const auto& archive : archives) install::delete_archive(kind, archive);
    return {};
}
} // namespace

// Name failures quote the refused name; download and unpack failures show space text for NoSpace
// and a fixed text otherwise.
ErrorText install_error_text(const InstallFailure& failure) {
    const std::string name = install::shown_name(failure.name);
    switch (failure.step) {
    case InstallStep::ArchiveName:
        return {std::string(DOWNLOAD_FAILED_TITLE), "Недопустимое имя файла '" + name + "' в адресе архива."};
    case InstallStep::ModFolder:
        return {std::string(DOWNLOAD_FAILED_TITLE), "Недопустимое имя папки мода '" + name + "'."};
    case InstallStep::PackFolder:
        return {std::string(DOWNLOAD_FAILED_TITLE), "Недопустимое имя папки пака '" + name + "'."};
    case InstallStep::PackTitle:
        return {std::string(DOWNLOAD_FAILED_TITLE), "У пака нет названия."};
    // A pack without archives gets the generic download failure text.
    case InstallStep::NoArchive:
        break;
    case InstallStep::Download:
        // Any other download error falls through to the generic download text below.
        if (failure.error.kind == ErrorKind::NoSpace)
            return {std::string(FS_ERROR_TITLE), space_message(failure.error)};
        break;
    case InstallStep::Unpack:
        if (failure.error.kind == ErrorKind::NoSpace)
            return {std::string(FS_ERROR_TITLE), space_message(failure.error)};
        return {std::string(UNPACK_FAILED_TITLE), std::string(UNPACK_FAILED_MESSAGE)};
    }
    return {std::string(DOWNLOAD_FAILED_TITLE), std::string(DOWNLOAD_FAILED_MESSAGE)};
}

std::expected<void, InstallFailure> install_mod(const network::ModsApiStruct& mod,
                                                const Sender<appcore::Progress>& progress,
                                                const CancelToken& cancel) {
    using install::ModKind;
    // The archive file name and the mod's folder are both derived from the same URL.
    const std::string file = install::archive_file_name(mod.url);
    const std::string folder = install::online_mod_folder_name(mod.url);
    // Both names are accepted before the mods folder is created or anything is downloaded.
    if (auto ok = accept_name(ModKind::Online, InstallStep::ArchiveName, file); !ok) return ok;
    if (auto ok = accept_folder(ModKind::Online, InstallStep::ModFolder, folder); !ok) return ok;
    install::ensure_mods_dir(ModKind::Online);
    // A mod has one archive and is unpacked without stripping.
    auto done = install_archives(ModKind::Online, {mod.url}, folder, false, progress, cancel);
    // The folder check runs only after a successful install; its result does not change what is
    // returned.
    if (done) install::check_mod_folder(mod.url, folder);
    return done;
}

std::expected<void, InstallFailure> install_pack(const network::GpApiStruct& pack,
                                                 const Sender<appcore::Progress>& progress,
                                                 const CancelToken& cancel) {
    using install::ModKind;
    // An empty title is refused before a folder name is derived from it.
    if (pack.title.empty()) {
        appcore::log::error(PACK_TARGET, "Refusing a graphical pack without a title");
        return failed(InstallStep::PackTitle, Error{"the pack has no title", ErrorKind::Invalid});
    }
    const std::string folder = install::pack_folder_name(pack.title);
    if (auto ok = accept_folder(ModKind::Pack, InstallStep::PackFolder, folder); !ok) return ok;
    // An empty address list is refused before any archive name is checked.
    const auto urls = install::pack_archive_urls(pack.urls);
    if (urls.empty()) {
        appcore::log::error(PACK_TARGET, "The graphical pack '{}' names no archive",
                            install::shown_name(pack.title));
        return failed(InstallStep::NoArchive, Error{"the pack names no archive", ErrorKind::Invalid});
    }
    // Every name first: a pack with one bad address writes nothing at all.
    for (const auto& url : urls)
        if (auto ok = accept_name(ModKind::Pack, InstallStep::ArchiveName, install::archive_file_name(url));
            !ok)
            return ok;
    // The folder is created only after every name passed.
    install::ensure_mods_dir(ModKind::Pack);
    // Pack archives are unpacked with stripping on.
    return install_archives(ModKind::Pack, urls, folder, true, progress, cancel);
}

// Unpacking shows file counts; during a download a zero total means the size is not known yet,
// otherwise bytes done and total are shown.
std::string install_progress_text(const appcore::Progress& progress) {
    if (progress.phase == appcore::Phase::Unpacking)
        return "Распаковка: " + std::to_string(progress.done) + " из " + std::to_string(progress.total) +
               " файлов";
    if (progress.total == 0) return "Подключение к серверу…";
    return "Скачано " + size_text(progress.done) + " из " + size_text(progress.total);
}

// The advice follows the phase the cancel caught: a partial download, an unpacking that is undone,
// or a start over.
std::string install_cancelled_text(const InstallView& view) {
    std::string text = "Установка '" + view.title + "' отменена. ";
    const appcore::Progress& p = view.progress;
    // Both done and total must be above zero to quote the saved part.
    if (p.phase == appcore::Phase::Downloading && p.done > 0 && p.total > 0)
        text += "Скачанная часть сохранена (" + size_text(p.done) + " из " + size_text(p.total) +
                "): «Продолжить» докачает остальное.";
    else if (p.phase == appcore::Phase::Unpacking)
        // What was unpacked is gone: nothing half-unpacked may read as installed.
        text += "Архив сохранён: «Продолжить» распакует его заново.";
    else
        text += "«Продолжить» начнёт её с того места, где она остановилась.";
    return text;
}

// The note depends on whether the caller enabled the mod.
std::string install_done_note(bool enabled) {
    if (enabled) return "Мод установлен и включён во вкладке 'Пользовательские'.";
    return "Мод установлен. Включите его во вкладке 'Пользовательские'.";
}

// Only from Idle; the mod replaces any remembered pack, so resume and retry restart this mod.
bool ModInstallFlow::install_mod(TaskRuntime& runtime, const network::ModsApiStruct& mod) {
    if (view_.phase != InstallPhase::Idle) return false;
    last_mod_ = mod;
    last_pack_.reset();
    return start(runtime);
}

bool ModInstallFlow::install_pack(TaskRuntime& runtime, const network::GpApiStruct& pack) {
    if (view_.phase != InstallPhase::Idle) return false;
    last_pack_ = pack;
    last_mod_.reset();
    return start(runtime);
}

// Only a running install is cancelled; the phase stays Cancelling until poll() sees the task end.
bool ModInstallFlow::cancel() {
    if (view_.phase != InstallPhase::Installing) return false;
    cancel_.cancel();
    view_.phase = InstallPhase::Cancelling;
    return true;
}

// Resume restarts the same remembered mod or pack from scratch; what survives is what the download
// and unpack steps left on disk.
bool ModInstallFlow::resume(TaskRuntime& runtime) {
    if (view_.phase != InstallPhase::Cancelled) return false;
    return start(runtime);
}

// Retry does the same after a failure.
bool ModInstallFlow::retry(TaskRuntime& runtime) {
    if (view_.phase != InstallPhase::Failed) return false;
    return start(runtime);
}

// Returns false only when nothing was ever remembered.
bool ModInstallFlow::start(TaskRuntime& runtime) {
    if (!last_mod_ && !last_pack_) return false;
    auto [progress_tx, progress_rx] = make_channel<appcore::Progress>();
    auto [outcome_tx, outcome_rx] = make_channel<Outcome>();
    if (wake_) {
        progress_rx.set_wake(wake_);
        outcome_rx.set_wake(wake_);
    }
    // The earlier install's channels, and what they still held, go.
    progress_rx_.emplace(std::move(progress_rx));
    // Replacing the receivers drops the earlier install's channels and anything they still held.
    outcome_rx_.emplace(std::move(outcome_rx));
    // "Отменить" stops this install alone; the launcher's shutdown still stops it too.
    cancel_ = runtime.token().child();
    if (last_mod_) {
        // A mod is queued by its folder name, a pack by its title, once poll() sees it succeed.
        add_name_ = install::online_mod_folder_name(last_mod_->url);
        // A fresh view clears the previous progress and error texts.
        view_ = InstallView{InstallPhase::Installing, last_mod_->title, add_name_};
        // The task captures copies of the mod and the child token and ignores the token the
        // runtime passes.
        runtime.spawn([mod = *last_mod_, progress = std::move(progress_tx), outcome = std::move(outcome_tx),
                       cancel = cancel_](const CancelToken&) {
            outcome.send(flows::install_mod(mod, progress, cancel));
        });
    } else {
        add_name_ = last_pack_->title;
        view_ = InstallView{InstallPhase::Installing, last_pack_->title, add_name_};
        runtime.spawn([pack = *last_pack_, progress = std::move(progress_tx), outcome = std::move(outcome_tx),
                       cancel = cancel_](const CancelToken&) {
            outcome.send(flows::install_pack(pack, progress, cancel));
        });
    }
    return true;
}

void ModInstallFlow::acknowledge_error() {
    if (view_.phase == InstallPhase::Failed) view_.phase = InstallPhase::Idle;
}

void ModInstallFlow::acknowledge_cancelled() {
    if (view_.phase == InstallPhase::Cancelled) view_.phase = InstallPhase::Idle;
}

void ModInstallFlow::acknowledge_done() {
    if (view_.phase == InstallPhase::Done) view_.phase = InstallPhase::Idle;
}

bool ModInstallFlow::poll() {
    // Nothing is read outside Installing and Cancelling, so an outcome is never taken twice.
    if (view_.phase != InstallPhase::Installing && view_.phase != InstallPhase::Cancelling) return false;
    if (progress_rx_)
        if (auto p = progress_rx_->try_recv_latest()) {
            view_.progress = *p;
            view_.percent = std::floor(p->percent());
        }
    if (!outcome_rx_) return false;
    auto outcome = outcome_rx_->try_recv();
    if (!outcome) return false;
    // The task has ended: only now may another one write the same archive.
    progress_rx_.reset();
    outcome_rx_.reset();
    // A Cancelled error counts as the player's cancel only while Cancelling; one that arrives
    // while Installing, such as from the launcher's shutdown, is shown as a failure.
    if (!*outcome && outcome->error().error.kind == ErrorKind::Cancelled &&
        view_.phase == InstallPhase::Cancelling) {
        view_.phase = InstallPhase::Cancelled;
        return false;
    }
    if (!*outcome) {
        const ErrorText t = install_error_text(outcome->error());
        view_.phase = InstallPhase::Failed;
        view_.error_title = t.title;
        view_.error_message = t.message;
        return false;
    }
    // Only a success queues the install's name for take_finished().
    view_.phase = InstallPhase::Done;
    finished_.push_back(add_name_);
    return true;
}

// Names come out in the order their installs finished.
std::optional<std::string> ModInstallFlow::take_finished() {
    if (finished_.empty()) return std::nullopt;
    std::string name = std::move(finished_.front());
    finished_.erase(finished_.begin());
    return name;
}

} // namespace velmora::flows

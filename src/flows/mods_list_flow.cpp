#include "flows/mods_list_flow.hpp"

#include <algorithm>
#include <utility>

#include "appcore/log.hpp"

namespace velmora::flows {

namespace {
constexpr std::string_view MODS_LIST_FLOW_LOG = "launcher::gui::mods::page";
}

void ModsListFlow::bind(TaskRuntime& runtime, std::function<void()> wake) {
    runtime_ = &runtime;
    wake_ = std::move(wake);
}

template <class T> Receiver<T> ModsListFlow::start(std::function<T()> work) {
    auto [tx, rx] = make_channel<T>();
    if (wake_) rx.set_wake(wake_);
    // Not cancelled at shutdown: a deletion stops only between files, and a listing is quick.
    runtime_->spawn([work = std::move(work), tx = std::move(tx)](const CancelToken&) { tx.send(work()); });
    return std::move(rx);
}

void ModsListFlow::delete_mod(settings::ModsList& list, std::size_t index) {
    if (!runtime_ || index >= list.entries.size()) return;
    settings::ModEntry& entry = list.entries[index];
    entry.delete_pending = false;
    if (deleting(entry.path)) return;
    deletions_.push_back({entry.path, start<settings::DeleteOutcome>([path = entry.path] {
                              return settings::delete_mod_folder(path);
                          })});
}

void ModsListFlow::rescan() {
    if (!runtime_ || rescanning()) return;
    // A MODS that cannot be listed adds nothing (logged).
    rescan_rx_.emplace(start<std::vector<settings::ModEntry>>(
        [] { return settings::read_mods_folder().value_or(std::vector<settings::ModEntry>{}); }));
}

void ModsListFlow::add_installed(std::string display_name, bool is_pack) {
    if (!runtime_) return;
    additions_.push_back({is_pack, start<settings::ModEntry>([name = std::move(display_name), is_pack] {
                              return settings::installed_mod_entry(name, is_pack);
                          })});
}

bool ModsListFlow::deleting(std::string_view mod_path) const {
    return std::ranges::any_of(deletions_, [&](const Deletion& d) { return d.path == mod_path; });
}

bool ModsListFlow::poll(settings::ModsList& list) {
    bool changed = false;
    // A task that ended without a word (it cannot, short of a crash) leaves the list alone.
    auto ended = [](const auto& rx) { return rx.is_closed(); };
    std::erase_if(deletions_, [&](Deletion& d) {
        auto outcome = d.outcome.try_recv();
        if (!outcome) return ended(d.outcome);
        // The row may have moved meanwhile: it is found by its path.
        if (!settings::remove_deleted_mod(list, d.path, *outcome))
            appcore::log::warn(MODS_LIST_FLOW_LOG, "The deleted mod '{}' had already left the list", d.path);
        changed = true;
        return true;
    });
    if (rescan_rx_) {
        if (auto found = rescan_rx_->try_recv()) {
            changed |= settings::append_new_mods(list.entries, std::move(*found)) > 0;
            rescan_rx_.reset();
        } else if (ended(*rescan_rx_)) {
            rescan_rx_.reset();
        }
    }
    // Finished installs join the list in the order they finished.
    while (!additions_.empty()) {
        Addition& a = additions_.front();
        auto entry = a.entry.try_recv();
        if (!entry && !ended(a.entry)) break;
        if (entry) {
            entry->enabled = true;
            if (a.is_pack) settings::mark_pack_installed(list, entry->display_name);
            settings::add_mod_entry(list.entries, std::move(*entry));
            list.list_changed = true;
            changed = true;
        }
        additions_.erase(additions_.begin());
    }
    return changed;
}

} // namespace velmora::flows

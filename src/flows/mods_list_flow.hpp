#pragma once
// The mods page's actions that touch MODS: deleting a mod's folder ("Да" under the bin button),
// listing MODS again ("Обновить список") and reading the row of a mod a catalogue page installed
// (its mod.txt). Each runs on a task; the page shows the pending state. What a task found is laid
// into the working list as the list is then: the player may have moved, ticked or dropped rows
// meanwhile, and none of that is lost. Failures are logged by the operations; the list stays.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appcore/channel.hpp"
#include "appcore/task_runtime.hpp"
#include "settings/mods_list.hpp"

namespace velmora::flows {

class ModsListFlow {
public:
    // The runtime the tasks run on and the wake of an idle frame loop, before the first intent.
    void bind(TaskRuntime& runtime, std::function<void()> wake);

    // "Да": the row of row `index` is deleted (its folder when it lies inside MODS). The row shows
    // as being deleted until the task reports; it leaves the list then.
    void delete_mod(settings::ModsList& list, std::size_t index);
    // "Обновить список": the folders of MODS the list does not name yet are appended, unticked.
    void rescan();
    // A finished install: its row is added (ticked) once its mod.txt was read.
    void add_installed(std::string display_name, bool is_pack);

    bool deleting(std::string_view mod_path) const;
    bool rescanning() const { return rescan_rx_.has_value(); }
    bool busy() const { return rescanning() || !deletions_.empty() || !additions_.empty(); }

    // One frame: lays what the tasks found into the list. True when the list changed (a deleted
    // folder sets the list's folder_changed: openmw.cfg must stop naming it).
    bool poll(settings::ModsList& list);

private:
    struct Deletion {
        std::string path;
        Receiver<settings::DeleteOutcome> outcome;
    };
    struct Addition {
        bool is_pack = false;
        Receiver<settings::ModEntry> entry;
    };
    template <class T> Receiver<T> start(std::function<T()> work);

    TaskRuntime* runtime_ = nullptr;
    std::function<void()> wake_;
    std::vector<Deletion> deletions_;
    std::optional<Receiver<std::vector<settings::ModEntry>>> rescan_rx_;
    std::vector<Addition> additions_;
};

} // namespace velmora::flows

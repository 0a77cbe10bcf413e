#pragma once
// The two web catalogues as their pages see them: entry records, the fetch (again on "Повторить"
// after a failure), the texts of a failed fetch, the preview picture loader, and whether an online
// mod is in MODS.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appcore/channel.hpp"
#include "appcore/task_runtime.hpp"
#include "flows/texts.hpp"
#include "network/generic_api.hpp"
#include "network/picture_loader.hpp"

namespace velmora::flows {

using ModEntry = network::ModsApiStruct;
using PackEntry = network::GpApiStruct;
using PictureLoader = network::PictureLoader;
template <class Entry> using CatalogueAnswer = network::CatalogueAnswer<Entry>;

// Background tasks: one answer, the list or why there is none.
void fetch_catalogue(Sender<CatalogueAnswer<ModEntry>> sender, const CancelToken& cancel);
void fetch_catalogue(Sender<CatalogueAnswer<PackEntry>> sender, const CancelToken& cancel);

// A failed fetch as the player reads it: what happened and what to do.
ErrorText catalogue_error_text(const Error& error);

// The mod counts as installed when its folder is in MODS.
bool mod_installed(const ModEntry& mod);

enum class CataloguePhase : std::uint8_t {
    NotRequested,
    Loading, // "Загрузка данных..."
    Loaded,  // the list (an empty list too)
    Failed,  // the error and "Повторить"
};

// One catalogue page's list: fetched on the page's first draw, and once more for each retry after
// a failure. Each fetch has a channel of its own, so an answer of an earlier one never shows.
template <class Entry> class CatalogueFlow {
public:
    using Fetch = std::function<void(Sender<CatalogueAnswer<Entry>>, const CancelToken&)>;
    explicit CatalogueFlow(Fetch fetch = nullptr) : fetch_(std::move(fetch)) {}

    void set_wake(std::function<void()> wake) { wake_ = std::move(wake); }

    // The first draw: starts the fetch unless one was started before.
    void request(TaskRuntime& runtime) {
        if (phase_ == CataloguePhase::NotRequested) start(runtime);
    }
    // "Повторить" under a failed fetch.
    bool retry(TaskRuntime& runtime) {
        if (phase_ != CataloguePhase::Failed) return false;
        start(runtime);
        return true;
    }
    // One frame: takes the answer without waiting. True when it arrived.
    bool poll() {
        if (phase_ != CataloguePhase::Loading || !receiver_) return false;
        auto answer = receiver_->try_recv();
        if (!answer) return false;
        receiver_.reset();
        if (*answer) {
            entries_ = std::move(**answer);
            phase_ = CataloguePhase::Loaded;
        } else {
            error_ = catalogue_error_text(answer->error());
            phase_ = CataloguePhase::Failed;
        }
        return true;
    }

    CataloguePhase phase() const { return phase_; }
    const std::vector<Entry>& entries() const { return entries_; }
    const ErrorText& error() const { return error_; }

private:
    void start(TaskRuntime& runtime) {
        auto [tx, rx] = make_channel<CatalogueAnswer<Entry>>();
        if (wake_) rx.set_wake(wake_);
        receiver_.emplace(std::move(rx));
        phase_ = CataloguePhase::Loading;
        error_ = {};
        runtime.spawn([tx = std::move(tx), fetch = fetch_](const CancelToken& cancel) mutable {
            if (fetch)
                fetch(std::move(tx), cancel);
            else
                fetch_catalogue(std::move(tx), cancel);
        });
    }

    Fetch fetch_;
    std::function<void()> wake_;
    CataloguePhase phase_ = CataloguePhase::NotRequested;
    std::vector<Entry> entries_;
    ErrorText error_;
    std::optional<Receiver<CatalogueAnswer<Entry>>> receiver_;
};

} // namespace velmora::flows

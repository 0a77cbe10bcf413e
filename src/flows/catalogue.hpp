#pragma once
// What the catalogue pages need from below the flows, in one place: the entry records of the two
// web catalogues, their fetch, the preview picture loader, and whether an online mod is in MODS.
#include <string>
#include <vector>

#include "appcore/channel.hpp"
#include "appcore/task_runtime.hpp"
#include "network/generic_api.hpp"
#include "network/picture_loader.hpp"

namespace velmora::flows {

using ModEntry = network::ModsApiStruct;
using PackEntry = network::GpApiStruct;
using PictureLoader = network::PictureLoader;

// Background tasks: the catalogue list, sent once (an empty list when it could not be had).
void fetch_catalogue(Sender<std::vector<ModEntry>> sender, const CancelToken& cancel);
void fetch_catalogue(Sender<std::vector<PackEntry>> sender, const CancelToken& cancel);

// The mod counts as installed when its folder is in MODS.
bool mod_installed(const ModEntry& mod);

} // namespace velmora::flows

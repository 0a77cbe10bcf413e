#pragma once
// What belongs to the window rather than to one thing the player does: the window commands the
// pages issue, the sound, and which page is shown. Main thread only.
#include <functional>
#include <string>
#include <vector>

#include "appcore/audiomanager.hpp"
#include "appcore/channel.hpp"
#include "appcore/paths.hpp"

namespace velmora::app {

enum class WindowCommand { StartDrag, Close };

struct ShellState {
    explicit ShellState(Sender<appcore::AudioCommand> audio_tx) : audio(std::move(audio_tx)) {}

    Sender<appcore::AudioCommand> audio;
    float volume = 0.5f;
    bool muted = false;

    bool settings_open = false;
    bool settings_close_requested = false;

    // Opens a file with the desktop's handler (the settings page's log button); tests record it.
    std::function<Result<>(const std::string&)> open_file = appcore::paths::open_path;

    // Commands the pages issued for the window this frame; the frame loop executes and clears them.
    std::vector<WindowCommand> window_commands;
};

} // namespace velmora::app

#pragma once
// The player's words for the settings catalogue: each row's label, second label, tooltip and
// choice items, found by the row's stable id. The catalogue below says what a row stores and how it
// is edited; these are only how the page names it.
#include <array>
#include <span>
#include <string_view>

#include "settings/catalogue.hpp"

namespace velmora::flows {

// The settings page's tabs, in the order of settings::Tab (Unsaved has no tab button).
inline constexpr std::array<std::string_view, 7> TAB_TITLES = {
    "Основные", "Интерфейс", "Визуальное", "Графика", "Производительность", "Моды", "Отладка"};
// The graphics tab's sub-tabs, in the order of settings::GraphicsSubTab.
inline constexpr std::array<std::string_view, 4> GRAPHICS_SUB_TAB_TITLES = {"Основные", "Тени", "Вода",
                                                                            "Свет"};

struct RowText {
    std::string_view id;
    std::string_view label;  // a text row's line, a button's caption
    std::string_view label2; // the fonts row's second label
    std::string_view tooltip;
    std::span<const std::string_view> items; // a choice list's items, as many as the row's choices
};

// The words of a catalogue row; an id without words gives empty texts.
const RowText& row_text(const settings::Row& row);
// Every row's words, in catalogue order.
std::span<const RowText> row_texts();
// The row whose label is `label` (labels are unique).
const settings::Row* find_row_by_label(std::string_view label);

} // namespace velmora::flows

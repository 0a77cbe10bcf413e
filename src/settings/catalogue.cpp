#include "settings/catalogue.hpp"

#include <algorithm>

namespace velmora::settings {

namespace {

using sv = std::string_view;

struct Place {
    Tab tab;
    GraphicsSubTab sub_tab = GraphicsSubTab::Basic;
};
constexpr Place BASIC{Tab::Basic};
constexpr Place INTERFACE{Tab::Interface};
constexpr Place VISUAL{Tab::Visual};
constexpr Place GFX_BASIC{Tab::Graphics, GraphicsSubTab::Basic};
constexpr Place GFX_SHADOWS{Tab::Graphics, GraphicsSubTab::Shadows};
constexpr Place GFX_WATER{Tab::Graphics, GraphicsSubTab::Water};
constexpr Place GFX_LIGHT{Tab::Graphics, GraphicsSubTab::Light};
constexpr Place PERFORMANCE{Tab::Performance};

// The number fields' built-in default; the engine defaults normally supply the real one.
constexpr sv NUMBER_BUILTIN = "60";

constexpr Row checkbox(Place p, Lookup lookup, SettingKey k, sv label, sv tooltip = {}) {
    return Row{.tab = p.tab,
               .sub_tab = p.sub_tab,
               .lookup = lookup,
               .section = k.section,
               .key = k.key,
               .builtin = "false",
               .editor = EditorKind::Checkbox,
               .label = label,
               .tooltip = tooltip};
}

constexpr Row number(Place p, SettingKey k, double min, double max, double step, sv label, sv tooltip = {}) {
    return Row{.tab = p.tab,
               .sub_tab = p.sub_tab,
               .lookup = Lookup::Layered,
               .section = k.section,
               .key = k.key,
               .builtin = NUMBER_BUILTIN,
               .editor = EditorKind::NumberField,
               .min = min,
               .max = max,
               .step = step,
               .label = label,
               .tooltip = tooltip};
}

constexpr Row slider(Place p, SettingKey k, double min, double max, sv label) {
    return Row{.tab = p.tab,
               .sub_tab = p.sub_tab,
               .lookup = Lookup::Layered,
               .section = k.section,
               .key = k.key,
               .builtin = "0",
               .editor = EditorKind::Slider,
               .min = min,
               .max = max,
               .label = label};
}

constexpr Row choice(Place p, SettingKey k, std::span<const sv> items, sv label) {
    return Row{.tab = p.tab,
               .sub_tab = p.sub_tab,
               .lookup = Lookup::Layered,
               .section = k.section,
               .key = k.key,
               .builtin = "0",
               .editor = EditorKind::ChoiceList,
               .items = items,
               .label = label};
}

constexpr Row colour(Place p, SettingKey k, sv builtin, sv label) {
    return Row{.tab = p.tab,
               .lookup = Lookup::UserOnly,
               .section = k.section,
               .key = k.key,
               .builtin = builtin,
               .editor = EditorKind::Colour,
               .label = label,
               .visible = Visibility::TopicColoursEnabled};
}

constexpr Row key_field(Place p, SettingKey k, sv builtin, sv label) {
    return Row{.tab = p.tab,
               .lookup = Lookup::Client,
               .section = k.section,
               .key = k.key,
               .builtin = builtin,
               .editor = EditorKind::KeyField,
               .label = label};
}

constexpr Row text(Place p, sv line, TextStyle style, Visibility visible = Visibility::Always) {
    return Row{.tab = p.tab,
               .sub_tab = p.sub_tab,
               .editor = EditorKind::Text,
               .label = line,
               .visible = visible,
               .style = style};
}

constexpr Row when(Row r, Visibility visible) {
    r.visible = visible;
    return r;
}

constexpr std::array<sv, 3> WINDOW_MODES = {"Оконный", "Оконный без рамки", "Полноэкранный"};
constexpr std::array<sv, 4> SHOW_OWNED = {"Не показывать", "Только подсказка", "Подсвечивать курсор",
                                          "Курсор и подсказка"};
constexpr std::array<sv, 2> CHAT_FONTS = {"Стандартный (tes3mp)", "Pelagiad"};
constexpr std::array<sv, 5> AA_ITEMS = {"0x", "2x", "4x", "8x", "16x"};
constexpr std::array<sv, 5> AA_STORED = {"0", "2", "4", "8", "16"};
constexpr std::array<sv, 3> RTT_ITEMS = {"Низкое", "Среднее", "Высокое"};
constexpr std::array<sv, 3> RTT_STORED = {"512", "1024", "2048"};
constexpr std::array<sv, 6> REFLECTION_DETAIL = {"Небо",     "Ландшафт",  "Объекты",
                                                 "Предметы", "Персонажи", "Трава"};
constexpr std::array<sv, 4> LIGHT_ITEMS = {"1x", "2x", "3x", "4x"};
constexpr std::array<sv, 4> LIGHT_STORED = {"1.0", "2.0", "3.0", "4.0"};

// Multi-line tooltips: each continuation line starts with the indent the texts were written with.
constexpr sv RADIAL_FOG_TIP =
    "Эта настройка заставляет туман использовать фактическое расстояние до точки зрения. \n"
    "            Туман становится толще пропорционально вашему расстоянию от плоскости "
    "отсечения, \n"
    "            что делает туман менее искусственным, особенно если у вас широкий угол "
    "обзора.";
constexpr sv PIXEL_SIZE_TIP =
    "Большие значения ухудшают картинку и обрезают маленькие детали, \n"
    "            но могут улучшить производительность. Рекомендованное максимальное "
    "значение 11.";
constexpr sv OBJECT_SIZE_TIP =
    "Устанавливает минимальный размер объекта на экране.\n"
    "            Чем больше значение, тем меньше маленьких объектов будут видимы в "
    "кадре и тем больше FPS.";
constexpr sv THREADS_TIP = "Может улучшить производительность на некоторых конфигурациях. \n"
                           "            Работает лучше на современных процессорах (8 поколение и старше).";
constexpr sv SNOWFLAKES_TIP = "Количество снежинок на экране влияет на\n"
                              "        производительность, когда вы попадаете в снежную бурю.\n"
                              "        Стандартное значение 50.";
constexpr sv PERFORMANCE_NOTICE = "Пожалуйста, прочитайте подсказки по настройке\n"
                                  "(отображаются при наведении) перед изменением этих настроек.";

constexpr auto ROWS = std::to_array<Row>({
    // "Основные"
    checkbox(BASIC, Lookup::Layered, {"Input", "always run"}, "Всегда бежать"),
    checkbox(BASIC, Lookup::Layered, {"Input", "toggle sneak"}, "Переключение режима скрытности"),
    checkbox(BASIC, Lookup::Layered, {"Input", "grab cursor"}, "Захватывать курсор"),
    checkbox(BASIC, Lookup::Layered, {"Video", "vsync"}, "Вертикальная синхронизация"),
    number(BASIC, {"Video", "framerate limit"}, 15, 3000, 1, "Ограничение FPS:"),
    Row{.tab = Tab::Basic,
        .lookup = Lookup::UserOnly,
        .section = KEY_RESOLUTION_X.section,
        .key = KEY_RESOLUTION_X.key,
        .key2 = KEY_RESOLUTION_Y.key,
        .builtin = "1360",
        .builtin2 = "768",
        .editor = EditorKind::Resolution,
        .label = "Разрешение:"},
    Row{.tab = Tab::Basic,
        .lookup = Lookup::Layered,
        .section = "Video",
        .key = "window border",
        .key2 = "fullscreen",
        .builtin = "true",
        .builtin2 = "false",
        .editor = EditorKind::ChoiceList,
        .rule = Rule::WindowMode,
        .items = WINDOW_MODES,
        .label = "Режим окна:"},

    // "Интерфейс"
    choice(INTERFACE, {"Game", "show owned"}, SHOW_OWNED, "Показывать владельца вещи:"),
    checkbox(INTERFACE, Lookup::Layered, {"Game", "show effect duration"},
             "Показывать продолжительность эффектов"),
    checkbox(INTERFACE, Lookup::Layered, {"Game", "show enchant chance"}, "Показывать шанс зачарования"),
    checkbox(INTERFACE, Lookup::Layered, {"Game", "show melee info"},
             "Показывать дополнительные параметры оружия",
             "Показывает дополнительные параметры оружия в карточке, такие как скорость и дальность."),
    checkbox(INTERFACE, Lookup::Layered, {"Game", "show projectile damage"},
             "Показывать урон метательного оружия"),
    checkbox(INTERFACE, Lookup::Layered, KEY_TOPIC_COLOUR_ENABLE, "Альтернативный цвет новых топиков",
             "Задаёт альтернативный цвет топикам, которые игрок ещё не нажимал."),
    colour(INTERFACE, {"GUI", "color topic specific"}, "0.45 0.5 0.8 1.0", "Цвет нового диалога:"),
    colour(INTERFACE, {"GUI", "color topic exhausted"}, "0.3 0.3 0.3 1.0", "Цвет прочитанного диалога:"),
    checkbox(
        INTERFACE, Lookup::Layered, {"GUI", "stretch menu background"}, "Растягивать изображения загрузки",
        "Растягивает начальные экраны загрузки под разрешение окна (или экрана), обрезая чёрные полосы."),
    Row{.tab = Tab::Interface,
        .editor = EditorKind::Fonts,
        .items = CHAT_FONTS,
        .label = "Использовать HD шрифт",
        .label2 = "Шрифт чата:",
        .tooltip = "Заменяет оригинальный шрифт Morrowind на более чёткий."},
    number(INTERFACE, {"GUI", "font size"}, 12, 18, 1, "Размер шрифта:"),
    number(INTERFACE, {"GUI", "scaling factor"}, 0.5, 8, 0.1, "Масштабирование интерфейса:"),
    key_field(INTERFACE, KEY_CHAT_SAY, CHAT_SAY_BUILTIN, "Кнопка чата:"),
    key_field(INTERFACE, KEY_CHAT_MODE, CHAT_MODE_BUILTIN, "Кнопка скрытия чата:"),

    // "Визуальное"
    checkbox(VISUAL, Lookup::Layered, {"Game", "weapon sheathing"}, "Отображение оружия на поясе"),
    checkbox(VISUAL, Lookup::Layered, {"Game", "shield sheathing"}, "Отображение щитов за спиной"),
    checkbox(VISUAL, Lookup::Layered, {"Game", "turn to movement direction"},
             "Поворачивать туловище за камерой",
             "От третьего лица персонаж будет поворачивать туловище за камерой."),
    checkbox(VISUAL, Lookup::Layered, {"Camera", "view over shoulder"}, "Обзор от третьего лица за плечом",
             "Если включено, камера от третьего лица будет позиционироваться за плечом персонажа."),
    checkbox(VISUAL, Lookup::Launcher, {"Assets", "caust enabled"},
             "Отображать магическое свечение предметов",
             "Если включено, пластиковое магическое свечение будет отображено на предметах."),
    checkbox(VISUAL, Lookup::Layered, {"GUI", "hit fader"}, "Включить визуализацию урона",
             "Включает красную обводку вокруг экрана, когда игрок получает урон."),
    checkbox(VISUAL, Lookup::Layered, {"Camera", "head bobbing"}, "Включить покачивание головой"),
    checkbox(VISUAL, Lookup::Launcher, {"Assets", "disable new music"}, "Отключить новую музыку",
             "Отключает новую музыку, добавленую MR и TR, если применимо."),
    checkbox(VISUAL, Lookup::Layered, {"Game", "smooth movement"}, "Плавные движения"),

    // "Графика" / "Основные"
    slider(GFX_BASIC, KEY_VIEWING_DISTANCE, 1000, 100000, "Дистанция прорисовки"),
    Row{.tab = Tab::Graphics,
        .sub_tab = GraphicsSubTab::Basic,
        .section = KEY_DISTANT_TERRAIN.section,
        .key = KEY_DISTANT_TERRAIN.key,
        .editor = EditorKind::Text,
        .rule = Rule::DistantTerrain,
        .label = "(При настройке выше 7168 автоматически включается удалённый ландшафт.)",
        .visible = Visibility::DistanceAbove7168},
    Row{.tab = Tab::Graphics,
        .sub_tab = GraphicsSubTab::Basic,
        .lookup = Lookup::Layered,
        .section = "Video",
        .key = "antialiasing",
        .builtin = "0",
        .editor = EditorKind::ChoiceList,
        .rule = Rule::Antialiasing,
        .items = AA_ITEMS,
        .stored = AA_STORED,
        .label = "Сглаживание:"},
    checkbox(GFX_BASIC, Lookup::Layered, {"Shaders", "radial fog"}, "Радиальный туман", RADIAL_FOG_TIP),

    // "Графика" / "Тени"
    checkbox(GFX_SHADOWS, Lookup::Layered, KEY_ENABLE_SHADOWS, "Включить тени",
             "Не рекомендуется для игры. Cильно снижает производительность при любых настройках."),
    text(GFX_SHADOWS, "Тени сильно снижают производительность! Выбирайте настройки с умом.", TextStyle::Red,
         Visibility::ShadowsEnabled),
    when(slider(GFX_SHADOWS, {"Shadows", "maximum shadow map distance"}, 1000, 50000,
                "Максимальная дистанция теней"),
         Visibility::ShadowsEnabled),
    when(checkbox(GFX_SHADOWS, Lookup::Layered, {"Shadows", "actor shadows"}, "Тени NPC"),
         Visibility::ShadowsEnabled),
    when(checkbox(GFX_SHADOWS, Lookup::Layered, {"Shadows", "player shadows"}, "Тени игрока"),
         Visibility::ShadowsEnabled),
    when(checkbox(GFX_SHADOWS, Lookup::Layered, {"Shadows", "enable indoor shadows"}, "Тени в помещениях"),
         Visibility::ShadowsEnabled),
    when(checkbox(GFX_SHADOWS, Lookup::Layered, {"Shadows", "object shadows"}, "Тени объектов"),
         Visibility::ShadowsEnabled),
    when(checkbox(GFX_SHADOWS, Lookup::Layered, {"Shadows", "terrain shadows"}, "Тени ландшафта"),
         Visibility::ShadowsEnabled),
    when(checkbox(GFX_SHADOWS, Lookup::Layered, {"Shadows", "allow shadow map overlap"}, "Чёткие тени",
                  "Делает тени более чёткими, убирает лесенки. Влияет на производительность."),
         Visibility::ShadowsEnabled),
    when(number(GFX_SHADOWS, {"Shadows", "shadow map resolution"}, 128, 4096, 128, "Размер карты теней:"),
         Visibility::ShadowsEnabled),

    // "Графика" / "Вода"
    checkbox(GFX_WATER, Lookup::Layered, {"Water", "shader"}, "Включить шейдер воды"),
    checkbox(GFX_WATER, Lookup::Layered, {"Water", "refraction"}, "Включить преломления"),
    Row{.tab = Tab::Graphics,
        .sub_tab = GraphicsSubTab::Water,
        .lookup = Lookup::UserOnly,
        .section = "Water",
        .key = "rtt size",
        .builtin = "4",
        .editor = EditorKind::ChoiceList,
        .rule = Rule::RttSize,
        .items = RTT_ITEMS,
        .stored = RTT_STORED,
        .label = "Качество отражений воды:"},
    choice(GFX_WATER, {"Water", "reflection detail"}, REFLECTION_DETAIL, "Вода отображает:"),
    number(GFX_WATER, {"Water", "refraction scale"}, 128, 4096, 128, "Размер карты отражений:"),

    // "Графика" / "Свет"
    checkbox(GFX_LIGHT, Lookup::Layered, {"Shaders", "force per pixel lighting"}, "Попиксельное освещение"),
    Row{.tab = Tab::Graphics,
        .sub_tab = GraphicsSubTab::Light,
        .lookup = Lookup::Fallback,
        .key = FALLBACK_LIGHT_MULTIPLIER,
        .builtin = "1.0",
        .editor = EditorKind::ChoiceList,
        .rule = Rule::LightMultiplier,
        .items = LIGHT_ITEMS,
        .stored = LIGHT_STORED,
        .label = "Множитель размера источников света:",
        .tooltip = "Увеличивает размер источника света, визуально делая его ярче."},

    // "Производительность", one grid row each
    number(PERFORMANCE, KEY_PIXEL_SIZE, 0, 50, 1, "Размер обрезки пикселей:", PIXEL_SIZE_TIP),
    Row{.tab = Tab::Performance,
        .editor = EditorKind::Text,
        .label = "Высокие значения обрезки (выше 11) ухудшают картинку.",
        .visible = Visibility::PixelSizeAbove11,
        .style = TextStyle::Red,
        .same_grid_row = true},
    number(PERFORMANCE, KEY_OBJECT_PAGING_MIN_SIZE, 0.01, 0.9, 0.01,
           "Минимальный размер объекта на экране:", OBJECT_SIZE_TIP),
    Row{.tab = Tab::Performance,
        .lookup = Lookup::UserOnly,
        .section = KEY_PRELOAD_ENABLED.section,
        .key = KEY_PRELOAD_ENABLED.key,
        .builtin = "true",
        .editor = EditorKind::Checkbox,
        .rule = Rule::PreloadInverted,
        .label = "Отключить предзагрузку",
        .tooltip = "Этот параметр рекомендовано отключать, если игра вылетает из-за нехватки памяти."},
    Row{.tab = Tab::Performance,
        .lookup = Lookup::Layered,
        .section = KEY_PHYSICS_THREADS.section,
        .key = KEY_PHYSICS_THREADS.key,
        .builtin = NUMBER_BUILTIN,
        .editor = EditorKind::NumberField,
        .rule = Rule::ProcessorBound,
        .min = 0,
        .max = 0,
        .step = 1,
        .label = "Кол-во потоков обработки физики:",
        .tooltip = THREADS_TIP},
    Row{.tab = Tab::Performance,
        .lookup = Lookup::Fallback,
        .key = FALLBACK_SNOWFLAKES,
        .builtin = "50",
        .editor = EditorKind::NumberField,
        .rule = Rule::Snowflakes,
        .min = 1,
        .max = 1000,
        .step = 1,
        .label = "Количество снежинок на экране:",
        .tooltip = SNOWFLAKES_TIP},
    text(PERFORMANCE, PERFORMANCE_NOTICE, TextStyle::Red),
    Row{.tab = Tab::Performance, .editor = EditorKind::Button, .label = "Установить рекомендованные"},
});

} // namespace

// clang-format off
const std::array<std::string_view, 85> KEY_NAMES = {
    "Down", "Left", "Right", "Up", "Escape", "Tab", "Backspace", "Enter", "Space", "Insert", "Delete",
    "Home", "End", "PageUp", "PageDown", "Copy", "Cut", "Paste", "Colon", "Comma", "Backslash",
    "OpenBracket", "CloseBracket", "Backtick", "Minus", "Period", "Plus", "Equals", "Semicolon",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
    "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20"};
// clang-format on

std::span<const Row> catalogue() {
    return ROWS;
}

const Row* find_row(std::string_view section, std::string_view key) {
    auto it = std::ranges::find_if(
        ROWS, [&](const Row& r) { return r.lookup != Lookup::None && r.section == section && r.key == key; });
    return it == ROWS.end() ? nullptr : &*it;
}

const Row* find_row_by_label(std::string_view label) {
    auto it = std::ranges::find(ROWS, label, &Row::label);
    return it == ROWS.end() ? nullptr : &*it;
}

bool is_key_name(std::string_view name) {
    return std::ranges::find(KEY_NAMES, name) != KEY_NAMES.end();
}

} // namespace velmora::settings

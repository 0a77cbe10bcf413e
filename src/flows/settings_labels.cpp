/*
 * Gives the settings page its words: one constexpr table pairs each catalogue row id with its
 * label, second label, tooltip and choice items, and three lookups read it. row_text finds a row's
 * words by id, row_texts hands out the whole table, and find_row_by_label goes the other way, from
 * a label to its id and then to the catalogue row with that id. Nothing here is mutable, so the
 * lookups need no setup and can be called in any order.
 */
#include "flows/settings_labels.hpp"

#include <algorithm>

namespace velmora::flows {

namespace {

using sv = std::string_view;

// The choice lists are plain arrays of views into string literals. A row's items span points
// straight at one of them, so their order and length are what the page shows; the header expects
// as many items as the row has choices.
constexpr std::array<sv, 3> WINDOW_MODES = {"Оконный", "Оконный без рамки", "Полноэкранный"};
constexpr std::array<sv, 4> SHOW_OWNED = {"Не показывать", "Только подсказка", "Подсвечивать курсор",
                                          "Курсор и подсказка"};
constexpr std::array<sv, 2> CHAT_FONTS = {"Стандартный (tes3mp)", "Pelagiad"};
// The antialiasing captions are text only; this table holds no stored values.
constexpr std::array<sv, 5> AA_ITEMS = {"0x", "2x", "4x", "8x", "16x"};
constexpr std::array<sv, 3> RTT_ITEMS = {"Низкое", "Среднее", "Высокое"};
constexpr std::array<sv, 6> REFLECTION_DETAIL = {"Небо",     "Ландшафт",  "Объекты",
                                                 "Предметы", "Персонажи", "Трава"};
constexpr std::array<sv, 4> LIGHT_ITEMS = {"1x", "2x", "3x", "4x"};

// Multi-line tooltips: each continuation line starts with the indent the texts were written with.
constexpr sv RADIAL_FOG_TIP =
    "Эта настройка заставляет туман использовать фактическое расстояние до точки зрения. \n"
    "            Туман становится толще пропорционально вашему расстоянию от плоскости "
    "отсечения, \n"
    "            что делает туман менее искусственным, особенно если у вас широкий угол "
    "обзора.";
// Adjacent literals join into one string, so the spaces after each "\n" are part of the tooltip
// and show as an indent on its second line.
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
// This tooltip's continuation lines carry eight spaces of indent, not the twelve the other
// multi-line tooltips use, and it has three lines.
constexpr sv SNOWFLAKES_TIP = "Количество снежинок на экране влияет на\n"
                              "        производительность, когда вы попадаете в снежную бурю.\n"
                              "        Стандартное значение 50.";
// No spaces follow this notice's "\n", so its second line starts at the margin.
constexpr sv PERFORMANCE_NOTICE = "Пожалуйста, прочитайте подсказки по настройке\n"
                                  "(отображаются при наведении) перед изменением этих настроек.";

// Designated initializers leave any field not named at its default: an empty view, or an empty
// items span. Most ids are literal strings, and two come from settings constants. std::to_array
// deduces the count, so adding a row needs no size edit. If an id appeared twice, the lookups
// would find only its first entry.
constexpr auto TEXTS = std::to_array<RowText>({
    // "Основные"
    {.id = "always run", .label = "Всегда бежать"},
    {.id = "toggle sneak", .label = "Переключение режима скрытности"},
    {.id = "grab cursor", .label = "Захватывать курсор"},
    {.id = "vsync", .label = "Вертикальная синхронизация"},
    {.id = "framerate limit", .label = "Ограничение FPS:"},
    {.id = "resolution x", .label = "Разрешение:"},
    {.id = "window border", .label = "Режим окна:", .items = WINDOW_MODES},

    // "Интерфейс"
    {.id = "show owned", .label = "Показывать владельца вещи:", .items = SHOW_OWNED},
    {.id = "show effect duration", .label = "Показывать продолжительность эффектов"},
    {.id = "show enchant chance", .label = "Показывать шанс зачарования"},
    {.id = "show melee info",
     .label = "Показывать дополнительные параметры оружия",
     .tooltip = "Показывает дополнительные параметры оружия в карточке, такие как скорость и дальность."},
    {.id = "show projectile damage", .label = "Показывать урон метательного оружия"},
    {.id = "color topic enable",
     .label = "Альтернативный цвет новых топиков",
     .tooltip = "Задаёт альтернативный цвет топикам, которые игрок ещё не нажимал."},
    {.id = "color topic specific", .label = "Цвет нового диалога:"},
    {.id = "color topic exhausted", .label = "Цвет прочитанного диалога:"},
    {.id = "stretch menu background",
     .label = "Растягивать изображения загрузки",
     .tooltip =
         "Растягивает начальные экраны загрузки под разрешение окна (или экрана), обрезая чёрные полосы."},
    {.id = "fonts",
     .label = "Использовать HD шрифт",
     .label2 = "Шрифт чата:",
     .tooltip = "Заменяет оригинальный шрифт Morrowind на более чёткий.",
     .items = CHAT_FONTS},
    {.id = "font size", .label = "Размер шрифта:"},
    {.id = "scaling factor", .label = "Масштабирование интерфейса:"},
    {.id = "keySay", .label = "Кнопка чата:"},
    {.id = "keyChatMode", .label = "Кнопка скрытия чата:"},

    // "Визуальное"
    {.id = "weapon sheathing", .label = "Отображение оружия на поясе"},
    {.id = "shield sheathing", .label = "Отображение щитов за спиной"},
    {.id = "turn to movement direction",
     .label = "Поворачивать туловище за камерой",
     .tooltip = "От третьего лица персонаж будет поворачивать туловище за камерой."},
    {.id = "view over shoulder",
     .label = "Обзор от третьего лица за плечом",
     .tooltip = "Если включено, камера от третьего лица будет позиционироваться за плечом персонажа."},
    {.id = "caust enabled",
     .label = "Отображать магическое свечение предметов",
     .tooltip = "Если включено, пластиковое магическое свечение будет отображено на предметах."},
    {.id = "hit fader",
     .label = "Включить визуализацию урона",
     .tooltip = "Включает красную обводку вокруг экрана, когда игрок получает урон."},
    {.id = "head bobbing", .label = "Включить покачивание головой"},
    {.id = "disable new music",
     .label = "Отключить новую музыку",
     .tooltip = "Отключает новую музыку, добавленую MR и TR, если применимо."},
    {.id = "smooth movement", .label = "Плавные движения"},

    // "Графика" / "Основные"
    {.id = "viewing distance", .label = "Дистанция прорисовки"},
    {.id = "distant terrain",
     .label = "(При настройке выше 7168 автоматически включается удалённый ландшафт.)"},
    {.id = "antialiasing", .label = "Сглаживание:", .items = AA_ITEMS},
    {.id = "radial fog", .label = "Радиальный туман", .tooltip = RADIAL_FOG_TIP},

    // "Графика" / "Тени"
    {.id = "enable shadows",
     .label = "Включить тени",
     .tooltip = "Не рекомендуется для игры. Cильно снижает производительность при любых настройках."},
    {.id = "shadows warning", .label = "Тени сильно снижают производительность! Выбирайте настройки с умом."},
    {.id = "maximum shadow map distance", .label = "Максимальная дистанция теней"},
    {.id = "actor shadows", .label = "Тени NPC"},
    {.id = "player shadows", .label = "Тени игрока"},
    {.id = "enable indoor shadows", .label = "Тени в помещениях"},
    {.id = "object shadows", .label = "Тени объектов"},
    {.id = "terrain shadows", .label = "Тени ландшафта"},
    {.id = "allow shadow map overlap",
     .label = "Чёткие тени",
     .tooltip = "Делает тени более чёткими, убирает лесенки. Влияет на производительность."},
    {.id = "shadow map resolution", .label = "Размер карты теней:"},

    // "Графика" / "Вода"
    {.id = "shader", .label = "Включить шейдер воды"},
    {.id = "refraction", .label = "Включить преломления"},
    {.id = "rtt size", .label = "Качество отражений воды:", .items = RTT_ITEMS},
    {.id = "reflection detail", .label = "Вода отображает:", .items = REFLECTION_DETAIL},
    {.id = "refraction scale", .label = "Размер карты отражений:"},

    // "Графика" / "Свет"
    {.id = "force per pixel lighting", .label = "Попиксельное освещение"},
    {.id = settings::FALLBACK_LIGHT_MULTIPLIER,
     .label = "Множитель размера источников света:",
     .tooltip = "Увеличивает размер источника света, визуально делая его ярче.",
     .items = LIGHT_ITEMS},

    // "Производительность"
    {.id = "small feature culling pixel size",
     .label = "Размер обрезки пикселей:",
     .tooltip = PIXEL_SIZE_TIP},
    {.id = "pixel size warning", .label = "Высокие значения обрезки (выше 11) ухудшают картинку."},
    {.id = "object paging min size",
     .label = "Минимальный размер объекта на экране:",
     .tooltip = OBJECT_SIZE_TIP},
    {.id = "preload enabled",
     .label = "Отключить предзагрузку",
     .tooltip = "Этот параметр рекомендовано отключать, если игра вылетает из-за нехватки памяти."},
    {.id = "async num threads", .label = "Кол-во потоков обработки физики:", .tooltip = THREADS_TIP},
    {.id = settings::FALLBACK_SNOWFLAKES,
     .label = "Количество снежинок на экране:",
     .tooltip = SNOWFLAKES_TIP},
    {.id = "performance notice", .label = PERFORMANCE_NOTICE},
    {.id = "recommended", .label = "Установить рекомендованные"},
});

// The words of an unknown id. It has static storage, so row_text can return a reference to it as
// it does for a real entry, and every field is empty.
constexpr RowText NO_TEXT{};

} // namespace

// Ids are compared exactly, byte for byte, through the projection on RowText::id. Each call is a
// linear scan of the table.
const RowText& row_text(const settings::Row& row) {
    // An id the table lacks gives NO_TEXT, not a failure: the page then draws an empty label and
    // no tooltip.
    auto it = std::ranges::find(TEXTS, row.id, &RowText::id);
    return it == TEXTS.end() ? NO_TEXT : *it;
}

// The span views the static constexpr table, so it stays valid for the program's whole run.
std::span<const RowText> row_texts() {
    return TEXTS;
}

// The label must match exactly, with no trimming or case folding. For a duplicated label, the
// first entry in table order wins.
const settings::Row* find_row_by_label(std::string_view label) {
    auto text = std::ranges::find(TEXTS, label, &RowText::label);
    // An unknown label gives nullptr before the catalogue is read at all.
    if (text == TEXTS.end()) return nullptr;
    // The label gave an id. That id is now searched for among the catalogue's rows, because a
    // RowText holds only words and not the row itself.
    const auto rows = settings::catalogue();
    auto it = std::ranges::find(rows, text->id, &settings::Row::id);
    // nullptr is also returned when the table names an id that the catalogue does not contain.
    return it == rows.end() ? nullptr : &*it;
}

} // namespace velmora::flows

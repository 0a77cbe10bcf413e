/*
 * Checks the message shown when the launcher cannot start: a fixed Russian opening, the reason for
 * each cause, a full stop, a blank line, then the log path exactly as given.
 */
#include "gui_backend/fatal_error.hpp"

#include <gtest/gtest.h>

using velmora::gui_backend::fatal_error_text;
using velmora::gui_backend::FatalCause;

namespace {

TEST(FatalError, ThePlayerIsToldTheCauseInRussianAndWhereTheLogIs) {
    const char* log = "C:\\Games\\Velmora\\launcher.log";
    const std::pair<FatalCause, const char*> cases[] = {
        {FatalCause::NoOpenGl21, "видеодрайвер не поддерживает OpenGL 2.1 (обновите драйвер видеокарты)"},
        {FatalCause::Window, "не удалось создать окно"},
        {FatalCause::GraphicsDriver, "ошибка графического драйвера"},
    };
    for (const auto& [cause, reason] : cases)
        EXPECT_EQ(fatal_error_text(cause, log),
                  std::string("Не удалось запустить лаунчер: ") + reason +
                      ".\n\nПодробности в журнале: C:\\Games\\Velmora\\launcher.log");
}

} // namespace

# The include check refuses a module a folder may not use and names where, and lets the rest pass.
# Run by CTest: cmake -DSOURCE=<checkout> -DWORK=<scratch folder> -P this file.
set(root "${WORK}/src")
file(REMOVE_RECURSE "${WORK}")
file(WRITE "${root}/gui/page.cpp" [=[
#include "gui/page.hpp"
#include <string>
  #  include "install/updater.hpp"
#include "embedded/velmora_icon_png.hpp" // generated, not a module
const char* s = "a;b[c]\\"; // list characters must not shift the line numbers
#include "widgets/button.hpp"
#include "network/http.hpp"
]=])
file(WRITE "${root}/gui/mods/list.hpp" "#pragma once\n#include \"utils/text.hpp\"\n")

function(check name allowed expect_ok)
    execute_process(COMMAND ${CMAKE_COMMAND} -DMODULE=gui -DALLOWED=${allowed}
                            -DMODULES=utils,platform,network,install,widgets,gui -DSOURCE_ROOT=${root}
                            -P ${SOURCE}/cmake/CheckModuleIncludes.cmake
                    RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(expect_ok AND NOT rc EQUAL 0)
        message(FATAL_ERROR "${name}: allowed includes were refused:\n${err}")
    elseif(NOT expect_ok AND rc EQUAL 0)
        message(FATAL_ERROR "${name}: a forbidden include passed")
    endif()
    set(err "${err}" PARENT_SCOPE)
endfunction()

check(allowed "utils,widgets,network,install" TRUE)
check(forbidden "utils,widgets" FALSE)
foreach(expected IN ITEMS "Module gui may use only: utils, widgets"
                          "gui/page.cpp:3: includes \"install/updater.hpp\" of module install"
                          "gui/page.cpp:7: includes \"network/http.hpp\" of module network")
    string(FIND "${err}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "The refusal does not say \"${expected}\":\n${err}")
    endif()
endforeach()
string(FIND "${err}" "embedded" at)
if(NOT at EQUAL -1)
    message(FATAL_ERROR "A generated header was taken for a module:\n${err}")
endif()
check(nested "widgets,network,install" FALSE)
string(FIND "${err}" "gui/mods/list.hpp:2: includes \"utils/text.hpp\" of module utils" at)
if(at EQUAL -1)
    message(FATAL_ERROR "A file in a sub-folder escaped the check:\n${err}")
endif()
file(REMOVE_RECURSE "${WORK}")

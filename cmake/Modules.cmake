# One static library per folder of src/ (velmora_<module>), each listing the modules it may use.
# Before a module compiles, cmake/CheckModuleIncludes.cmake reads its files' `#include "<module>/..."`
# lines and fails the build on a module outside that list, naming file, line and the allowed list.

set(VELMORA_MODULES utils platform appcore settings network tes3mp install flows gui_backend widgets gui main)
string(REPLACE ";" "," _velmora_modules_csv "${VELMORA_MODULES}")

# velmora_module_check(<module> <target> <allowed...>): the include check as a dependency of <target>.
function(velmora_module_check name target)
    set(allowed ${ARGN})
    string(REPLACE ";" "," allowed_csv "${allowed}")
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp
         ${PROJECT_SOURCE_DIR}/src/${name}/*.hpp)
    set(stamp ${PROJECT_BINARY_DIR}/module-checks/${name}.stamp)
    add_custom_command(
        OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DMODULE=${name} "-DALLOWED=${allowed_csv}" "-DMODULES=${_velmora_modules_csv}"
                -DSOURCE_ROOT=${PROJECT_SOURCE_DIR}/src -DSTAMP=${stamp}
                -P ${PROJECT_SOURCE_DIR}/cmake/CheckModuleIncludes.cmake
        DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/CheckModuleIncludes.cmake ${PROJECT_SOURCE_DIR}/cmake/Modules.cmake
        COMMENT "Checking the includes of module ${name}"
        VERBATIM)
    add_custom_target(velmora_${name}_includes ALL DEPENDS ${stamp})
    add_dependencies(${target} velmora_${name}_includes)
endfunction()

# velmora_module(<module> [USES <module>...] [TEMPORARY_USES <module>...] [LIBS <library>...]
#                [EXCLUDE <regex>])
# Builds src/<module>/ into velmora_<module> and links the used modules that exist in this build.
# A folder without files gives no target (a module may arrive later: the glob picks it up then).
# Platform files follow the system: *_windows.cpp on Windows, *_posix.cpp elsewhere.
function(velmora_module name)
    cmake_parse_arguments(M "" "EXCLUDE" "USES;TEMPORARY_USES;LIBS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
    if(WIN32)
        list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
    else()
        list(FILTER sources EXCLUDE REGEX "_windows\\.cpp$")
    endif()
    if(M_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${M_EXCLUDE}")
    endif()
    set(target velmora_${name})
    if(sources)
        add_library(${target} STATIC ${sources})
        set(scope PUBLIC)
    else()
        # Headers alone still form a module: an interface library whose check runs in every build.
        file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.hpp)
        if(NOT headers)
            return()
        endif()
        add_library(${target} INTERFACE)
        set(scope INTERFACE)
    endif()
    target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    foreach(used IN LISTS M_USES M_TEMPORARY_USES)
        if(NOT used IN_LIST VELMORA_MODULES)
            message(FATAL_ERROR "velmora_module(${name}): ${used} is not a module")
        endif()
        if(TARGET velmora_${used})
            target_link_libraries(${target} ${scope} velmora_${used})
        endif()
    endforeach()
    target_link_libraries(${target} ${scope} ${M_LIBS})
    velmora_module_check(${name} ${target} ${M_USES} ${M_TEMPORARY_USES})
endfunction()

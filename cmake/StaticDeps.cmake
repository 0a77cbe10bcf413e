# velmora_static_dep(<target> LIBS <archives or system libraries...> [INCLUDES dirs] [DEFINES defs])
# One imported target over static archives that a build script made in VELMORA_DEPS_PREFIX (set by
# the including file, with VELMORA_DEPS_SCRIPT naming the script that makes them). Names of the form
# lib*.a are archives of the prefix; anything else is passed to the linker as it is.
function(velmora_static_dep name)
    cmake_parse_arguments(D "" "" "LIBS;INCLUDES;DEFINES" ${ARGN})
    set(libs)
    foreach(l IN LISTS D_LIBS)
        if(l MATCHES "^lib.*\\.a$")
            if(NOT EXISTS ${VELMORA_DEPS_PREFIX}/lib/${l})
                message(FATAL_ERROR "${VELMORA_DEPS_PREFIX}/lib/${l} is missing: run ${VELMORA_DEPS_SCRIPT}")
            endif()
            list(APPEND libs ${VELMORA_DEPS_PREFIX}/lib/${l})
        else()
            list(APPEND libs ${l})
        endif()
    endforeach()
    add_library(${name} INTERFACE IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES
        INTERFACE_LINK_LIBRARIES "${libs}"
        INTERFACE_INCLUDE_DIRECTORIES "${VELMORA_DEPS_PREFIX}/include;${D_INCLUDES}"
        INTERFACE_COMPILE_DEFINITIONS "${D_DEFINES}")
endfunction()

# Fails when a module's file includes a module it may not use.
#   cmake -DMODULE=<name> -DALLOWED=<a,b,...> -DMODULES=<all,module,names> -DSOURCE_ROOT=<src>
#         [-DSTAMP=<file written on success>] -P CheckModuleIncludes.cmake
# Only includes written as "<module>/..." count: generated headers and libraries are not modules.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" allowed "${ALLOWED}")
string(REPLACE "," ";" modules "${MODULES}")
list(APPEND allowed ${MODULE})

file(GLOB_RECURSE files LIST_DIRECTORIES false "${SOURCE_ROOT}/${MODULE}/*.cpp" "${SOURCE_ROOT}/${MODULE}/*.hpp"
     "${SOURCE_ROOT}/${MODULE}/*.h" "${SOURCE_ROOT}/${MODULE}/*.inl")
list(SORT files)
set(problems "")
foreach(file IN LISTS files)
    # One list element per line: the characters a CMake list treats specially are blanked first.
    file(READ "${file}" content)
    string(REGEX REPLACE "[][;\\]" "_" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/([^\"]*)\"")
            set(used "${CMAKE_MATCH_1}")
            set(header "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
            if(used IN_LIST modules AND NOT used IN_LIST allowed)
                file(RELATIVE_PATH shown "${SOURCE_ROOT}/.." "${file}")
                string(APPEND problems "  ${shown}:${number}: includes \"${header}\" of module ${used}\n")
            endif()
        endif()
    endforeach()
endforeach()

if(problems)
    list(REMOVE_ITEM allowed ${MODULE})
    list(JOIN allowed ", " shown_allowed)
    if(shown_allowed STREQUAL "")
        set(shown_allowed "(no other module)")
    endif()
    message(FATAL_ERROR "Module ${MODULE} may use only: ${shown_allowed}\n${problems}"
                        "Move the code to a layer that may use it, or change the module's list (velmora_module in "
                        "CMakeLists.txt) if the layering itself changes.")
endif()
if(STAMP)
    file(TOUCH "${STAMP}")
endif()

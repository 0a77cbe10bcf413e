# Unity builds (-DCMAKE_UNITY_BUILD=ON) compile a target's sources a batch at a time, one
# translation unit per batch: the headers every file includes are parsed once a batch instead of
# once a file. The builds that run mostly cold use them: the sanitizer and fuzzing presets, the
# Windows and Linux executables, and the default preset as scripts/test configures it. An
# edit-and-compile loop configures the default preset with it off, so that an edit recompiles one
# file, not a batch.
#
# A file whose file-local names (in an anonymous namespace) repeat those of another file of its
# target is compiled on its own instead.
if(NOT CMAKE_UNITY_BUILD)
    return()
endif()

set(_velmora_own_unit
    src/gui_backend/fatal_error.cpp
    src/gui/mods/network.cpp)
list(TRANSFORM _velmora_own_unit PREPEND ${PROJECT_SOURCE_DIR}/)
set_source_files_properties(${_velmora_own_unit} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

if(TARGET velmora-gui-tests)
    set_source_files_properties(${PROJECT_SOURCE_DIR}/tests/gui/settings_page_test.cpp
        DIRECTORY ${PROJECT_SOURCE_DIR}/tests PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endif()

# Each benchmark registers itself under one fixed name, and each end-to-end scenario file keeps
# its own window coordinates: they are separate files by design.
foreach(_target velmora-bench velmora-e2e-tests velmora-wine-tests velmora-bare-tests)
    if(TARGET ${_target})
        set_target_properties(${_target} PROPERTIES UNITY_BUILD OFF)
    endif()
endforeach()

# End-to-end tests: the real velmora-launcher under Xvfb with the devserver on loopback, stand-ins
# for wine and xdg-open on PATH, xdotool for clicks and a screenshot per scenario.
if(TARGET velmora-launcher AND TARGET velmora-devserver)
    add_executable(velmora-e2e-marker ${CMAKE_CURRENT_LIST_DIR}/marker.cpp)
    file(GLOB E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
    add_executable(velmora-e2e-tests ${E2E_TESTS} ${CMAKE_CURRENT_LIST_DIR}/e2e_support.cpp
                   support/test_support.cpp support/devserver.cpp)
    target_include_directories(velmora-e2e-tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(velmora-e2e-tests PRIVATE velmora_core GTest::gtest GTest::gtest_main)
    target_compile_definitions(velmora-e2e-tests PRIVATE
        VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VELMORA_ARTIFACT_DIR="${PROJECT_BINARY_DIR}/e2e-artifacts"
        VELMORA_LAUNCHER="$<TARGET_FILE:velmora-launcher>"
        VELMORA_MARKER="$<TARGET_FILE:velmora-e2e-marker>"
        VELMORA_DEVSERVER="$<TARGET_FILE:velmora-devserver>")
    add_dependencies(velmora-e2e-tests velmora-launcher velmora-devserver velmora-e2e-marker)
    # One display for the whole binary: the scenarios run one after another.
    add_test(NAME e2e COMMAND xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp"
             $<TARGET_FILE:velmora-e2e-tests>)
    set_tests_properties(e2e PROPERTIES LABELS e2e TIMEOUT 600 RUN_SERIAL TRUE)
endif()

# End-to-end tests: the real velmora-launcher under Xvfb with the devserver on loopback, stand-ins
# for wine and xdg-open on PATH, xdotool for clicks and a screenshot per scenario.
if(TARGET velmora-launcher AND TARGET velmora-devserver)
    add_executable(velmora-e2e-marker ${CMAKE_CURRENT_LIST_DIR}/marker.cpp)
    add_library(velmora-e2e-support STATIC ${CMAKE_CURRENT_LIST_DIR}/e2e_support.cpp
                support/test_support.cpp support/devserver.cpp)
    target_include_directories(velmora-e2e-support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(velmora-e2e-support PUBLIC velmora_network GTest::gtest)
    target_compile_definitions(velmora-e2e-support PUBLIC
        VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VELMORA_ARTIFACT_DIR="${PROJECT_BINARY_DIR}/e2e-artifacts"
        VELMORA_LAUNCHER="$<TARGET_FILE:velmora-launcher>"
        VELMORA_MARKER="$<TARGET_FILE:velmora-e2e-marker>"
        VELMORA_DEVSERVER="$<TARGET_FILE:velmora-devserver>")
    add_dependencies(velmora-e2e-support velmora-launcher velmora-devserver velmora-e2e-marker)

    file(GLOB E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
    add_executable(velmora-e2e-tests ${E2E_TESTS})
    target_link_libraries(velmora-e2e-tests PRIVATE velmora-e2e-support GTest::gtest_main)
    # Two halves with a display and servers of their own, run side by side: a scenario mostly waits
    # on the launcher, so the halves share the cores well (both passed side by side at a load of 12
    # on two cores). They start first, so the unit and GUI tests fill the cores behind them.
    foreach(shard 0 1)
        add_test(NAME e2e.${shard} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-xvfb
                 $<TARGET_FILE:velmora-e2e-tests>)
        set_tests_properties(e2e.${shard} PROPERTIES LABELS e2e TIMEOUT 600 COST 10000
                             ENVIRONMENT "GTEST_TOTAL_SHARDS=2;GTEST_SHARD_INDEX=${shard}")
    endforeach()

    # The Windows build under wine64 (scripts/test-wine runs it; it needs scripts/build-windows).
    add_executable(velmora-wine-tests ${PROJECT_SOURCE_DIR}/tests/wine/wine_e2e_test.cpp
                                      ${PROJECT_SOURCE_DIR}/tests/wine/wine_screens_test.cpp
                                      ${PROJECT_SOURCE_DIR}/tests/wine/wine_manifest_test.cpp
                                      ${PROJECT_SOURCE_DIR}/tests/wine/wine_startup_test.cpp)
    target_link_libraries(velmora-wine-tests PRIVATE velmora-e2e-support GTest::gtest_main)
endif()

# The self-contained Linux executable inside a bare Debian root (scripts/test-linux-bare runs it).
if(TARGET velmora-e2e-support)
    add_executable(velmora-bare-tests ${PROJECT_SOURCE_DIR}/tests/linux/bare_desktop_test.cpp)
    target_link_libraries(velmora-bare-tests PRIVATE velmora-e2e-support GTest::gtest_main)
endif()

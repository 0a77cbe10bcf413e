# Windows programs the Wine scenario needs: a stand-in game client that records its command line,
# a stand-in new launcher for the self-update (the same marker the Linux scenario uses), and a
# program that holds a file without sharing it, as an antivirus or the running game does.
add_executable(velmora-standin-client ${CMAKE_CURRENT_LIST_DIR}/standin_client.cpp)
set_target_properties(velmora-standin-client PROPERTIES OUTPUT_NAME tes3mp)
add_executable(velmora-standin-launcher ${PROJECT_SOURCE_DIR}/tests/e2e/marker.cpp)
add_executable(velmora-file-holder ${CMAKE_CURRENT_LIST_DIR}/file_holder.cpp)
target_link_options(velmora-file-holder PRIVATE -municode)
# A program that crashes once its log is open, for the crash report's test.
add_executable(velmora-crash-helper ${CMAKE_CURRENT_LIST_DIR}/crash_helper.cpp)
target_link_libraries(velmora-crash-helper PRIVATE velmora_appcore)
foreach(t IN ITEMS velmora-standin-client velmora-standin-launcher velmora-file-holder velmora-crash-helper)
    target_link_options(${t} PRIVATE -static)
endforeach()

# The platform layer's Windows side against the real Win32 API, run under wine64.
find_package(GTest REQUIRED)
add_executable(velmora-platform-tests ${CMAKE_CURRENT_LIST_DIR}/platform_windows_test.cpp)
target_link_libraries(velmora-platform-tests PRIVATE velmora_install GTest::gtest GTest::gtest_main)
target_link_options(velmora-platform-tests PRIVATE -static)
add_dependencies(velmora-platform-tests velmora-crash-helper)
# The launcher's manifest, so the tests run as the launcher does and show that Windows reads it.
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/platform-tests.rc
     CONTENT "1 24 \"${PROJECT_SOURCE_DIR}/packaging/windows/launcher.manifest\"\n")
enable_language(RC)
target_sources(velmora-platform-tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated/platform-tests.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/generated/platform-tests.rc PROPERTIES
    OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/windows/launcher.manifest)

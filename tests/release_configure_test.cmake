# A release build cannot be configured without the deployment's update key and download hosts, and
# configures with them. Run by CTest: cmake -DSOURCE=<checkout> -DWORK=<scratch folder> -P this file.
set(KEY "RWQI8rROQ1JemHZgFwgSsq7PJ+uWTh2Nkm34tkoLRU2g52o7aOg1xDYS")
set(LEAN -G Ninja -DVELMORA_BUILD_GUI=OFF -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_TOOLS=OFF)

function(configure name expect_ok)
    file(REMOVE_RECURSE "${WORK}/${name}")
    execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${WORK}/${name}" ${LEAN} ${ARGN}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(expect_ok AND NOT rc EQUAL 0)
        message(FATAL_ERROR "${name}: a release build with key and hosts did not configure:\n${err}")
    elseif(NOT expect_ok AND rc EQUAL 0)
        message(FATAL_ERROR "${name}: a release build configured without the deployment's settings")
    elseif(NOT expect_ok AND NOT err MATCHES "UPDATE_PUBLIC_KEY")
        message(FATAL_ERROR "${name}: the error does not say what is missing:\n${err}")
    endif()
    file(REMOVE_RECURSE "${WORK}/${name}")
endfunction()

configure(nothing FALSE)
configure(key-only FALSE "-DUPDATE_PUBLIC_KEY=${KEY}")
configure(blank-hosts FALSE "-DUPDATE_PUBLIC_KEY=${KEY}" "-DTRUSTED_DOWNLOAD_HOSTS= ")
configure(hosts-only FALSE "-DTRUSTED_DOWNLOAD_HOSTS=updates.example.org")
configure(not-a-key FALSE "-DUPDATE_PUBLIC_KEY=not a key" "-DTRUSTED_DOWNLOAD_HOSTS=updates.example.org")
configure(release TRUE "-DUPDATE_PUBLIC_KEY=${KEY}" "-DTRUSTED_DOWNLOAD_HOSTS=updates.example.org")
configure(two-keys TRUE "-DUPDATE_PUBLIC_KEY=${KEY},${KEY}" "-DTRUSTED_DOWNLOAD_HOSTS=updates.example.org")

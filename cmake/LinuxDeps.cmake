# Libraries of the self-contained Linux executable: static archives that scripts/build-linux builds
# from Debian's source packages into VELMORA_LINUX_PREFIX, and Debian's static OpenSSL. The targets
# carry the names the pkg-config lookups give otherwise, so the rest of the build is the same.
# What stays dynamic is the desktop's own: glibc, libGL, libX11 and what GLFW and SDL load at run
# time.
set(LP ${VELMORA_LINUX_PREFIX})
if(NOT EXISTS "${LP}/include")
    message(FATAL_ERROR "No static libraries in '${LP}': run scripts/build-linux")
endif()

# Debian's libssl-dev ships the static archives beside the shared ones.
find_library(VELMORA_LIBSSL_A libssl.a REQUIRED)
find_library(VELMORA_LIBCRYPTO_A libcrypto.a REQUIRED)

# velmora_linux_static_dep(<target> LIBS <archives of the prefix or other libraries...> [INCLUDES dirs])
function(velmora_linux_static_dep name)
    cmake_parse_arguments(D "" "" "LIBS;INCLUDES" ${ARGN})
    set(libs)
    foreach(l IN LISTS D_LIBS)
        if(l MATCHES "^lib.*\\.a$")
            if(NOT EXISTS ${LP}/lib/${l})
                message(FATAL_ERROR "${LP}/lib/${l} is missing: run scripts/build-linux")
            endif()
            list(APPEND libs ${LP}/lib/${l})
        else()
            list(APPEND libs ${l})
        endif()
    endforeach()
    add_library(${name} INTERFACE IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES
        INTERFACE_LINK_LIBRARIES "${libs}"
        INTERFACE_INCLUDE_DIRECTORIES "${LP}/include;${D_INCLUDES}")
endfunction()

velmora_linux_static_dep(velmora::openssl LIBS ${VELMORA_LIBSSL_A} ${VELMORA_LIBCRYPTO_A} Threads::Threads ${CMAKE_DL_LIBS})
velmora_linux_static_dep(PkgConfig::CURL LIBS libcurl.a velmora::openssl)
velmora_linux_static_dep(PkgConfig::LIBZIP LIBS libzip.a libbz2.a libz.a)
velmora_linux_static_dep(PkgConfig::PNG LIBS libpng16.a libz.a m)
velmora_linux_static_dep(PkgConfig::TURBOJPEG LIBS libturbojpeg.a)
velmora_linux_static_dep(PkgConfig::SDL2 LIBS libSDL2.a Threads::Threads ${CMAKE_DL_LIBS} m
    INCLUDES ${LP}/include/SDL2)
velmora_linux_static_dep(PkgConfig::MPG123 LIBS libmpg123.a m)
velmora_linux_static_dep(ZLIB::ZLIB LIBS libz.a)
velmora_linux_static_dep(PkgConfig::GLFW LIBS libglfw3.a X11 Threads::Threads ${CMAKE_DL_LIBS} m)
velmora_linux_static_dep(PkgConfig::IMGUI LIBS libimgui.a libstb.a INCLUDES ${LP}/include/imgui ${LP}/include/stb)
velmora_linux_static_dep(PkgConfig::SODIUM LIBS libsodium.a)
velmora_linux_static_dep(OpenSSL::Crypto LIBS ${VELMORA_LIBCRYPTO_A} Threads::Threads ${CMAKE_DL_LIBS})
set(VELMORA_TLS_LIBS velmora::openssl)

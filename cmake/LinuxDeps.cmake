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

set(VELMORA_DEPS_PREFIX ${LP})
set(VELMORA_DEPS_SCRIPT scripts/build-linux)
include(${CMAKE_CURRENT_LIST_DIR}/StaticDeps.cmake)

velmora_static_dep(velmora::openssl LIBS ${VELMORA_LIBSSL_A} ${VELMORA_LIBCRYPTO_A} Threads::Threads ${CMAKE_DL_LIBS})
velmora_static_dep(PkgConfig::CURL LIBS libcurl.a velmora::openssl)
velmora_static_dep(PkgConfig::LIBZIP LIBS libzip.a libbz2.a libz.a)
velmora_static_dep(PkgConfig::PNG LIBS libpng16.a libz.a m)
velmora_static_dep(PkgConfig::TURBOJPEG LIBS libturbojpeg.a)
velmora_static_dep(PkgConfig::SDL2 LIBS libSDL2.a Threads::Threads ${CMAKE_DL_LIBS} m
    INCLUDES ${LP}/include/SDL2)
velmora_static_dep(PkgConfig::MPG123 LIBS libmpg123.a m)
velmora_static_dep(ZLIB::ZLIB LIBS libz.a)
velmora_static_dep(PkgConfig::GLFW LIBS libglfw3.a X11 Threads::Threads ${CMAKE_DL_LIBS} m)
velmora_static_dep(PkgConfig::IMGUI LIBS libimgui.a libstb.a INCLUDES ${LP}/include/imgui ${LP}/include/stb)
velmora_static_dep(PkgConfig::SODIUM LIBS libsodium.a)
velmora_static_dep(OpenSSL::Crypto LIBS ${VELMORA_LIBCRYPTO_A} Threads::Threads ${CMAKE_DL_LIBS})
set(VELMORA_TLS_LIBS velmora::openssl)

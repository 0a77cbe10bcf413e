# Libraries of the Windows build: static archives that scripts/build-windows builds from Debian's
# source packages into VELMORA_WINDOWS_PREFIX. The targets carry the names the pkg-config lookups
# give on Linux, so the rest of the build is the same on both.
set(VELMORA_WINDOWS_PREFIX "$ENV{VELMORA_WINDOWS_PREFIX}" CACHE PATH "Prefix of the cross-built libraries")
if(NOT EXISTS "${VELMORA_WINDOWS_PREFIX}/include")
    message(FATAL_ERROR "No cross-built libraries in '${VELMORA_WINDOWS_PREFIX}': run scripts/build-windows")
endif()
set(WP ${VELMORA_WINDOWS_PREFIX})

set(VELMORA_DEPS_PREFIX ${WP})
set(VELMORA_DEPS_SCRIPT scripts/build-windows)
include(${CMAKE_CURRENT_LIST_DIR}/StaticDeps.cmake)

velmora_static_dep(PkgConfig::CURL LIBS libcurl.a ws2_32 crypt32 secur32 bcrypt advapi32 iphlpapi
    DEFINES CURL_STATICLIB)
velmora_static_dep(PkgConfig::LIBZIP LIBS libzip.a libbz2.a libz.a advapi32 bcrypt DEFINES ZIP_STATIC)
velmora_static_dep(PkgConfig::PNG LIBS libpng16.a libz.a)
velmora_static_dep(PkgConfig::TURBOJPEG LIBS libturbojpeg.a)
velmora_static_dep(PkgConfig::SDL2 LIBS libSDL2.a user32 gdi32 winmm imm32 ole32
    oleaut32 version uuid advapi32 setupapi shell32 INCLUDES ${WP}/include/SDL2 DEFINES SDL_MAIN_HANDLED)
velmora_static_dep(PkgConfig::MPG123 LIBS libmpg123.a shlwapi)
velmora_static_dep(PkgConfig::GLFW LIBS libglfw3.a gdi32 user32 shell32 opengl32)
velmora_static_dep(PkgConfig::IMGUI LIBS libimgui.a libstb.a imm32 INCLUDES ${WP}/include/imgui ${WP}/include/stb)
velmora_static_dep(ZLIB::ZLIB LIBS libz.a)
velmora_static_dep(PkgConfig::SODIUM LIBS libsodium.a advapi32 DEFINES SODIUM_STATIC)

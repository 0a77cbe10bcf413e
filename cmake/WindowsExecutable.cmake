# The Windows executable: "Velmora Launcher.exe", a GUI-subsystem program linked statically (the C++
# runtime and winpthread included), so the zip needs nothing beside it. The icon is the 32x32
# artwork the window uses, converted to .ico at build time; the manifest (packaging/windows) asks for
# the player's own rights, per-monitor DPI awareness, long paths and the current common controls.
set_target_properties(velmora-launcher PROPERTIES OUTPUT_NAME "Velmora Launcher" WIN32_EXECUTABLE TRUE)
target_link_options(velmora-launcher PRIVATE -static -static-libgcc -static-libstdc++)

find_program(MAGICK_CONVERT convert REQUIRED)
set(ico ${CMAKE_CURRENT_BINARY_DIR}/generated/velmora.ico)
add_custom_command(OUTPUT ${ico}
    COMMAND ${MAGICK_CONVERT} ${PROJECT_SOURCE_DIR}/assets/icon.png ${ico}
    DEPENDS ${PROJECT_SOURCE_DIR}/assets/icon.png
    COMMENT "Converting the icon for the Windows executable")
set(VELMORA_ICO ${ico})
set(VELMORA_MANIFEST ${PROJECT_SOURCE_DIR}/packaging/windows/launcher.manifest)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/launcher.rc.in
    ${CMAKE_CURRENT_BINARY_DIR}/generated/launcher.rc @ONLY)
enable_language(RC)
target_sources(velmora-launcher PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated/launcher.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/generated/launcher.rc PROPERTIES OBJECT_DEPENDS "${ico};${VELMORA_MANIFEST}")

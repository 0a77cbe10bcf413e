# The fonts at one pixel per point, rasterised at build time by a program of this build and
# embedded into the composition root (velmora_baked_fonts): start-up takes the atlas as it is
# instead of rasterising it. A cross build cannot run the program and rasterises at start-up.
if(TARGET velmora_main AND NOT CMAKE_CROSSCOMPILING)
    add_executable(velmora-bake-fonts ${PROJECT_SOURCE_DIR}/tools/bake-fonts/bake_fonts.cpp)
    target_link_libraries(velmora-bake-fonts PRIVATE velmora_gui_backend)
    set(baked_fonts ${CMAKE_CURRENT_BINARY_DIR}/generated/velmora_baked_fonts.bin)
    add_custom_command(
        OUTPUT ${baked_fonts}
        COMMAND velmora-bake-fonts ${baked_fonts}
        DEPENDS velmora-bake-fonts
        COMMENT "Rasterising the fonts at one pixel per point")
    embed_file(TARGET velmora_main FILE ${baked_fonts} SYMBOL velmora_baked_fonts)
    target_compile_definitions(velmora_main PRIVATE VELMORA_HAS_BAKED_FONTS)
endif()

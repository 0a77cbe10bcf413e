# Assets built into the window layer and the widgets (included after their targets exist).
embed_file(TARGET velmora_gui_backend FILE ${PROJECT_SOURCE_DIR}/assets/icon.png SYMBOL velmora_icon_png)

# The symbols the pages draw ("❌" "⏶" "⏷") come from Symbola. Only its two symbol blocks are
# embedded (the whole face is 3 MB): the launcher reads no font file of the machine it runs on.
set(VELMORA_SYMBOLA_FONT /usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf
    CACHE FILEPATH "Symbola font the symbol subset is cut from")
find_program(PYFTSUBSET pyftsubset)
if(NOT PYFTSUBSET OR NOT EXISTS ${VELMORA_SYMBOLA_FONT})
    message(FATAL_ERROR "pyftsubset or ${VELMORA_SYMBOLA_FONT} is missing: run scripts/setup (fonttools, fonts-symbola)")
endif()
set(symbols_ttf ${CMAKE_CURRENT_BINARY_DIR}/generated/velmora_symbols.ttf)
add_custom_command(
    OUTPUT ${symbols_ttf}
    COMMAND ${PYFTSUBSET} ${VELMORA_SYMBOLA_FONT} --unicodes=U+2300-23FF,U+2700-27BF
            --no-hinting --layout-features= --output-file=${symbols_ttf}
    DEPENDS ${VELMORA_SYMBOLA_FONT}
    COMMENT "Cutting the symbol subset of Symbola")
embed_file(TARGET velmora_gui_backend FILE ${symbols_ttf} SYMBOL velmora_symbols_ttf)

# The main page's artwork, one symbol per picture (velmora_art_<name>_png); widgets/artwork.cpp
# maps texture names to them.
foreach(art IN ITEMS background progress load_back play close settings faq changelog discord telegram
                     sound_button)
    embed_file(TARGET velmora_widgets FILE ${PROJECT_SOURCE_DIR}/assets/${art}.png SYMBOL velmora_art_${art}_png)
endforeach()

# Assets built into velmora_appcore. The two fonts the resource copy receives come from Debian font
# packages installed by scripts/setup; assets/README.md records their origin and licence.
set(VELMORA_PELAGIAD_FONT /usr/share/fonts/truetype/ebgaramond/EBGaramond12-Regular.ttf
    CACHE FILEPATH "TrueType font written as pelagiad.ttf (book serif with Latin and Cyrillic)")
set(VELMORA_DAEDRIC_FONT /usr/share/fonts/truetype/isabella/Isabella.ttf
    CACHE FILEPATH "TrueType font written as ayembedt.ttf (decorative face covering ASCII 32-126)")

foreach(font IN ITEMS ${VELMORA_PELAGIAD_FONT} ${VELMORA_DAEDRIC_FONT})
    if(NOT EXISTS ${font})
        message(FATAL_ERROR "Font ${font} is missing: run scripts/setup (fonts-ebgaramond-extra, fonts-isabella)")
    endif()
endforeach()

embed_file(TARGET velmora_appcore FILE ${VELMORA_PELAGIAD_FONT} SYMBOL velmora_font_pelagiad)
embed_file(TARGET velmora_appcore FILE ${VELMORA_DAEDRIC_FONT} SYMBOL velmora_font_daedric)

# embed_file(TARGET <target> FILE <path> SYMBOL <name>)
# Turns a file into a C++ source holding `const unsigned char <name>[]` and `<name>_size`, declared
# in the generated header embedded/<name>.hpp, and adds it to the target. One function for every
# embedded asset, so fonts and artwork are built in the same way.
function(embed_file)
    cmake_parse_arguments(E "" "TARGET;FILE;SYMBOL" "" ${ARGN})
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded)
    set(src ${out_dir}/${E_SYMBOL}.cpp)
    set(hdr ${out_dir}/${E_SYMBOL}.hpp)
    add_custom_command(
        OUTPUT ${src} ${hdr}
        COMMAND ${CMAKE_COMMAND} -DIN=${E_FILE} -DSRC=${src} -DHDR=${hdr} -DSYMBOL=${E_SYMBOL}
                -P ${PROJECT_SOURCE_DIR}/cmake/EmbedWrite.cmake
        DEPENDS ${E_FILE} ${PROJECT_SOURCE_DIR}/cmake/EmbedWrite.cmake
        COMMENT "Embedding ${E_FILE}")
    target_sources(${E_TARGET} PRIVATE ${src} ${hdr})
    target_include_directories(${E_TARGET} PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated)
endfunction()

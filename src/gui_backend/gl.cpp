/*
 * Fills the GL function table by name and decides, from the context's version and extension texts,
 * which optional groups to use. Each required entry point is looked up, and every null one is
 * recorded in missing. The VAO pair and the ARB program group are loaded only when GetString
 * reports support for them. Each group's flag is set only when all of its pointers came back
 * non-null.
 */
#include "gui_backend/gl.hpp"

#include <charconv>

namespace velmora::gui_backend::gl {

namespace {

template <class F> void load_one(F& slot, ProcLoader get_proc, const char* name) {
    slot = reinterpret_cast<F>(get_proc(name));
}

std::string_view text_of(const GLubyte* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// `wanted` appears in the space-separated list as a whole word.
bool has_extension(std::string_view extensions, std::string_view wanted) {
    // A plain find also hits a prefix or suffix of a longer name. Each match is therefore checked
    // for a space or a string edge on both sides, and on failure the search resumes one character
    // further on.
    for (std::size_t pos = extensions.find(wanted); pos != std::string_view::npos;
         pos = extensions.find(wanted, pos + 1)) {
        bool starts = pos == 0 || extensions[pos - 1] == ' ';
        std::size_t end = pos + wanted.size();
        bool ends = end == extensions.size() || extensions[end] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

} // namespace

bool vao_supported(std::string_view version, std::string_view extensions) {
    // "4.5 (Compatibility Profile) Mesa ...", "2.1 Mesa ...", "OpenGL ES 3.2 ..." (never asked for).
    int major = 0;
    auto digits = version.find_first_of("0123456789");
    if (digits != std::string_view::npos) {
        // from_chars reads only the leading integer: "4.5 ..." gives 4 and "OpenGL ES 3.2 ..."
        // gives 3. With no digits at all, major stays 0 and only the extension list decides.
        std::from_chars(version.data() + digits, version.data() + version.size(), major);
    }
    if (major >= 3) return true;
    return has_extension(extensions, "GL_ARB_vertex_array_object");
}

bool arb_programs_supported(std::string_view version, std::string_view extensions) {
    return version.find("Mesa") != std::string_view::npos &&
           has_extension(extensions, "GL_ARB_vertex_program") &&
           has_extension(extensions, "GL_ARB_fragment_program");
}

Functions load_functions(ProcLoader get_proc) {
    Functions f;
#define VELMORA_GL_LOAD(name, ret, params)                                                                   \
    load_one(f.name, get_proc, "gl" #name);                                                                  \
    if (!f.name) f.missing.push_back("gl" #name);
    VELMORA_GL_REQUIRED(VELMORA_GL_LOAD)
#undef VELMORA_GL_LOAD
    if (!f.GetString) return f;
    const std::string_view extensions = text_of(f.GetString(EXTENSIONS));
    if (vao_supported(text_of(f.GetString(VERSION)), extensions)) {
        load_one(f.GenVertexArrays, get_proc, "glGenVertexArrays");
        load_one(f.BindVertexArray, get_proc, "glBindVertexArray");
        f.has_vao = f.GenVertexArrays && f.BindVertexArray;
    }
    // The version text is fetched a second time here; both checks read the same strings.
    if (arb_programs_supported(text_of(f.GetString(VERSION)), extensions)) {
        f.has_arb_programs = true;
#define VELMORA_GL_LOAD_ARB(name, ret, params)                                                               \
    load_one(f.name, get_proc, "gl" #name);                                                                  \
    f.has_arb_programs = f.has_arb_programs && f.name != nullptr;
        VELMORA_GL_ARB_PROGRAMS(VELMORA_GL_LOAD_ARB)
#undef VELMORA_GL_LOAD_ARB
    }
    return f;
}

} // namespace velmora::gui_backend::gl

#pragma once
// The painter's programs in the assembly language of GL_ARB_vertex_program and
// GL_ARB_fragment_program. They do the GLSL shaders' arithmetic, except that a quotient is a
// product with a reciprocal: that can differ in a float's last bit, never (as the pixel
// comparison shows) in the 8-bit pixels. A program correcting each quotient to the bit took over
// a hundred instructions and gave back the time saved. Loading them needs no GLSL compiler, which
// on Mesa's llvmpipe saves tens of milliseconds before the first frame and the megabytes of its
// built-in function library.
//
// Inputs: generic attribute 0 the position in clip space, 1 the texture coordinate, 2 the
// premultiplied sRGBA bytes (not normalised).
#include "gui_backend/gl.hpp"
#include "utils/result.hpp"

namespace velmora::gui_backend {

inline constexpr gl::GLuint ARB_POSITION_ATTRIB = 0;
inline constexpr gl::GLuint ARB_TEX_COORD_ATTRIB = 1;
inline constexpr gl::GLuint ARB_COLOUR_ATTRIB = 2;

extern const char* const ARB_VERTEX_PROGRAM;
extern const char* const ARB_FRAGMENT_PROGRAM;

struct ArbPrograms {
    gl::GLuint vertex = 0;
    gl::GLuint fragment = 0;
};

// Loads both programs; the driver's message and position on a rejected one.
Result<ArbPrograms> load_arb_programs(const gl::Functions& gl);

// Binds and enables both programs.
void use_arb_programs(const gl::Functions& gl, const ArbPrograms& programs);

} // namespace velmora::gui_backend

#include "gui_backend/painter_programs.hpp"

#include <cstring>
#include <string>

namespace velmora::gui_backend {

// The shaders divide; these programs can only multiply by a reciprocal. The position arrives in
// clip space, computed on the CPU for both paths. Vertex colours are bytes, so the
// quotients are looked up instead: entry n of `decoded` (local parameters 0 to 255) holds n / 3294.6, (n
// + 14.025) / 269.025 and n / 255, divided on the CPU with the same rounding. Vertex programs have no LRP:
// the choice between the two sRGB formulas is lower * c + higher * (1 - c) with c 0 or 1, which is exact.
const char* const ARB_VERTEX_PROGRAM = R"(!!ARBvp1.0
PARAM decoded[256] = { program.local[0..255] };
PARAM k = {2.0, 1.0, 0.0, 10.31475};
PARAM power = {2.4, 1.6, 0.0, 0.0};
ATTRIB pos = vertex.attrib[0];
ATTRIB tc = vertex.attrib[1];
ATTRIB srgba = vertex.attrib[2];
ADDRESS index;
TEMP r, t, e, lower, higher, cutoff, colour;
MOV result.position.xy, pos;
MOV result.position.zw, k.zzzy;
MOV result.texcoord[0], tc;
ARL index.x, srgba.x;
MOV e, decoded[index.x];
MOV lower.x, e.x;
MOV t.x, e.y;
ARL index.x, srgba.y;
MOV e, decoded[index.x];
MOV lower.y, e.x;
MOV t.y, e.y;
ARL index.x, srgba.z;
MOV e, decoded[index.x];
MOV lower.z, e.x;
MOV t.z, e.y;
ARL index.x, srgba.w;
MOV e, decoded[index.x];
POW colour.w, e.z, power.y;
POW higher.x, t.x, power.x;
POW higher.y, t.y, power.x;
POW higher.z, t.z, power.x;
SLT cutoff.xyz, srgba, k.w;
SGE r.xyz, srgba, k.w;
MUL lower.xyz, lower, cutoff;
MUL higher.xyz, higher, r;
ADD colour.xyz, lower, higher;
MOV result.texcoord[1], colour;
END
)";

// The divisors come from local parameter 0 (255, 3294.6, -, 269.025) rather than from constants:
// with constants the optimiser would fold 255 * (1 / 3294.6) into one factor, one rounding away
// from the shader's. Dividing by the texel's alpha stays a product with its reciprocal, which
// can differ from the shader's quotient in the last bit (rarely a level in the 8-bit result).
// The square root is the reciprocal of RSQ's reciprocal square root, which the optimiser turns
// back into a square root. CMP on -a picks its second operand where a > 0.
const char* const ARB_FRAGMENT_PROGRAM = R"(!!ARBfp1.0
PARAM k = {255.0, 0.0, 0.0, 0.0};
PARAM srgb = {10.31475, 3294.6, 14.025, 269.025};
PARAM power = {2.4, 0.0, 0.0, 0.0};
PARAM divisors = program.local[0];
TEMP tex, s, r, t, lower, higher, cutoff, colour;
TEX tex, fragment.texcoord[0], texture[0], 2D;
MUL s, tex, k.x;
SLT cutoff.xyz, s, srgb.x;
RCP r.x, divisors.y;
MUL lower.xyz, s, r.x;
RCP r.x, divisors.w;
ADD t.xyz, s, srgb.z;
MUL t.xyz, t, r.x;
POW higher.x, t.x, power.x;
POW higher.y, t.y, power.x;
POW higher.z, t.z, power.x;
LRP colour.xyz, cutoff, lower, higher;
RCP r.x, divisors.x;
MUL colour.w, s.w, r.x;
RCP r.x, colour.w;
MUL t.xyz, colour, r.x;
CMP colour.xyz, -colour.w, t, colour;
RSQ r.x, colour.w;
RCP r.x, r.x;
MUL colour.w, colour.w, r.x;
MUL t.xyz, colour, colour.w;
CMP colour.xyz, -colour.w, t, colour;
MUL result.color, fragment.texcoord[1], colour;
END
)";

namespace {

Result<gl::GLuint> load_arb_program(const gl::Functions& gl, gl::GLenum target, const char* text,
                                    const char* what) {
    gl::GLuint name = 0;
    gl.GenProgramsARB(1, &name);
    gl.BindProgramARB(target, name);
    gl.ProgramStringARB(target, gl::PROGRAM_FORMAT_ASCII_ARB, static_cast<gl::GLsizei>(std::strlen(text)),
                        text);
    gl::GLint error_at = -1;
    gl.GetIntegerv(gl::PROGRAM_ERROR_POSITION_ARB, &error_at);
    while (gl.GetError() != gl::NO_ERROR_) {}
    if (error_at != -1) {
        const gl::GLubyte* message = gl.GetString(gl::PROGRAM_ERROR_STRING_ARB);
        return fail(std::string(what) + " rejected at character " + std::to_string(error_at) + ": " +
                    (message ? reinterpret_cast<const char*>(message) : "(no message)"));
    }
    return name;
}

} // namespace

Result<ArbPrograms> load_arb_programs(const gl::Functions& gl) {
    if (!gl.has_arb_programs) return fail("the context has no assembly programs");
    auto vertex = load_arb_program(gl, gl::VERTEX_PROGRAM_ARB, ARB_VERTEX_PROGRAM, "vertex program");
    if (!vertex) return std::unexpected(vertex.error());
    // Local parameters belong to the program object: set once, they stay.
    for (int n = 0; n < 256; ++n) {
        const float byte = static_cast<float>(n);
        gl.ProgramLocalParameter4fARB(gl::VERTEX_PROGRAM_ARB, static_cast<gl::GLuint>(n), byte / 3294.6f,
                                      (byte + 14.025f) / 269.025f, byte / 255.0f, 0.0f);
    }
    auto fragment = load_arb_program(gl, gl::FRAGMENT_PROGRAM_ARB, ARB_FRAGMENT_PROGRAM, "fragment program");
    if (!fragment) return std::unexpected(fragment.error());
    gl.ProgramLocalParameter4fARB(gl::FRAGMENT_PROGRAM_ARB, 0, 255.0f, 3294.6f, 0.0f, 269.025f);
    return ArbPrograms{*vertex, *fragment};
}

void use_arb_programs(const gl::Functions& gl, const ArbPrograms& programs) {
    gl.UseProgram(0); // a GLSL program in use would take precedence
    gl.Enable(gl::VERTEX_PROGRAM_ARB);
    gl.Enable(gl::FRAGMENT_PROGRAM_ARB);
    gl.BindProgramARB(gl::VERTEX_PROGRAM_ARB, programs.vertex);
    gl.BindProgramARB(gl::FRAGMENT_PROGRAM_ARB, programs.fragment);
}

} // namespace velmora::gui_backend

#include "gui_backend/painter_programs.hpp"

#include <cstring>
#include <limits>
#include <string>

namespace velmora::gui_backend {

// The position arrives in clip space, computed on the CPU for both paths (`clip_from_points`).
// The shaders divide; these programs can only multiply by a reciprocal, but vertex colours are
// bytes, so the quotients are looked up instead: entry n of `decoded` (local parameters 0 to 255)
// holds n / 3294.6, (n + 14.025) / 269.025 and n / 255, divided on the CPU with the same rounding.
// Vertex programs have no LRP: the choice between the two sRGB formulas is
// lower * c + higher * (1 - c) with c 0 or 1, which is exact.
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

namespace {

// Instructions that set `dst.mask` to a / b correctly rounded, as llvmpipe divides in a shader.
// These programs have only a reciprocal, and MAD is not fused there, so the product with the
// reciprocal is corrected by the exact residual a - q * b: Dekker's product of q and b split into
// halves of 12 significant bits (Veltkamp's split, with `split` = 4097). The optimiser
// reassociates sums and factors products, which would lose the residual; a MAX with the lowest
// float (`lowest`, a parameter it cannot see through) after each step it would rewrite keeps every
// step's rounding. `b_high` and `b_low` are b's halves; empty when they must be split here.
// Correct for every 8-bit texel, which the painter's pixel comparison checks.
std::string quotient(const std::string& dst, const std::string& a, const std::string& b,
                     const std::string& b_high, const std::string& b_low, const std::string& reciprocal,
                     const std::string& mask) {
    std::string out;
    auto op = [&](const std::string& name, const std::string& target, const std::string& x,
                  const std::string& y) {
        out += name + " " + target + "." + mask + ", " + x + ", " + y + ";\n";
    };
    auto keep = [&](const std::string& r) { op("MAX", r, r, "lowest"); };
    op("MUL", "q", a, reciprocal);
    keep("q");
    op("MUL", "c", "q", "split");
    op("SUB", "t", "c", "q");
    keep("t");
    op("SUB", "qh", "c", "t");
    keep("qh");
    op("SUB", "ql", "q", "qh");
    std::string high = b_high, low = b_low;
    if (high.empty()) {
        op("MUL", "c", b, "split");
        op("SUB", "t", "c", b);
        keep("t");
        op("SUB", "bh", "c", "t");
        keep("bh");
        op("SUB", "bl", b, "bh");
        high = "bh";
        low = "bl";
    }
    op("MUL", "p", "q", b);
    keep("p");
    op("MUL", "t", "qh", high);
    op("SUB", "e", "t", "p");
    op("MUL", "t", "qh", low);
    op("ADD", "e", "e", "t");
    op("MUL", "t", "ql", high);
    op("ADD", "e", "e", "t");
    op("MUL", "t", "ql", low);
    op("ADD", "e", "e", "t");
    keep("e");
    op("SUB", "t", a, "p");
    keep("t");
    op("SUB", "t", "t", "e");
    op("MUL", "t", "t", reciprocal);
    keep("t");
    op("ADD", dst, "q", "t");
    return out;
}

// b's high half of 12 significant bits (Veltkamp's split); b minus it is exact.
float high_half(float b) {
    const float c = b * 4097.0f;
    return c - (c - b);
}

} // namespace

// The shader's steps with its constants; its quotients by `quotient`. The constant divisors, their
// halves and reciprocals are parameters. The square root is the reciprocal of RSQ's reciprocal
// square root, which the optimiser turns back into a square root. CMP on -a picks its second
// operand where a > 0.
std::string arb_fragment_program() {
    std::string text = R"(!!ARBfp1.0
PARAM k = {255.0, 0.0, 0.0, 0.0};
PARAM srgb = {10.31475, 3294.6, 14.025, 269.025};
PARAM power = {2.4, 0.0, 0.0, 0.0};
PARAM divisor = program.local[0];
PARAM divisor_high = program.local[1];
PARAM divisor_low = program.local[2];
PARAM reciprocal = program.local[3];
PARAM base = program.local[4];
PARAM split = program.local[5];
PARAM lowest = program.local[6];
TEMP tex, s, q, c, t, qh, ql, bh, bl, p, e, lower, higher, cutoff, colour, x;
TEX tex, fragment.texcoord[0], texture[0], 2D;
MUL s, tex, k.x;
SLT cutoff.xyz, s, srgb.x;
)";
    text += quotient("lower", "s", "divisor", "divisor_high", "divisor_low", "reciprocal", "xyzw");
    text += "ADD x.xyz, s, srgb.z;\n";
    text += quotient("x", "x", "base.x", "base.y", "base.z", "base.w", "xyz");
    text += R"(POW higher.x, x.x, power.x;
POW higher.y, x.y, power.x;
POW higher.z, x.z, power.x;
LRP colour.xyz, cutoff, lower, higher;
MOV colour.w, lower.w;
RCP x.w, colour.w;
)";
    text += quotient("x", "colour", "colour.w", "", "", "x.w", "xyz");
    text += R"(CMP colour.xyz, -colour.w, x, colour;
RSQ x.w, colour.w;
RCP x.w, x.w;
MUL colour.w, colour.w, x.w;
MUL x.xyz, colour, colour.w;
CMP colour.xyz, -colour.w, x, colour;
MUL result.color, fragment.texcoord[1], colour;
END
)";
    return text;
}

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
    auto fragment =
        load_arb_program(gl, gl::FRAGMENT_PROGRAM_ARB, arb_fragment_program().c_str(), "fragment program");
    if (!fragment) return std::unexpected(fragment.error());
    auto local = [&](gl::GLuint n, float x, float y, float z, float w) {
        gl.ProgramLocalParameter4fARB(gl::FRAGMENT_PROGRAM_ARB, n, x, y, z, w);
    };
    const float lower = 3294.6f, alpha = 255.0f, base = 269.025f;
    const float lower_high = high_half(lower), alpha_high = high_half(alpha);
    local(0, lower, lower, lower, alpha);
    local(1, lower_high, lower_high, lower_high, alpha_high);
    local(2, lower - lower_high, lower - lower_high, lower - lower_high, alpha - alpha_high);
    local(3, 1.0f / lower, 1.0f / lower, 1.0f / lower, 1.0f / alpha);
    local(4, base, high_half(base), base - high_half(base), 1.0f / base);
    local(5, 4097.0f, 4097.0f, 4097.0f, 4097.0f);
    const float lowest = std::numeric_limits<float>::lowest();
    local(6, lowest, lowest, lowest, lowest);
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

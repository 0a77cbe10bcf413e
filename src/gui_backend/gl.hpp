#pragma once
// The OpenGL entry points the launcher uses, loaded by name through GLFW into one table. We carry
// our own types and constants instead of a loader library: the set is small (GL 2.1 plus vertex
// array objects) and this keeps the Windows headers' calling-convention quirks in one place.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#define VELMORA_GLAPI __stdcall
#else
#define VELMORA_GLAPI
#endif

namespace velmora::gui_backend::gl {

using GLenum = unsigned int;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
using GLint = int;
using GLuint = unsigned int;
using GLsizei = int;
using GLfloat = float;
using GLchar = char;
using GLubyte = unsigned char;
using GLsizeiptr = std::ptrdiff_t;

inline constexpr GLenum FALSE_ = 0;
inline constexpr GLenum TRUE_ = 1;
inline constexpr GLenum NO_ERROR_ = 0;
inline constexpr GLenum TRIANGLES = 0x0004;
inline constexpr GLenum ONE = 1;
inline constexpr GLenum ONE_MINUS_SRC_ALPHA = 0x0303;
inline constexpr GLenum BLEND = 0x0BE2;
inline constexpr GLenum SCISSOR_TEST = 0x0C11;
inline constexpr GLenum UNPACK_ALIGNMENT = 0x0CF5;
inline constexpr GLenum TEXTURE_2D = 0x0DE1;
inline constexpr GLenum UNSIGNED_BYTE = 0x1401;
inline constexpr GLenum UNSIGNED_SHORT = 0x1403;
inline constexpr GLenum FLOAT = 0x1406;
inline constexpr GLenum RGBA = 0x1908;
inline constexpr GLenum LUMINANCE = 0x1909;
inline constexpr GLenum INTENSITY8 = 0x804B;
inline constexpr GLenum VENDOR = 0x1F00;
inline constexpr GLenum RENDERER = 0x1F01;
inline constexpr GLenum VERSION = 0x1F02;
inline constexpr GLenum EXTENSIONS = 0x1F03;
inline constexpr GLenum NEAREST = 0x2600;
inline constexpr GLenum TEXTURE_MAG_FILTER = 0x2800;
inline constexpr GLenum TEXTURE_MIN_FILTER = 0x2801;
inline constexpr GLenum TEXTURE_WRAP_S = 0x2802;
inline constexpr GLenum TEXTURE_WRAP_T = 0x2803;
inline constexpr GLenum CLAMP_TO_EDGE = 0x812F;
inline constexpr GLenum COLOR_BUFFER_BIT = 0x00004000;
inline constexpr GLenum TEXTURE0 = 0x84C0;
inline constexpr GLenum ARRAY_BUFFER = 0x8892;
inline constexpr GLenum ELEMENT_ARRAY_BUFFER = 0x8893;
inline constexpr GLenum STREAM_DRAW = 0x88E0;
inline constexpr GLenum FRAGMENT_SHADER = 0x8B30;
inline constexpr GLenum VERTEX_SHADER = 0x8B31;
inline constexpr GLenum COMPILE_STATUS = 0x8B81;
inline constexpr GLenum LINK_STATUS = 0x8B82;
inline constexpr GLenum INFO_LOG_LENGTH = 0x8B84;
inline constexpr GLenum FRAMEBUFFER_SRGB = 0x8DB9;
inline constexpr GLenum VERTEX_PROGRAM_ARB = 0x8620;
inline constexpr GLenum PROGRAM_ERROR_POSITION_ARB = 0x864B;
inline constexpr GLenum PROGRAM_ERROR_STRING_ARB = 0x8874;
inline constexpr GLenum PROGRAM_FORMAT_ASCII_ARB = 0x8875;
inline constexpr GLenum FRAGMENT_PROGRAM_ARB = 0x8804;

// X(name, return type, parameter list). Required: the painter cannot draw without them.
#define VELMORA_GL_REQUIRED(X)                                                                               \
    X(GetString, const GLubyte*, (GLenum))                                                                   \
    X(GetError, GLenum, ())                                                                                  \
    X(Enable, void, (GLenum))                                                                                \
    X(Disable, void, (GLenum))                                                                               \
    X(BlendFunc, void, (GLenum, GLenum))                                                                     \
    X(Viewport, void, (GLint, GLint, GLsizei, GLsizei))                                                      \
    X(Scissor, void, (GLint, GLint, GLsizei, GLsizei))                                                       \
    X(ClearColor, void, (GLfloat, GLfloat, GLfloat, GLfloat))                                                \
    X(Clear, void, (GLbitfield))                                                                             \
    X(PixelStorei, void, (GLenum, GLint))                                                                    \
    X(GenTextures, void, (GLsizei, GLuint*))                                                                 \
    X(DeleteTextures, void, (GLsizei, const GLuint*))                                                        \
    X(BindTexture, void, (GLenum, GLuint))                                                                   \
    X(TexParameteri, void, (GLenum, GLenum, GLint))                                                          \
    X(TexImage2D, void, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))        \
    X(TexSubImage2D, void, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*))     \
    X(DrawElements, void, (GLenum, GLsizei, GLenum, const void*))                                            \
    X(ActiveTexture, void, (GLenum))                                                                         \
    X(GenBuffers, void, (GLsizei, GLuint*))                                                                  \
    X(BindBuffer, void, (GLenum, GLuint))                                                                    \
    X(BufferData, void, (GLenum, GLsizeiptr, const void*, GLenum))                                           \
    X(CreateShader, GLuint, (GLenum))                                                                        \
    X(ShaderSource, void, (GLuint, GLsizei, const GLchar* const*, const GLint*))                             \
    X(CompileShader, void, (GLuint))                                                                         \
    X(GetShaderiv, void, (GLuint, GLenum, GLint*))                                                           \
    X(GetShaderInfoLog, void, (GLuint, GLsizei, GLsizei*, GLchar*))                                          \
    X(CreateProgram, GLuint, ())                                                                             \
    X(AttachShader, void, (GLuint, GLuint))                                                                  \
    X(LinkProgram, void, (GLuint))                                                                           \
    X(GetProgramiv, void, (GLuint, GLenum, GLint*))                                                          \
    X(GetProgramInfoLog, void, (GLuint, GLsizei, GLsizei*, GLchar*))                                         \
    X(UseProgram, void, (GLuint))                                                                            \
    X(GetUniformLocation, GLint, (GLuint, const GLchar*))                                                    \
    X(GetAttribLocation, GLint, (GLuint, const GLchar*))                                                     \
    X(Uniform1i, void, (GLint, GLint))                                                                       \
    X(Uniform2f, void, (GLint, GLfloat, GLfloat))                                                            \
    X(VertexAttribPointer, void, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))                   \
    X(EnableVertexAttribArray, void, (GLuint))                                                               \
    X(DisableVertexAttribArray, void, (GLuint))

// Used only when the context offers them (see `vao_supported`).
#define VELMORA_GL_OPTIONAL(X)                                                                               \
    X(GenVertexArrays, void, (GLsizei, GLuint*))                                                             \
    X(BindVertexArray, void, (GLuint))

// Assembly programs (GL_ARB_vertex_program + GL_ARB_fragment_program), used only when the context
// offers both (see `arb_programs_supported`): they spare the GLSL compiler at start-up.
#define VELMORA_GL_ARB_PROGRAMS(X)                                                                           \
    X(GenProgramsARB, void, (GLsizei, GLuint*))                                                              \
    X(BindProgramARB, void, (GLenum, GLuint))                                                                \
    X(ProgramStringARB, void, (GLenum, GLenum, GLsizei, const void*))                                        \
    X(ProgramLocalParameter4fARB, void, (GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat))                \
    X(GetIntegerv, void, (GLenum, GLint*))

struct Functions {
#define VELMORA_GL_MEMBER(name, ret, params) ret(VELMORA_GLAPI* name) params = nullptr;
    VELMORA_GL_REQUIRED(VELMORA_GL_MEMBER)
    VELMORA_GL_OPTIONAL(VELMORA_GL_MEMBER)
    VELMORA_GL_ARB_PROGRAMS(VELMORA_GL_MEMBER)
#undef VELMORA_GL_MEMBER
    // Vertex array objects exist in this context (GL 3.0+ or GL_ARB_vertex_array_object).
    bool has_vao = false;
    // Assembly vertex and fragment programs exist in this context, with all their entry points.
    bool has_arb_programs = false;
    // Names ("glEnable") of required entry points the driver did not provide.
    std::vector<std::string> missing;
};

// Looks every entry point up with `get_proc` ("glEnable" -> address). Missing ones stay null and
// are listed in `missing`. The VAO pair is used only when `vao_supported` says the context has it:
// GLX hands out non-null addresses even for names the driver does not implement.
using ProcLoader = void* (*)(const char* name);
Functions load_functions(ProcLoader get_proc);

// True for GL version texts of 3.0 and later, or when the extension list names
// GL_ARB_vertex_array_object (as a whole word).
bool vao_supported(std::string_view version, std::string_view extensions);

// True when the extension list names both GL_ARB_vertex_program and GL_ARB_fragment_program and
// the driver is Mesa's: there they go through the same compiler as GLSL and are what the pixel
// comparison proves; other vendors' drivers, where the GLSL compile is cheap anyway, keep GLSL.
bool arb_programs_supported(std::string_view version, std::string_view extensions);

} // namespace velmora::gui_backend::gl

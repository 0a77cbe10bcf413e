/*
 * Builds one crash log line into a fixed buffer supplied by the caller, without allocating.
 * format_crash_line writes the log's usual prefix, then the exception code and name, the faulting
 * access, the instruction and its module, all through LineWriter, which truncates instead of
 * overrunning. exception_name maps known exception codes to text and access_text names the access
 * kind; each gives nullptr when there is nothing to print, and that part of the line is left out.
 */
#include "platform/crash_report.hpp"

namespace velmora::platform {

namespace {

// Appends to a fixed buffer, one place always kept for the closing line break; what does not fit
// is dropped.
class LineWriter {
public:
    // Requires a size of at least one: one byte is held back for finish, so the line break always
    // fits even after truncation.
    LineWriter(char* out, std::size_t size) : out_(out), capacity_(size - 1) {}

    void text(const char* s) {
        while (*s && length_ < capacity_) out_[length_++] = *s++;
    }
    void character(char c) {
        if (length_ < capacity_) out_[length_++] = c;
    }
    // At least `min_digits` digits, more when the value needs them.
    void number(std::uint64_t value, unsigned base, int min_digits, bool upper_case) {
        const char* digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
        // Sixty-four places hold any 64-bit value even in base 2, and min_digits padding is capped
        // at the same size.
        char reversed[64];
        int n = 0;
        do {
            reversed[n++] = digits[value % base];
            value /= base;
        } while (value != 0);
        while (n < min_digits && n < static_cast<int>(sizeof reversed)) reversed[n++] = '0';
        while (n > 0) character(reversed[--n]);
    }
    void address(std::uint64_t value, int digits) {
        text("0x");
        number(value, 16, digits, true);
    }
    std::size_t finish() {
        // length_ never passes capacity_, which is size - 1, so this write stays inside the
        // buffer.
        out_[length_++] = '\n';
        return length_;
    }

private:
    char* out_;
    std::size_t capacity_;
    std::size_t length_ = 0;
};

const char* access_text(CrashFacts::Access access) {
    switch (access) {
    case CrashFacts::Access::Read:
        return "read";
    case CrashFacts::Access::Write:
        return "write";
    case CrashFacts::Access::Execute:
        return "execute";
    case CrashFacts::Access::None:
        break;
    }
    // None, and any value outside the listed enumerators, gives nullptr, and the access part is
    // then skipped.
    return nullptr;
}

} // namespace

const char* exception_name(std::uint32_t code) {
    switch (code) {
    case 0xC0000005:
        return "access violation";
    case 0xC0000006:
        return "in-page error";
    case 0xC00000FD:
        return "stack overflow";
    case 0xC000001D:
        return "illegal instruction";
    case 0xC0000096:
        return "privileged instruction";
    case 0xC0000094:
        return "integer division by zero";
    case 0xC0000095:
        return "integer overflow";
    case 0x80000002:
        return "misaligned data";
    case 0x80000003:
        return "breakpoint";
    case 0xC000008C:
        return "array bounds exceeded";
    case 0xC000008D:
        return "floating-point denormal operand";
    case 0xC000008E:
        return "floating-point division by zero";
    case 0xC000008F:
        return "floating-point inexact result";
    case 0xC0000090:
        return "floating-point invalid operation";
    case 0xC0000091:
        return "floating-point overflow";
    case 0xC0000092:
        return "floating-point stack check";
    case 0xC0000093:
        return "floating-point underflow";
    case 0xC0000025:
        return "noncontinuable exception";
    case 0xC0000026:
        return "invalid disposition";
    case 0xC0000374:
        return "heap corruption";
    case 0xC0000409:
        return "stack buffer overrun";
    case 0xE06D7363:
        return "unhandled Visual C++ exception";
    default:
        // An unknown code gives nullptr, and the line then shows only the code in hex.
        return nullptr;
    }
}

std::size_t format_crash_line(const CrashFacts& f, char* out, std::size_t size) {
    // A zero size leaves no room to write anything and would make LineWriter's size - 1 underflow.
    if (size == 0) return 0;
    LineWriter w(out, size);
    // The log's own line start: elapsed time whose hours do not wrap, thread id in hex, level.
    const std::uint64_t secs = f.elapsed_ms / 1000;
    w.character('[');
    // Hours are not taken modulo 24, so they grow past two digits when needed. Example: elapsed_ms
    // 3723004 gives secs 3723 and the prefix "[01:02:03.004]".
    w.number(secs / 3600, 10, 2, false);
    w.character(':');
    w.number((secs / 60) % 60, 10, 2, false);
    w.character(':');
    w.number(secs % 60, 10, 2, false);
    w.character('.');
    w.number(f.elapsed_ms % 1000, 10, 3, false);
    w.text("] (");
    // The thread id appears here in hex and again at the end in decimal, for example "(1a2b)" and
    // "thread 6699".
    w.number(f.thread_id, 16, 1, false);
    w.text(") ERROR  Crash: exception ");
    // Codes are printed with eight upper-case hex digits, for example 0xC0000005.
    w.address(f.code, 8);
    if (const char* name = exception_name(f.code)) {
        w.character(' ');
        w.text(name);
    }
    if (const char* access = access_text(f.access)) {
        w.text(" (");
        w.text(access);
        w.text(" at ");
        // Addresses are padded to the width the caller gives in address_digits.
        w.address(f.access_address, f.address_digits);
        w.character(')');
    }
    w.text(" at ");
    w.address(f.instruction, f.address_digits);
    if (f.module) {
        w.text(" in ");
        w.text(f.module);
        w.text("+0x");
        // The module offset is not padded: it has at least one upper-case hex digit.
        w.number(f.module_offset, 16, 1, true);
    } else {
        w.text(" in no module");
    }
    w.text(", thread ");
    w.number(f.thread_id, 10, 1, false);
    return w.finish();
}

} // namespace velmora::platform

// The library's three diagnostic texts go to standard output (descriptor 1),
// each at most once per handle until AAC_DEC_Reset: the caller passes the
// handle's flag word and the text's bit. One write(2) of the whole text, no
// stdio: stdout's buffer would be allocated inside a decode call on its
// first use, and buffered text would reach the descriptor after the host's
// own writes.
//
// A build with FIXAAC_DIAGNOSTICS defined as 0 drops the texts: the GStreamer
// plugin links such a copy of the library, since its process may carry PCM
// on standard output (fdsink fd=1). Every other build writes them.
#ifndef FIXAAC_BITSTREAM_DIAGNOSTIC_H
#define FIXAAC_BITSTREAM_DIAGNOSTIC_H

#include <cstdint>
#include <cstring>

#include <unistd.h>

#ifndef FIXAAC_DIAGNOSTICS
#define FIXAAC_DIAGNOSTICS 1
#endif

namespace fixaac {

// Writes text unless *written already has bit; then sets the bit. A null
// written writes every time (stage tests without a handle).
inline void WriteDiagnostic(int32_t* written, int32_t bit, const char* text) {
    if (written != nullptr) {
        if ((*written & bit) != 0) return;
        *written |= bit;
    }
#if FIXAAC_DIAGNOSTICS
    // A short or failed write is not retried: the text is advisory and the
    // decode call must not block or fail because of it.
    const ssize_t n = ::write(1, text, std::strlen(text));
    (void)n;
#else
    (void)text;
#endif
}

}  // namespace fixaac

#endif  // FIXAAC_BITSTREAM_DIAGNOSTIC_H

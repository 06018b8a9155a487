// The library's three diagnostic texts go to standard output. A build with
// FIXAAC_DIAGNOSTICS defined as 0 drops them: the GStreamer plugin links such
// a copy of the library, since its process may carry PCM on standard output
// (fdsink fd=1). Every other build writes them as before.
#ifndef FIXAAC_BITSTREAM_DIAGNOSTIC_H
#define FIXAAC_BITSTREAM_DIAGNOSTIC_H

#include <cstdio>

#ifndef FIXAAC_DIAGNOSTICS
#define FIXAAC_DIAGNOSTICS 1
#endif

namespace fixaac {

inline void WriteDiagnostic(const char* text) {
#if FIXAAC_DIAGNOSTICS
    std::fputs(text, stdout);
#else
    (void)text;
#endif
}

}  // namespace fixaac

#endif  // FIXAAC_BITSTREAM_DIAGNOSTIC_H

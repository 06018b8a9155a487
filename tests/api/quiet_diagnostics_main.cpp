// The quiet build of the diagnostic writer (FIXAAC_DIAGNOSTICS=0, as the
// GStreamer plugin's copy of the library is built): nothing reaches standard
// output, and the once-per-handle flag is still kept.
#define FIXAAC_DIAGNOSTICS 0
#include <cstdio>

#include "bitstream/diagnostic.h"

int main() {
    int32_t written = 0;
    fixaac::WriteDiagnostic(&written, 2, "a diagnostic text\n");
    fixaac::WriteDiagnostic(nullptr, 4, "a diagnostic text\n");
    std::fflush(stdout);
    std::printf(written == 2 ? "quiet ok\n" : "flag not kept\n");
    return written == 2 ? 0 : 1;
}

// Command line of the fixaac tool.
#ifndef FIXAAC_TOOLS_CLI_OPTIONS_H
#define FIXAAC_TOOLS_CLI_OPTIONS_H

#include <cstddef>
#include <string>

namespace fixaac::tool {

// Exit statuses; docs/cli.md lists the same table.
enum ExitStatus : int {
    kExitOk = 0,         // PCM was produced (decoding errors mid-stream included)
    kExitFailure = 1,    // the decoder could not be created or misbehaved
    kExitUsage = 2,      // bad command line
    kExitInput = 3,      // the input cannot be opened or read
    kExitOutput = 4,     // the output cannot be created or written
    kExitNoAudio = 5,    // the whole input yielded no PCM
};

inline constexpr size_t kDefaultChunk = 4096;
inline constexpr size_t kMaxChunk = 65536;

struct Options {
    std::string Input;          // "-" is standard input
    std::string Output;         // "-" is standard output; empty until resolved
    bool Raw = false;
    bool FrameApi = false;
    bool Quiet = false;
    bool Help = false;
    bool Version = false;
    size_t Chunk = kDefaultChunk;
};

// Parses argv. On failure returns false with a one-line reason in *error.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);

// The output name used when -o is not given: "-" for standard input, else
// the input name with its extension replaced by .wav (.raw with --raw).
std::string DefaultOutputName(const std::string& input, bool raw);

// Full --help text.
const char* HelpText();

}  // namespace fixaac::tool

#endif  // FIXAAC_TOOLS_CLI_OPTIONS_H

// Command line of the fixaac tool.
#ifndef FIXAAC_TOOLS_CLI_OPTIONS_H
#define FIXAAC_TOOLS_CLI_OPTIONS_H

#include <cstddef>
#include <string>
#include <vector>

namespace fixaac::tool {

// Exit statuses; docs/cli.md lists the same table.
enum ExitStatus : int {
    kExitOk = 0,         // PCM was produced (decoding errors mid-stream included)
    kExitFailure = 1,    // the decoder could not be created or misbehaved
    kExitUsage = 2,      // bad command line
    kExitInput = 3,      // the input cannot be opened or read
    kExitOutput = 4,     // the output cannot be created or written
    kExitNoAudio = 5,    // the whole input yielded no PCM
    kExitUnsupported = 6,  // the stream is of a kind fixaac does not decode (refused unread)
    kExitFormatChange = 7, // the stream changes rate or channels; output stops there
};

inline constexpr size_t kDefaultChunk = 4096;
inline constexpr size_t kMaxChunk = 65536;

struct Options {
    std::vector<std::string> Inputs;  // "-" is standard input
    std::string Output;         // "-" is standard output; empty: the default name per input
    bool Raw = false;
    bool Split = false;         // each part of another format to a file of its own
    bool FrameApi = false;
    bool Quiet = false;
    bool Help = false;
    bool Version = false;
    size_t Chunk = kDefaultChunk;
};

// Parses argv. Short options combine ("-qo x.wav", "-qox.wav"); -o takes the
// rest of its word or the next argument. On failure returns false with a
// one-line reason in *error.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);

// The output name used when -o is not given: "-" for standard input, else
// the input name with its extension replaced by .wav (.raw with --raw).
std::string DefaultOutputName(const std::string& input, bool raw);

// The file for part `part` (1, 2, ...) of a stream split at its format
// changes: part 1 is `output` itself, part N is its stem plus "-N" and its
// extension ("song.wav" -> "song-2.wav").
std::string PartOutputName(const std::string& output, int part);

// Full --help text.
const char* HelpText();

}  // namespace fixaac::tool

#endif  // FIXAAC_TOOLS_CLI_OPTIONS_H

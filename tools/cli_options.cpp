#include "cli_options.h"

#include <cstring>

namespace fixaac::tool {
namespace {

bool ParseChunk(const char* text, size_t* chunk) {
    if (*text == '\0') return false;
    size_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<size_t>(*p - '0');
        if (value > kMaxChunk) return false;
    }
    if (value == 0) return false;
    *chunk = value;
    return true;
}

// Splits "--name=value" into its parts; value is null without '='.
bool MatchLong(const char* arg, const char* name, const char** value) {
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0) return false;
    if (arg[n] == '\0') {
        *value = nullptr;
        return true;
    }
    if (arg[n] == '=') {
        *value = arg + n + 1;
        return true;
    }
    return false;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    *options = Options{};
    bool haveInput = false;
    bool haveOutput = false;
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = nullptr;
        if (endOfOptions || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
            if (haveInput) {
                *error = std::string("more than one input given ('") + options->Input + "' and '" +
                         arg + "')";
                return false;
            }
            options->Input = arg;
            haveInput = true;
        } else if (std::strcmp(arg, "--") == 0) {
            endOfOptions = true;
        } else if (std::strcmp(arg, "-o") == 0 || MatchLong(arg, "--output", &value)) {
            if (value == nullptr) {
                if (i + 1 >= argc) {
                    *error = std::string("option '") + arg + "' needs a file name";
                    return false;
                }
                value = argv[++i];
            }
            if (*value == '\0') {
                *error = "empty output name";
                return false;
            }
            if (haveOutput) {
                *error = "more than one output given";
                return false;
            }
            options->Output = value;
            haveOutput = true;
        } else if (MatchLong(arg, "--chunk", &value)) {
            if (value == nullptr) {
                if (i + 1 >= argc) {
                    *error = "option '--chunk' needs a byte count";
                    return false;
                }
                value = argv[++i];
            }
            if (!ParseChunk(value, &options->Chunk)) {
                *error = std::string("invalid chunk size '") + value + "' (1 to " +
                         std::to_string(kMaxChunk) + " bytes)";
                return false;
            }
        } else if (std::strcmp(arg, "--raw") == 0) {
            options->Raw = true;
        } else if (std::strcmp(arg, "--frame-api") == 0) {
            options->FrameApi = true;
        } else if (std::strcmp(arg, "-q") == 0 || std::strcmp(arg, "--quiet") == 0) {
            options->Quiet = true;
        } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            options->Help = true;
        } else if (std::strcmp(arg, "-V") == 0 || std::strcmp(arg, "--version") == 0) {
            options->Version = true;
        } else {
            *error = std::string("unknown option '") + arg + "'";
            return false;
        }
    }
    if (options->Help || options->Version) return true;
    if (!haveInput) {
        *error = "no input file given";
        return false;
    }
    if (!haveOutput) options->Output = DefaultOutputName(options->Input, options->Raw);
    return true;
}

std::string DefaultOutputName(const std::string& input, bool raw) {
    if (input == "-") return "-";
    const size_t slash = input.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = input.rfind('.');
    std::string stem = input;
    // A leading dot names a hidden file, not an extension.
    if (dot != std::string::npos && dot > base) stem = input.substr(0, dot);
    return stem + (raw ? ".raw" : ".wav");
}

const char* HelpText() {
    return "Usage: fixaac [options] IN [-o OUT]\n"
           "Decode an AAC-LC stream (ADTS frames, or a stream opening with an ADIF header)\n"
           "to a WAV file: RIFF/WAVE, PCM 16-bit, the stream's sample rate and channels.\n"
           "\n"
           "  IN               the stream; '-' reads standard input\n"
           "  -o, --output OUT where the audio goes; '-' writes standard output.\n"
           "                   Default: IN with its extension replaced by .wav (.raw with\n"
           "                   --raw); standard output when IN is '-'\n"
           "  --raw            write bare interleaved signed 16-bit little-endian PCM\n"
           "  --chunk N        hand the decoder N input bytes per call (1 to 65536,\n"
           "                   default 4096)\n"
           "  --frame-api      decode with AAC_DEC_Decode_Frame, sized by AAC_DEC_GetSize,\n"
           "                   instead of AAC_DEC_Decode\n"
           "  -q, --quiet      no summary, progress or warnings; errors are still shown\n"
           "  -h, --help       show this text\n"
           "  -V, --version    show the tool's and the library's versions\n"
           "\n"
           "Output starts one frame (1024 samples per channel) after the first frame of\n"
           "the stream: the decoder does not count the first frame it decodes.\n"
           "\n"
           "A WAV written to a pipe or other non-seekable output cannot have its sizes\n"
           "filled in: it carries the streaming size convention, RIFF and data sizes of\n"
           "0xFFFFFFFF, meaning the data runs to the end of the stream. The same sizes\n"
           "mark a WAV with more than 4 GiB of audio.\n"
           "\n"
           "Decoding errors in the middle of a stream do not stop the tool: the decoder\n"
           "steps over bad data. Standard output carries nothing but audio; the library's\n"
           "diagnostic texts and the tool's messages go to standard error. At the end one\n"
           "summary line goes to standard error: frames decoded, bytes skipped as bad\n"
           "data, how often each result code occurred, sample rate, channels, duration.\n"
           "\n"
           "Exit status:\n"
           "  0  PCM was produced\n"
           "  1  the decoder could not be created or misbehaved\n"
           "  2  usage error\n"
           "  3  the input cannot be opened or read\n"
           "  4  the output cannot be created or written\n"
           "  5  the stream yielded no audio\n";
}

}  // namespace fixaac::tool

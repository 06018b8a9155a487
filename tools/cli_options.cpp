/*
 * Turns the command line into an Options value and derives output file names. ParseOptions goes
 * through the arguments once, sorting each into input, long option or a word of short options, and
 * checks rules that span several arguments only after the loop. DefaultOutputName and
 * PartOutputName work on the text of a path and never touch the file system. Errors come back as a
 * false result with a reason in the caller's string; nothing is printed here.
 */
#include "cli_options.h"

#include <cstring>

namespace fixaac::tool {
namespace {

// Accepts decimal digits only, so a sign, a space or a suffix as in "4k" fails, while leading
// zeros pass. The target is written only on success.
bool ParseChunk(const char* text, size_t* chunk) {
    if (*text == '\0') return false;
    size_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<size_t>(*p - '0');
        // Testing after each digit keeps value small: it is at most 65536 before the next step, so
        // the multiplication cannot overflow however long the text is.
        if (value > kMaxChunk) return false;
    }
    // A chunk of 0 would leave Feed in the main program looping without progress.
    if (value == 0) return false;
    *chunk = value;
    return true;
}

// Splits "--name=value" into its parts; value is null without '='.
bool MatchLong(const char* arg, const char* name, const char** value) {
    // Once the first n characters match, arg has at least n of them, so arg[n] can be read: it is
    // the terminator, '=' or the next letter of a longer word.
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0) return false;
    // Null says that the value may be in the next argument; "--output=" gives an empty string
    // instead, and the two are handled differently.
    if (arg[n] == '\0') {
        *value = nullptr;
        return true;
    }
    if (arg[n] == '=') {
        *value = arg + n + 1;
        return true;
    }
    // A longer word such as "--outputs" is no match and ends up as an unknown option.
    return false;
}

}  // namespace

// Starts from default Options, so nothing survives from an earlier call. After a failure the
// options may be partly filled and should not be used.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    *options = Options{};
    bool haveOutput = false;
    bool endOfOptions = false;
    // Shared by -o and --output, so one of each also counts as two outputs.
    auto setOutput = [&](const char* value) {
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
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = nullptr;
        // A lone "-" is an input (standard input), and after "--" so is everything else, which
        // lets a file named "-x.aac" be given. This test must come first, or such names would be
        // read as options.
        if (endOfOptions || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
            options->Inputs.push_back(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            endOfOptions = true;
        } else if (MatchLong(arg, "--output", &value)) {
            if (value == nullptr) {
                if (i + 1 >= argc) {
                    *error = std::string("option '") + arg + "' needs a file name";
                    return false;
                }
                // The next argument is taken whatever it looks like: "--output --raw" names a file
                // "--raw". Advancing i keeps the loop from reading it again.
                value = argv[++i];
            }
            if (!setOutput(value)) return false;
        } else if (MatchLong(arg, "--chunk", &value)) {
            if (value == nullptr) {
                if (i + 1 >= argc) {
                    *error = "option '--chunk' needs a byte count";
                    return false;
                }
                value = argv[++i];
            }
            // A repeated --chunk is allowed and the last one wins, unlike a repeated output.
            if (!ParseChunk(value, &options->Chunk)) {
                *error = std::string("invalid chunk size '") + value + "' (1 to " +
                         std::to_string(kMaxChunk) + " bytes)";
                return false;
            }
        } else if (std::strcmp(arg, "--raw") == 0) {
            // Switches are compared as whole words, so "--raw=1" is not accepted here and falls
            // through to the unknown option message.
            options->Raw = true;
        } else if (std::strcmp(arg, "--split") == 0) {
            options->Split = true;
        } else if (std::strcmp(arg, "--frame-api") == 0) {
            options->FrameApi = true;
        } else if (std::strcmp(arg, "--quiet") == 0) {
            options->Quiet = true;
        } else if (std::strcmp(arg, "--help") == 0) {
            options->Help = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            options->Version = true;
        } else if (arg[1] == '-') {
            *error = std::string("unknown option '") + arg + "'";
            // Has to come after all the long options and before the short ones, or "--name" would
            // be taken apart letter by letter.
            return false;
        } else {
            // One or more short options in one word.
            for (const char* p = arg + 1; *p != '\0'; ++p) {
                if (*p == 'q') {
                    options->Quiet = true;
                } else if (*p == 'h') {
                    options->Help = true;
                } else if (*p == 'V') {
                    options->Version = true;
                } else if (*p == 'o') {
                    // The rest of the word is the file name: "-qox.wav" sets Quiet and then takes
                    // "x.wav", and "-oq" writes to a file "q". With nothing left in the word, the
                    // next argument is used.
                    if (p[1] != '\0') {
                        value = p + 1;
                    } else if (i + 1 < argc) {
                        value = argv[++i];
                    } else {
                        *error = "option '-o' needs a file name";
                        return false;
                    }
                    if (!setOutput(value)) return false;
                    // The name has used up the word, so its letters must not be read as options.
                    break;
                } else {
                    *error = std::string("unknown option '-") + *p + "'";
                    return false;
                }
            }
        }
    }
    // Help and version need no input, so they skip the checks below. A bad option anywhere on the
    // line has already failed by now, even after --help.
    if (options->Help || options->Version) return true;
    if (options->Inputs.empty()) {
        *error = "no input file given";
        return false;
    }
    // Several inputs sharing one output would overwrite each other, because each input opens and
    // truncates its own output.
    if (haveOutput && options->Inputs.size() > 1) {
        *error = "-o names one output, but " + std::to_string(options->Inputs.size()) +
                 " inputs were given (without -o each input gets its own file)";
        return false;
    }
    // The size test in the condition lets "-" through as the sole input; two or more inputs with
    // "-" among them, even "-" twice, are refused.
    for (size_t i = 0; i < options->Inputs.size() && options->Inputs.size() > 1; ++i) {
        if (options->Inputs[i] == "-") {
            *error = "standard input ('-') can only be the sole input";
            return false;
        }
    }
    return true;
}

// Examples: part 2 of "out/song.wav" is "out/song-2.wav", and of "out/song" it is "out/song-2".
// The name "-" gets no special treatment, so the caller must not split standard output.
std::string PartOutputName(const std::string& output, int part) {
    if (part <= 1) return output;
    const size_t slash = output.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    // The search covers the whole path, so the dot may belong to a directory, as in "a.b/song";
    // comparing it with base below rules that out.
    const size_t dot = output.rfind('.');
    std::string suffix = "-";
    suffix += std::to_string(part);
    std::string name = output;
    // A dot right at base starts a hidden name, not an extension: ".wav" becomes ".wav-2".
    if (dot != std::string::npos && dot > base) {
        name.insert(dot, suffix);
    } else {
        name += suffix;
    }
    return name;
}

// The directory is kept, so the output lands next to the input: "in/a.b.aac" becomes "in/a.b.wav".
// An input "song.wav" maps to itself; DecodeInput then refuses to overwrite it.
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

// One string literal, valid for the whole run. Its chunk limits, default and exit statuses are
// typed out by hand, so a change to kMaxChunk, kDefaultChunk or ExitStatus has to be repeated
// here.
const char* HelpText() {
    return "Usage: fixaac [options] IN... [-o OUT]\n"
           "Decode AAC-LC (ADTS frames, a stream opening with an ADIF header, or the AAC\n"
           "track of an MP4/M4A/3GP file, told apart by content) to a WAV file: RIFF/WAVE,\n"
           "PCM 16-bit, the stream's sample rate and channels.\n"
           "\n"
           "  IN...            the streams, each to its own output; '-' reads standard input\n"
           "                   (as the only input)\n"
           "  -o, --output OUT where the audio goes (one input only); '-' writes standard\n"
           "                   output. Default: IN with its extension replaced by .wav (.raw\n"
           "                   with --raw); standard output when IN is '-'\n"
           "  --raw            write bare interleaved signed 16-bit little-endian PCM (a\n"
           "                   warning when OUT ends in .wav)\n"
           "  --split          where an ADTS stream changes its rate or channel count,\n"
           "                   write each part to its own file: OUT, OUT-2, OUT-3 (before\n"
           "                   the extension); without it the output stops at the change\n"
           "  --chunk N        hand the decoder N input bytes per call (1 to 65536,\n"
           "                   default 4096)\n"
           "  --frame-api      decode with AAC_DEC_Decode_Frame, sized by AAC_DEC_GetSize,\n"
           "                   instead of AAC_DEC_Decode\n"
           "  -q, --quiet      no summary, progress or warnings; errors are still shown\n"
           "  -h, --help       show this text\n"
           "  -V, --version    show the tool's and the library's versions\n"
           "Short options combine: -qo OUT.\n"
           "\n"
           "Output starts one frame (1024 samples per channel) after the first frame of\n"
           "the stream: the decoder does not count the first frame it decodes. An MP4\n"
           "track with an edit list gives exactly the samples the edit list presents.\n"
           "\n"
           "A WAV written to a pipe or other non-seekable output cannot have its sizes\n"
           "filled in: it carries the streaming size convention, RIFF and data sizes of\n"
           "0xFFFFFFFF, meaning the data runs to the end of the stream. The same sizes\n"
           "mark a WAV with more than 4 GiB of audio.\n"
           "\n"
           "Streams the decoder cannot decode are refused from their headers: more than\n"
           "two channels, 7350 Hz, AAC SSR and LTP, other object types. Main-profile\n"
           "prediction and SBR/PS (HE-AAC) are ignored, with a warning.\n"
           "\n"
           "Decoding errors in the middle of a stream do not stop the tool: the decoder\n"
           "steps over bad data. Standard output carries nothing but audio; the library's\n"
           "diagnostic texts and the tool's messages go to standard error. At the end one\n"
           "summary line goes to standard error: frames decoded, frames skipped, bytes\n"
           "skipped as bad data, sample rate, channels, duration.\n"
           "\n"
           "Exit status (with several inputs, the first failure's):\n"
           "  0  PCM was produced\n"
           "  1  the decoder could not be created or misbehaved\n"
           "  2  usage error\n"
           "  3  the input cannot be opened or read (also a broken MP4 file)\n"
           "  4  the output cannot be created or written\n"
           "  5  the stream yielded no audio\n"
           "  6  the stream is of a kind fixaac does not decode (refused)\n"
           "  7  the stream changes its rate or channel count; the output stops there\n";
}

}  // namespace fixaac::tool

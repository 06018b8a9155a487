/*
 * Finds and reads the whole-stream test set and runs streams through the decoder in several ways
 * whose results tests can compare. The chunked and frame-call decoders use the public calls and
 * share Host for the handle, ExactCopy for the input and Record for gathering PCM and result
 * codes. DecodeDirect calls DecodeFrame itself, one block at a time, and reads the decoder state
 * after each block to count the coding tools in use. Decoder trouble is reported in the returned
 * struct, as Error or as FailedCall and FailCode, so callers have to look there before they use
 * the PCM.
 */
#include "streams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "fixaac/fixaac.h"
#include "decoder/frame_driver.h"
#include "state/decoder_state.h"

namespace teststreams {

bool StreamInfo::Has(const std::string& feature) const {
    return std::find(Features.begin(), Features.end(), feature) != Features.end();
}

std::string StreamInfo::Stem() const {
    const std::string ext = ".aac";
    // The strict size test keeps a file named just ".aac" whole, so the stem does not become
    // empty.
    if (File.size() > ext.size() && File.compare(File.size() - ext.size(), ext.size(), ext) == 0)
        return File.substr(0, File.size() - ext.size());
    return File;
}

std::string StreamDir() {
    const char* env = std::getenv("FIXAAC_STREAMS");
    // A variable that is set but empty counts as not set.
    if (env != nullptr && *env != '\0') return env;
    return std::string(FIXAAC_BINARY_DIR) + "/streams";
}

// FIXAAC_SOURCE_DIR has to be a string literal macro, as it is joined to the neighbouring literals
// at compile time.
std::string MissingStreamsHelp(const std::string& dir, const std::string& why) {
    return "The whole-stream test set is not usable in " + dir + " (" + why +
           ").\nMake it with\n    " FIXAAC_SOURCE_DIR "/scripts/make_streams.sh " + dir +
           "\n(needs ffmpeg, faad and python3, see scripts/debian-packages.txt), or run the tests "
           "through ctest, whose fixture test fixaac_make_streams makes it in the build tree, or "
           "point FIXAAC_STREAMS at a directory that holds it.";
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
    // Opened at its end so that tellg gives the size; the read below needs the seek back to 0.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    out->resize(static_cast<size_t>(size));
    in.seekg(0);
    // A file that yields fewer bytes than its size makes this false. An empty file succeeds with
    // an empty vector.
    return static_cast<bool>(in.read(reinterpret_cast<char*>(out->data()), size));
}

namespace {

// Empty parts are dropped: "a,,b" gives a and b.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

}  // namespace

// Reads one stream per line, skipping empty lines and lines that start with '#'. After a malformed
// line out still holds the entries before it, so the return value decides whether the list may be
// used; error is set only on failure.
bool LoadManifest(const std::string& dir, std::vector<StreamInfo>* out, std::string* error) {
    out->clear();
    std::ifstream in(dir + "/manifest.txt");
    if (!in) {
        *error = "no manifest.txt";
        return false;
    }
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        StreamInfo s;
        std::string features;
        // Fields are separated by white space and read in column order. A column without a value
        // therefore needs the "-" placeholder, or the later ones would shift; text after the
        // seventh field is ignored.
        if (!(fields >> s.File >> s.Rate >> s.Channels >> features >> s.Frames >> s.Twin >> s.Md5)) {
            *error = "manifest.txt line " + std::to_string(lineNo) + " is malformed";
            return false;
        }
        if (features != "-") s.Features = Split(features, ',');
        if (s.Twin == "-") s.Twin.clear();
        out->push_back(s);
    }
    if (out->empty()) {
        *error = "manifest.txt lists no stream";
        return false;
    }
    return true;
}

bool ReadBlockCounts(const std::string& path, std::vector<int32_t>* out) {
    out->clear();
    std::ifstream in(path);
    if (!in) return false;
    int32_t n;
    while (in >> n) out->push_back(n);
    // Tells the end of the text from a word that is no number: "3 x 4" stops at x and gives false,
    // with the 3 already in out.
    return in.eof();
}

// Reads raw 32-bit little-endian floats; a size that is no multiple of 4 is refused as a cut
// sample.
bool ReadFloatPcm(const std::string& path, std::vector<float>* out) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes) || bytes.size() % 4 != 0) return false;
    out->resize(bytes.size() / 4);
    const uint8_t* b = bytes.data();
    float* f = out->data();
    for (size_t i = 0; i < out->size(); ++i, b += 4) {
        const uint32_t u = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
        // Copies the bit pattern, not the number: bytes 00 00 80 3f make u 0x3f800000, which is
        // 1.0f.
        std::memcpy(&f[i], &u, sizeof u);
    }
    return true;
}

// Maps each file name to the MD5 of its stream and of its PCM. If a name occurs twice the later
// line wins. On a malformed line the entries read so far stay in out.
bool LoadPcmHashes(const std::string& path, std::map<std::string, PcmHash>* out, std::string* error) {
    out->clear();
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string file;
        PcmHash h;
        // Only the length of the hashes is checked, not that they are hex digits.
        if (!(fields >> file >> h.StreamMd5 >> h.PcmMd5) || h.StreamMd5.size() != 32 || h.PcmMd5.size() != 32) {
            *error = path + " line " + std::to_string(lineNo) + " is malformed";
            return false;
        }
        (*out)[file] = h;
    }
    return true;
}

namespace {

// An exact-size heap copy: the sanitizers then flag any read past the end.
std::unique_ptr<uint8_t[]> ExactCopy(const std::vector<uint8_t>& bytes) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() == 0 ? 1 : bytes.size()]);
    // An empty vector may return a null data(), which memcpy must not be given even for 0 bytes.
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    return copy;
}

// Owns one decoder handle for the length of a decode and releases it on every return path. The
// constructor cannot report a failure, so users test Handle for null. Copying is off because two
// copies would clean up the same handle.
struct Host {
    AacDecHandle* Handle = nullptr;
    Host() { AAC_DEC_Init(&Handle); }
    ~Host() { AAC_DEC_Cleanup(&Handle); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
};

// Adds one call's outcome to d. A bad OutBytes still counts as a call with its result code, but
// its PCM is not taken; the Error it sets ends the caller's loop, and an earlier Error is kept.
void Record(ExportDecode* d, int rc, const PcmOutput& out, const int16_t* buffer, size_t bufferSamples) {
    d->Calls += 1;
    d->Results[rc] += 1;
    d->LastResult = rc;
    // Checked before the copy below, which would otherwise read outside buffer. The limit is in
    // samples, hence the division by 2.
    if (out.OutBytes < 0 || out.OutBytes % 2 != 0 || static_cast<size_t>(out.OutBytes) / 2 > bufferSamples) {
        if (d->Error.empty()) d->Error = "call " + std::to_string(d->Calls) + " reported OutBytes " +
                                         std::to_string(out.OutBytes);
        return;
    }
    d->Pcm.insert(d->Pcm.end(), buffer, buffer + out.OutBytes / 2);
    // A zero means the call gave no value, so the last known one stays.
    if (out.Channels != 0) d->Channels = out.Channels;
    if (out.SampleRate != 0) d->SampleRate = out.SampleRate;
}

// Feeds the whole stream through AAC_DEC_Decode in chunks sized by next(), which must return at
// least 1 or pos would stand still. Each chunk counts as taken whatever the result code; codes are
// only recorded, so decoding goes on after an error.
template <typename NextChunk>
ExportDecode DecodeWith(const std::vector<uint8_t>& stream, int maxFrames, NextChunk next) {
    ExportDecode d;
    Host host;
    if (host.Handle == nullptr) {
        d.Error = "AAC_DEC_Init failed";
        return d;
    }
    const std::unique_ptr<uint8_t[]> data = ExactCopy(stream);
    // Room for maxFrames stereo frames of 1024 samples per channel and one more: maxFrames 1 gives
    // 4096 samples. The decode call is not told this size, so maxFrames must cover the most that
    // one chunk can produce.
    const size_t samples = static_cast<size_t>(maxFrames + 1) * 2048;
    const std::unique_ptr<int16_t[]> buffer(new int16_t[samples]);
    size_t pos = 0;
    while (pos < stream.size() && d.Error.empty()) {
        const size_t n = std::min(next(), stream.size() - pos);
        PcmOutput out{};
        out.Buffer = buffer.get();
        const int rc = AAC_DEC_Decode(host.Handle, data.get() + pos, static_cast<int32_t>(n), &out);
        Record(&d, rc, out, buffer.get(), samples);
        pos += n;
    }
    return d;
}

}  // namespace

ExportDecode DecodeInChunks(const std::vector<uint8_t>& stream, size_t chunkBytes, int maxFrames) {
    // A chunk size of 0 means the whole stream in one call.
    const size_t chunk = chunkBytes == 0 ? std::max<size_t>(stream.size(), 1) : chunkBytes;
    return DecodeWith(stream, maxFrames, [chunk] { return chunk; });
}

ExportDecode DecodeInRandomChunks(const std::vector<uint8_t>& stream, uint32_t seed, size_t maxChunk,
                                  int maxFrames) {
    // Xorshift never leaves 0, so seed 0 is replaced by 1. The same seed gives the same chunk
    // sizes on every run.
    uint32_t state = seed == 0 ? 1 : seed;
    return DecodeWith(stream, maxFrames, [&state, maxChunk] {
        state ^= state << 13;  // xorshift32
        state ^= state >> 17;
        state ^= state << 5;
        // Sizes run from 1 to maxChunk, which must not be 0.
        return 1 + static_cast<size_t>(state % maxChunk);
    });
}

// Decodes through AAC_DEC_GetSize and AAC_DEC_Decode_Frame, offering again whatever a call left
// over. A sizeArg other than 0 is passed to AAC_DEC_GetSize as it stands, in place of a size
// worked out from the input offered.
ExportDecode DecodeThroughFrameCall(const std::vector<uint8_t>& stream, size_t chunkBytes, uint32_t sizeArg) {
    ExportDecode d;
    Host host;
    if (host.Handle == nullptr) {
        d.Error = "AAC_DEC_Init failed";
        return d;
    }
    const std::unique_ptr<uint8_t[]> data = ExactCopy(stream);
    const size_t chunk = chunkBytes == 0 ? std::max<size_t>(stream.size(), 1) : chunkBytes;
    size_t pos = 0;
    int stalls = 0;
    while (pos < stream.size() && d.Error.empty()) {
        size_t offered = std::min(chunk, stream.size() - pos);
        int32_t outSize = 0;
        // The capacity must also cover the frames still staged from earlier
        // calls (up to 4608 bytes): without it a short last chunk leaves
        // complete frames staged for good.
        const uint32_t arg = sizeArg != 0 ? sizeArg : static_cast<uint32_t>(offered + fixaac::kFrameStagingBytes);
        if (AAC_DEC_GetSize(&host.Handle, arg, &outSize) != 0 || outSize <= 0) {
            d.Error = "AAC_DEC_GetSize refused " + std::to_string(arg);
            break;
        }
        const size_t samples = static_cast<size_t>(outSize) / 2;
        // A new block of just the reported size for each call, so that a sanitizer can see a write
        // past it.
        const std::unique_ptr<int16_t[]> buffer(new int16_t[samples]);
        PcmOutput out{};
        out.Buffer = buffer.get();
        const int rc = AAC_DEC_Decode_Frame(host.Handle, data.get() + pos, static_cast<int32_t>(offered), &out);
        Record(&d, rc, out, buffer.get(), samples);
        // The three counts must describe the same PCM: one stereo frame is OutFrames 1, OutSamples
        // 2048 and OutBytes 4096. Without a channel count only the first relation can be tested.
        if (out.OutSamples * 2 != out.OutBytes ||
            (out.Channels > 0 && out.OutSamples != out.OutFrames * out.Channels * 1024)) {
            d.Error = "call " + std::to_string(d.Calls) + ": OutBytes " + std::to_string(out.OutBytes) +
                      ", OutSamples " + std::to_string(out.OutSamples) + ", OutFrames " +
                      std::to_string(out.OutFrames) + " disagree";
            break;
        }
        // Has to come before the subtraction below, where a negative or too large InputLeft would
        // wrap to a huge taken.
        if (out.InputLeft < 0 || static_cast<size_t>(out.InputLeft) > offered) {
            d.Error = "call " + std::to_string(d.Calls) + ": InputLeft " + std::to_string(out.InputLeft);
            break;
        }
        const size_t taken = offered - static_cast<size_t>(out.InputLeft);
        // A call that takes no input and counts no output would be offered
        // the same bytes forever.
        stalls = (taken == 0 && out.OutBytes == 0) ? stalls + 1 : 0;
        // Two idle calls in a row are allowed; the third ends the run with an error.
        if (stalls > 2) {
            d.Error = "call " + std::to_string(d.Calls) + " takes no input (result " + std::to_string(rc) + ")";
            break;
        }
        pos += taken;
    }
    return d;
}

namespace {

// The start of a raw data block as far as the frame statistics need it:
// whether it opens with a channel pair element, its common_window and its
// ms_mask_present (-1 when not known: no CPE first, no common window, or
// predictor data in the way). The decoder clears its CommonWindow at the END
// element, so the block is read here once more.
struct BlockStart {
    bool Cpe = false;
    int CommonWindow = 0;
    int MsMaskPresent = -1;
};

// Walks the bits in stream order and stops at the first point where ms_mask_present is absent or
// out of reach, leaving it -1. Every get() moves the position, so the calls whose value is dropped
// are needed too.
BlockStart PeekBlockStart(const uint8_t* p, size_t size) {
    BlockStart b;
    size_t bit = 0;
    auto get = [&](int width) {
        uint32_t v = 0;
        for (int i = 0; i < width; ++i, ++bit) {
            const size_t byte = bit >> 3;
            // Bits past the end read as 0, so a cut block cannot cause a read outside p.
            const uint32_t one = byte < size ? (p[byte] >> (7 - (bit & 7))) & 1u : 0u;
            v = (v << 1) | one;
        }
        return v;
    };
    if (get(3) != fixaac::ID_CPE) return b;
    b.Cpe = true;
    get(4);  // element_instance_tag
    b.CommonWindow = static_cast<int>(get(1));
    // Without a common window the stream carries no ms_mask_present, and each channel has its own
    // window data.
    if (b.CommonWindow == 0) return b;
    get(1);  // ics_reserved_bit
    const uint32_t sequence = get(2);
    get(1);  // window_shape
    if (sequence == fixaac::EIGHT_SHORT_SEQUENCE) {
        get(4 + 7);  // max_sfb, scale_factor_grouping
    } else {
        get(6);  // max_sfb
        // What follows the flag varies in length and is not parsed here, so the mask's position is
        // unknown. Short windows have no such flag, which is why only this branch tests it.
        if (get(1) != 0) return b;  // predictor_data_present
    }
    b.MsMaskPresent = static_cast<int>(get(2));
    return b;
}

}  // namespace

// Decodes block by block without the staging of the public calls and stops at the first failing
// block. No handle, or a channel count other than 1 or 2, is reported as call 0 failing with code
// 1.
DirectDecode DecodeDirect(const std::vector<uint8_t>& stream, int channels) {
    using namespace fixaac;
    DirectDecode d;
    Host host;
    if (host.Handle == nullptr || channels < 1 || channels > 2) {
        d.FailedCall = 0;
        d.FailCode = 1;
        return d;
    }
    const std::unique_ptr<uint8_t[]> data = ExactCopy(stream);
    // DecodeFrame is passed no buffer size, so channels has to match what the stream decodes to.
    const size_t frameSamples = static_cast<size_t>(channels) * 1024;
    const std::unique_ptr<int16_t[]> pcm(new int16_t[frameSamples]);
    const uint8_t* cursor = data.get();
    int32_t left = static_cast<int32_t>(stream.size());
    // As the frame loop of the decode calls: with at least 9 bytes, or the
    // rest of an ADTS frame that is wholly there.
    auto canAttempt = [&] {
        const AacDecHandle* h = host.Handle;
        return left > 8 || (h->Format == 1 && h->RawBlocksLeft > 0 && h->FrameBytesLeft > 0 &&
                            h->FrameBytesLeft <= left);
    };
    for (int call = 0; canAttempt(); ++call) {
        // These values describe the state before the block; DecodeFrame moves cursor and left and
        // may change the handle, so they cannot be taken afterwards.
        const int32_t before = left;
        const uint8_t* const blockBase = cursor;
        const bool newAdtsFrame = host.Handle->Format == 1 && host.Handle->RawBlocksLeft == 0;
        const bool adifHeader = host.Handle->Format == 0 && left >= 4 && std::memcmp(blockBase, "ADIF", 4) == 0;
        const int rc = DecodeFrame(host.Handle, &cursor, &left, pcm.get());
        if (rc != 0) {
            d.FailedCall = call;
            d.FailCode = rc;
            // Counts the bytes of the failed block as not consumed, so LeftOver includes them.
            left = before;
            break;
        }
        d.Consumed.push_back(before - left);
        d.Pcm.insert(d.Pcm.end(), pcm.get(), pcm.get() + frameSamples);

        const AacDecHandle* h = host.Handle;
        const CoreState* core = h->Core;
        d.SampleRate = h->SampleRate;
        d.Channels = h->Channels;
        BlockStats& s = d.Stats;
        s.Frames += 1;
        // Where the raw data block began: after the sync offset and header
        // of a new ADTS frame. The first block of an ADIF stream follows a
        // header of unknown length and is left out of the element counts.
        BlockStart head;
        // On call 0 Format may not have been set yet when newAdtsFrame was taken, so it is tested
        // again after the decode.
        const bool newFrame = newAdtsFrame || (host.Handle->Format == 1 && call == 0);
        if (!adifHeader) {
            // The header is 7 bytes, or 9 with a CRC: a SyncOffset of 3 and a CRC skip 12 bytes.
            // Later blocks of a frame start right at blockBase.
            const size_t skip = newFrame ? static_cast<size_t>(h->SyncOffset) + (core->Adts.protection_absent ? 7u : 9u) : 0u;
            head = PeekBlockStart(blockBase + skip, static_cast<size_t>(before) - skip);
        }
        const bool pair = h->Channels == 2;
        const bool common = head.Cpe && head.CommonWindow != 0;
        // With a common window Ics[0] speaks for both channels. Where head was not read, as after
        // an ADIF header, both entries of a pair are looked at.
        const int icsCount = pair && !common ? 2 : 1;
        bool eight = false, start = false, stop = false, kbd = false, sine = false, pred = false;
        for (int i = 0; i < icsCount; ++i) {
            const IcsInfo& ics = core->Ics[i];
            // The flags are joined over the channels, so a block adds at most 1 to each count. Two
            // channels with different window shapes raise both KbdShape and SineShape.
            eight |= ics.window_sequence == EIGHT_SHORT_SEQUENCE;
            start |= ics.window_sequence == LONG_START_SEQUENCE;
            stop |= ics.window_sequence == LONG_STOP_SEQUENCE;
            kbd |= ics.window_shape == 1;
            sine |= ics.window_shape == 0;
            pred |= ics.predictor_data_present != 0;
        }
        s.EightShort += eight;
        s.LongStart += start;
        s.LongStop += stop;
        s.KbdShape += kbd;
        s.SineShape += sine;
        s.Prediction += pred;
        // An unknown mask is -1 and adds to neither count.
        s.MsMask1 += head.MsMaskPresent == 1;
        s.MsMask2 += head.MsMaskPresent == 2;
        // Only the second channel of a pair can carry intensity bands, hence index 1.
        const bool intensity = pair && core->IntensityPresent[1] != 0;
        s.Intensity += intensity;
        s.Ms2Intensity += intensity && head.MsMaskPresent == 2;
        s.Noise += h->PnsActive != 0;
        s.Tns += h->TnsActive != 0;
    }
    d.LeftOver = left;
    return d;
}

int16_t FloatToPcm16(float v) {
    const double x = std::round(static_cast<double>(v) * 32768.0);
    // NaN has to go first: it fails both range tests below, and casting it to an integer is
    // undefined.
    if (std::isnan(x)) return 0;
    // Clipping precedes the cast for the same reason. 1.0 scales to 32768 and becomes 32767, while
    // -1.0 fits as -32768 and 0.5 gives 16384.
    if (x >= 32767.0) return 32767;
    if (x <= -32768.0) return -32768;
    return static_cast<int16_t>(x);
}

}  // namespace teststreams

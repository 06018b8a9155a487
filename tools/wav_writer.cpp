/*
 * Turns 16-bit PCM into a WAV or raw byte stream on a file descriptor. InitAudioSink must run
 * first, then WriteAudio for each block, then FinishAudio once. The first non-raw block puts out a
 * provisional header, and DataBytes counts the PCM that follows so that FinishAudio can patch the
 * real sizes in. A failed write is kept in Errno, which makes later calls on the sink return false
 * at once.
 */
#include "wav_writer.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fixaac::tool {
namespace {

void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v) {
    PutLe16(p, v & 0xFFFFu);
    PutLe16(p + 2, v >> 16);
}

// Largest data size whose RIFF size (data + 36) still fits 32 bits.
constexpr uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - 36;

}  // namespace

void BuildWavHeader(uint8_t* header, int sampleRate, int channels, uint64_t dataBytes) {
    const uint32_t rate = static_cast<uint32_t>(sampleRate);
    // Bytes per frame, at two per sample: stereo gives 4, so 48000 Hz has a byte rate of 192000.
    const uint32_t blockAlign = 2u * static_cast<uint32_t>(channels);
    const bool fits = dataBytes <= kMaxWavDataBytes;
    const uint32_t dataSize = fits ? static_cast<uint32_t>(dataBytes) : kWavStreamingSize;
    // The RIFF size leaves out its own 8-byte chunk head, so it counts the other 36 header bytes
    // plus the data: 1000 data bytes give 1036.
    const uint32_t riffSize = fits ? dataSize + 36u : kWavStreamingSize;
    std::memcpy(header, "RIFF", 4);
    PutLe32(header + 4, riffSize);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe32(header + 16, 16);                 // fmt chunk size
    PutLe16(header + 20, 1);                  // WAVE_FORMAT_PCM
    PutLe16(header + 22, static_cast<uint32_t>(channels));
    PutLe32(header + 24, rate);
    PutLe32(header + 28, rate * blockAlign);  // byte rate
    PutLe16(header + 32, blockAlign);
    PutLe16(header + 34, 16);                 // bits per sample
    std::memcpy(header + 36, "data", 4);
    PutLe32(header + 40, dataSize);
}

bool WriteAll(int fd, const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        const ssize_t n = write(fd, p, bytes);
        if (n < 0) {
            // An interrupted write has consumed nothing, so the same range is tried again.
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

void InitAudioSink(AudioSink* sink, int fd, bool raw) {
    *sink = AudioSink{};
    sink->Fd = fd;
    sink->Raw = raw;
    struct stat st {};
    const int flags = fcntl(fd, F_GETFL);
    // O_APPEND rules out patching because on Linux pwrite then appends whatever offset it is
    // given, which would put the second header after the audio.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && (flags & O_APPEND) == 0) {
        // The descriptor may already be past the start of the file, so the header's place is the
        // current offset, not 0.
        const off_t at = lseek(fd, 0, SEEK_CUR);
        if (at >= 0) {
            sink->Seekable = true;
            sink->HeaderOffset = at;
        }
    }
}

bool WriteAudio(AudioSink* sink, const int16_t* pcm, size_t bytes, int sampleRate, int channels) {
    if (sink->Errno != 0) return false;
    if (!sink->Raw && !sink->HeaderWritten) {
        sink->SampleRate = sampleRate;
        sink->Channels = channels;
        // Streaming sizes first: a run cut short still leaves a readable file.
        uint8_t header[kWavHeaderBytes];
        // The all-ones size is above kMaxWavDataBytes and so selects the streaming sizes.
        BuildWavHeader(header, sampleRate, channels, ~0ull);
        if (!WriteAll(sink->Fd, header, sizeof header)) {
            sink->Errno = errno;
            return false;
        }
    }
    sink->HeaderWritten = true;
    if constexpr (std::endian::native == std::endian::little) {
        if (!WriteAll(sink->Fd, pcm, bytes)) {
            sink->Errno = errno;
            return false;
        }
    } else {
        // WAV and s16le are little-endian whatever the host is.
        uint8_t le[4096];
        size_t done = 0;
        while (done < bytes) {
            // Rounded down to an even count so that no sample is split between chunks; 10000 bytes
            // go out as 4096, 4096 and 1808.
            const size_t n = (bytes - done < sizeof le ? bytes - done : sizeof le) & ~size_t{1};
            for (size_t i = 0; i < n; i += 2) {
                const auto v = static_cast<uint16_t>(pcm[(done + i) / 2]);
                PutLe16(le + i, v);
            }
            if (!WriteAll(sink->Fd, le, n)) {
                sink->Errno = errno;
                return false;
            }
            done += n;
        }
    }
    // Reached only once the whole block is out.
    sink->DataBytes += bytes;
    return true;
}

bool FinishAudio(AudioSink* sink) {
    if (sink->Errno != 0) return false;
    if (sink->Raw || !sink->HeaderWritten || !sink->Seekable) return true;
    uint8_t header[kWavHeaderBytes];
    BuildWavHeader(header, sink->SampleRate, sink->Channels, sink->DataBytes);
    const uint8_t* p = header;
    size_t left = sizeof header;
    off_t at = static_cast<off_t>(sink->HeaderOffset);
    while (left > 0) {
        // pwrite leaves the descriptor's own offset at the end of the audio.
        const ssize_t n = pwrite(sink->Fd, p, left, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            sink->Errno = errno;
            return false;
        }
        p += n;
        at += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace fixaac::tool

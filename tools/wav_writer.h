// The audio sink of the fixaac tool: a RIFF/WAVE PCM 16-bit file or bare
// s16le bytes, written through a plain file descriptor.
#ifndef FIXAAC_TOOLS_WAV_WRITER_H
#define FIXAAC_TOOLS_WAV_WRITER_H

#include <cstddef>
#include <cstdint>

namespace fixaac::tool {

// Size of the canonical header: RIFF chunk, 16-byte "fmt " chunk, "data" chunk head.
inline constexpr int kWavHeaderBytes = 44;

// The RIFF and data sizes written when the final sizes cannot be filled in
// (a pipe, or more than 4 GiB of audio): readers then take the data as
// running to the end of the file.
inline constexpr uint32_t kWavStreamingSize = 0xFFFFFFFFu;

// Fills header[0..43] for 16-bit PCM. dataBytes larger than a RIFF file can
// describe selects the streaming sizes.
void BuildWavHeader(uint8_t* header, int sampleRate, int channels, uint64_t dataBytes);

struct AudioSink {
    int Fd = -1;                 // where the audio goes (not owned)
    bool Raw = false;            // bare s16le, no header
    bool Seekable = false;       // sizes can be filled in at the end
    int64_t HeaderOffset = 0;    // file offset of the header, for the final rewrite
    bool HeaderWritten = false;
    int SampleRate = 0;          // format of the header (the first PCM seen)
    int Channels = 0;
    uint64_t DataBytes = 0;      // PCM bytes written after the header
    int Errno = 0;               // errno of the first failed write, 0 if none
};

// Decides Seekable and HeaderOffset for fd: a regular file opened without
// O_APPEND whose offset can be read.
void InitAudioSink(AudioSink* sink, int fd, bool raw);

// Writes PCM (host-order int16, interleaved). The first call writes the
// header with the given format. Returns false on a write error (Errno set).
bool WriteAudio(AudioSink* sink, const int16_t* pcm, size_t bytes, int sampleRate, int channels);

// Rewrites the header with the final sizes when the sink is seekable.
// Returns false on a write error.
bool FinishAudio(AudioSink* sink);

// write(2) until everything is out; false with errno set on failure.
bool WriteAll(int fd, const void* data, size_t bytes);

}  // namespace fixaac::tool

#endif  // FIXAAC_TOOLS_WAV_WRITER_H

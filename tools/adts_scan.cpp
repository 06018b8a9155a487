#include "adts_scan.h"

namespace fixaac::tool {

int AdtsFrameLength(const uint8_t* p) {
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return 0;  // syncword, layer 0
    const int protectionAbsent = p[1] & 1;
    const int profile = p[2] >> 6;
    const int samplingFrequencyIndex = (p[2] >> 2) & 0xF;
    const int channelConfiguration = ((p[2] & 1) << 2) | (p[3] >> 6);
    const int frameLength = ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
    const int headerBytes = protectionAbsent ? 7 : 9;
    if (profile == 2 || samplingFrequencyIndex >= 12 || channelConfiguration == 0) return 0;
    if (frameLength < headerBytes || frameLength > channelConfiguration * 1024) return 0;
    return frameLength;
}

void FeedAdtsScan(AdtsScan* scan, const uint8_t* data, size_t bytes) {
    std::vector<uint8_t>& q = scan->Pending;
    q.insert(q.end(), data, data + bytes);
    size_t at = 0;
    while (q.size() - at >= 7) {
        const int length = AdtsFrameLength(q.data() + at);
        if (length == 0) {
            ++scan->SkippedBytes;
            ++at;
            continue;
        }
        if (q.size() - at < static_cast<size_t>(length)) break;  // wait for the rest
        scan->FrameBytes += static_cast<uint64_t>(length);
        ++scan->Frames;
        at += static_cast<size_t>(length);
    }
    q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(at));
}

void FinishAdtsScan(AdtsScan* scan) {
    scan->SkippedBytes += scan->Pending.size();
    scan->Pending.clear();
}

}  // namespace fixaac::tool

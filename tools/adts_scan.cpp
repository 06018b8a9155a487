/*
 * Walks raw ADTS bytes and sorts them into bytes inside frames and bytes outside, using only the
 * frame headers. FeedAdtsScan appends each chunk to Pending and runs Scan, which classifies what
 * it can from the front and leaves undecided bytes for the next call; FinishAdtsScan settles the
 * rest once the input ends. Frames are counted only with the strict checks of AdtsFrameLength,
 * while ProbeAdtsFormat uses a looser header test, so that streams the strict checks would reject
 * can still be named. Once Changed is set, Pending starts at the first frame of the new format and
 * nothing more is classified.
 */
#include "adts_scan.h"

namespace fixaac::tool {
namespace {

// Header fields of a loosely checked header: sync and layer only, a length
// of at least the header. Returns the frame length, 0 if none.
int LooseHeader(const uint8_t* p, AdtsFormat* f) {
    // The mask leaves out the ID bit and the protection bit, so a second byte of F0, F1, F8 or F9
    // passes.
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return 0;
    const int headerBytes = (p[1] & 1) ? 7 : 9;
    // The 13-bit length is split 2, 8 and 3 bits over three bytes and includes the header. With
    // p[3] & 3 = 0, p[4] = 0x2E and p[5] = 0x7F it is 46 * 8 + 3 = 371.
    const int frameLength = ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
    if (frameLength < headerBytes) return 0;
    f->Id = (p[1] >> 3) & 1;
    f->Profile = p[2] >> 6;
    f->RateIndex = (p[2] >> 2) & 0xF;
    f->ChannelConfig = ((p[2] & 1) << 2) | (p[3] >> 6);
    return frameLength;
}

// Id is not compared, so neighbouring MPEG-2 and MPEG-4 headers can still count as the same
// format.
bool SameFormat(const AdtsFormat& a, const AdtsFormat& b) {
    return a.Profile == b.Profile && a.RateIndex == b.RateIndex &&
           a.ChannelConfig == b.ChannelConfig;
}

void Scan(AdtsScan* scan, bool atEnd) {
    std::vector<uint8_t>& q = scan->Pending;
    size_t at = 0;
    while (!scan->Changed && q.size() - at >= 7) {
        const uint8_t* p = q.data() + at;
        const int length = AdtsFrameLength(p);
        if (length == 0) {
            // No header here: give up one byte only, since a real header may start at the very
            // next one.
            ++scan->SkippedBytes;
            ++at;
            continue;
        }
        // A 371-byte frame waits until 378 bytes are pending; with atEnd set, 371 are enough.
        const size_t left = q.size() - at;
        const size_t frame = static_cast<size_t>(length);
        // A frame is decided with the next header in view, which tells a
        // change of format from a stray header.
        if (left < frame || (!atEnd && left < frame + 7)) break;
        AdtsFormat f;
        // The result can be ignored: AdtsFrameLength has already passed the same sync and length
        // checks, so f is filled in.
        LooseHeader(p, &f);
        if (!scan->HaveFormat) {
            scan->HaveFormat = true;
            scan->RateIndex = f.RateIndex;
            scan->ChannelConfig = f.ChannelConfig;
        } else if (f.RateIndex != scan->RateIndex || f.ChannelConfig != scan->ChannelConfig) {
            AdtsFormat next;
            // A differing header counts as a change only if its frame ends exactly with the data
            // or a strict header of the same new format follows. Otherwise the frame is counted
            // like its neighbours and the stored format stays.
            const bool confirmed =
                left == frame || (left >= frame + 7 && AdtsFrameLength(p + frame) != 0 &&
                                  LooseHeader(p + frame, &next) != 0 &&
                                  next.RateIndex == f.RateIndex &&
                                  next.ChannelConfig == f.ChannelConfig);
            if (confirmed) {
                scan->Changed = true;
                break;
            }
        }
        scan->FrameBytes += static_cast<uint64_t>(length);
        ++scan->Frames;
        at += frame;
    }
    // Drops only what was classified. After a break the undecided or changed frame moves to the
    // start of Pending, which callers rely on.
    q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

int AdtsFrameLength(const uint8_t* p) {
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return 0;  // syncword, layer 0
    const int protectionAbsent = p[1] & 1;
    const int profile = p[2] >> 6;
    const int samplingFrequencyIndex = (p[2] >> 2) & 0xF;
    const int channelConfiguration = ((p[2] & 1) << 2) | (p[3] >> 6);
    const int frameLength = ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
    const int headerBytes = protectionAbsent ? 7 : 9;
    if (profile == 2 || samplingFrequencyIndex >= 12 || channelConfiguration == 0) return 0;
    // The upper bound grows with the channel configuration: a stereo header passes up to 2048
    // bytes, a mono one up to 1024.
    if (frameLength < headerBytes || frameLength > channelConfiguration * 1024) return 0;
    return frameLength;
}

bool ProbeAdtsFormat(const uint8_t* data, size_t size, bool atEnd, AdtsFormat* format) {
    // Tries each offset, so leading junk is stepped over; data shorter than 7 bytes never enters
    // the loop.
    for (size_t at = 0; at + 7 <= size; ++at) {
        AdtsFormat f;
        const int length = LooseHeader(data + at, &f);
        if (length == 0) continue;
        const size_t end = at + static_cast<size_t>(length);
        AdtsFormat next;
        if ((atEnd && end == size) ||
            (end + 7 <= size && LooseHeader(data + end, &next) != 0 && SameFormat(f, next))) {
            *format = f;
            return true;
        }
    }
    return false;
}

void FeedAdtsScan(AdtsScan* scan, const uint8_t* data, size_t bytes) {
    if (scan->Changed) {
        // Bytes after a change are kept unclassified, so that the caller can start a fresh scan
        // from them.
        scan->Pending.insert(scan->Pending.end(), data, data + bytes);
        return;
    }
    scan->Pending.insert(scan->Pending.end(), data, data + bytes);
    Scan(scan, false);
}

void FinishAdtsScan(AdtsScan* scan) {
    if (scan->Changed) return;
    Scan(scan, true);
    // The final pass may itself find a change; Pending must then survive for the next part instead
    // of being counted as skipped.
    if (scan->Changed) return;
    scan->SkippedBytes += scan->Pending.size();
    scan->Pending.clear();
}

}  // namespace fixaac::tool

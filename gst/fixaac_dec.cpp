// GObject shell of fixaacdec. The decoding itself is in stream_feed.cpp; this
// file maps the base class's calls onto it: caps to a StreamFormat, input
// buffers to FeedBytes / FeedAccessUnit, flush and discontinuity to a reset,
// drain to the end step, and the PCM gathered to finished frames.
#include "fixaac_dec.h"

#include <gst/audio/audio.h>
#include <gst/audio/gstaudiodecoder.h>

#include <cstring>
#include <deque>
#include <string>

#include "stream_feed.h"

using fixaac::gst::StreamDecoder;
using fixaac::gst::StreamFormat;

namespace {

GST_DEBUG_CATEGORY_STATIC(fixaac_dec_debug);

// Per-element state; lives from instance init to finalize.
struct ElementState {
    StreamDecoder Decoder;
    StreamFormat Format;
    // Library frames decoded from each input frame not yet finished, oldest
    // first; the PCM gathered is finished with the input frames whose
    // decoded frames it equals in number, so each buffer takes the
    // timestamp of the input frame where its sound starts.
    //
    // The library does not count the first frame after a reset, which is
    // the encoder's priming, so its frame n carries the stream's sound from
    // sample (n - 1) * 1024 on. Where the container states no priming (ADTS,
    // ADIF, most MP4 files made from them), that uncounted frame counts as
    // decoded: frame n's PCM takes the time of frame n - 1, and the first
    // buffer starts at the stream's start. Where the demuxer's first segment
    // starts a frame or more after the first buffer (an MP4 edit list that
    // skips the priming), the container's times already account for it:
    // the uncounted frame is finished without PCM and frame n's PCM keeps
    // frame n's time, as the segment expects.
    std::deque<int> Pending;
    int OutRate = 0;  // negotiated output, 0 before the first
    int OutChannels = 0;
    GstCaps* RefusedCaps = nullptr;  // the caps last refused, reported once
    bool InDamage = false;           // errors since the last frame decoded
    bool TimesDecided = false;       // PrimingInTimes chosen for this stream
    bool PrimingInTimes = false;     // the container's times skip the priming
};

}  // namespace

struct GstFixaacDec {
    GstAudioDecoder Parent;
    ElementState* State;
};

struct GstFixaacDecClass {
    GstAudioDecoderClass ParentClass;
};

G_DEFINE_TYPE(GstFixaacDec, gst_fixaac_dec, GST_TYPE_AUDIO_DECODER)

namespace {

ElementState* StateOf(GstAudioDecoder* dec) {
    return G_TYPE_CHECK_INSTANCE_CAST(dec, gst_fixaac_dec_get_type(), GstFixaacDec)->State;
}

constexpr char kSinkCaps[] =
    "audio/mpeg, mpegversion = (int) { 2, 4 }, stream-format = (string) { adts, adif, raw }";
constexpr char kSrcCaps[] =
    "audio/x-raw, format = (string) S16LE, layout = (string) interleaved, "
    "rate = (int) { 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, "
    "11025, 8000 }, channels = (int) [ 1, 2 ]";

// The format the caps describe; false with *why set when they are unusable.
bool FormatFromCaps(GstCaps* caps, StreamFormat* format, std::string* why) {
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const char* streamFormat = gst_structure_get_string(s, "stream-format");
    const GValue* codecData = gst_structure_get_value(s, "codec_data");
    *format = StreamFormat{};
    format->Raw = streamFormat != nullptr ? std::strcmp(streamFormat, "raw") == 0
                                          : codecData != nullptr;
    if (format->Raw) {
        GstBuffer* buffer = codecData != nullptr && G_VALUE_HOLDS(codecData, GST_TYPE_BUFFER)
                                ? gst_value_get_buffer(codecData)
                                : nullptr;
        if (buffer == nullptr) {
            *why = "raw AAC without codec_data (the AudioSpecificConfig)";
            return false;
        }
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            *why = "unreadable codec_data";
            return false;
        }
        const bool parsed = fixaac::tool::ParseAudioSpecificConfig(map.data, map.size,
                                                                    &format->Config);
        gst_buffer_unmap(buffer, &map);
        if (!parsed) {
            *why = "codec_data is not an AudioSpecificConfig that fixaac can read";
            return false;
        }
        fixaac::gst::NormalizeConfig(&format->Config);
        format->Channels = fixaac::gst::ConfigChannels(format->Config.ChannelConfig);
        format->SampleRate = format->Config.SampleRate;
        format->Framed = true;
    } else {
        gboolean framed = FALSE;
        format->Framed = streamFormat != nullptr && std::strcmp(streamFormat, "adts") == 0 &&
                         gst_structure_get_boolean(s, "framed", &framed) && framed;
        gst_structure_get_int(s, "channels", &format->Channels);
        gst_structure_get_int(s, "rate", &format->SampleRate);
    }
    *why = fixaac::gst::RefusalReason(*format);
    return why->empty();
}

gboolean Start(GstAudioDecoder* dec) {
    ElementState* state = StateOf(dec);
    state->Pending.clear();
    state->InDamage = false;
    state->TimesDecided = false;
    state->OutRate = 0;
    state->OutChannels = 0;
    if (!fixaac::gst::OpenDecoder(&state->Decoder)) {
        GST_ELEMENT_ERROR(dec, RESOURCE, FAILED, ("Could not create the fixaac decoder."),
                          ("AAC_DEC_Init failed"));
        return FALSE;
    }
    return TRUE;
}

gboolean Stop(GstAudioDecoder* dec) {
    fixaac::gst::CloseDecoder(&StateOf(dec)->Decoder);
    return TRUE;
}

gboolean SetFormat(GstAudioDecoder* dec, GstCaps* caps) {
    ElementState* state = StateOf(dec);
    GST_DEBUG_OBJECT(dec, "sink caps %" GST_PTR_FORMAT, static_cast<void*>(caps));
    std::string why;
    StreamFormat format;
    if (!FormatFromCaps(caps, &format, &why)) {
        // The base class offers the same caps again with every buffer.
        if (state->RefusedCaps != nullptr && gst_caps_is_equal(state->RefusedCaps, caps))
            return FALSE;
        gst_caps_replace(&state->RefusedCaps, caps);
        GST_ELEMENT_ERROR(dec, STREAM, NOT_IMPLEMENTED,
                          ("fixaacdec cannot decode this stream: %s.", why.c_str()),
                          ("caps %" GST_PTR_FORMAT, static_cast<void*>(caps)));
        return FALSE;
    }
    gst_caps_replace(&state->RefusedCaps, nullptr);
    state->Format = format;
    return TRUE;
}

// The decode errors of the last input count against max-errors (an error
// message past it); within it, the first error of a damaged stretch posts a
// warning, and playing goes on.
GstFlowReturn PostErrors(GstAudioDecoder* dec, ElementState* state, bool decodedSome) {
    StreamDecoder& d = state->Decoder;
    GstFlowReturn ret = GST_FLOW_OK;
    if (d.Errors == 0) {
        if (decodedSome) state->InDamage = false;
        return ret;
    }
    const int errors = d.Errors;
    d.Errors = 0;
    GST_AUDIO_DECODER_ERROR(dec, errors, STREAM, DECODE, ("Could not decode the AAC stream."),
                            ("fixaac stepped over bad data %d time(s), last result %d", errors,
                             d.LastError),
                            ret);
    if (ret == GST_FLOW_OK && !state->InDamage) {
        GST_ELEMENT_WARNING(dec, STREAM, DECODE, ("Damaged AAC data was skipped."),
                            ("fixaac stepped over bad data (result %d); further errors of this "
                             "stretch are not reported", d.LastError));
    }
    state->InDamage = true;
    return ret;
}

bool NegotiateOutput(GstAudioDecoder* dec, ElementState* state) {
    const StreamDecoder& d = state->Decoder;
    if (d.SampleRate == state->OutRate && d.Channels == state->OutChannels) return true;
    GstAudioInfo info;
    gst_audio_info_init(&info);
    gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16LE, d.SampleRate, d.Channels, nullptr);
    if (!gst_audio_decoder_set_output_format(dec, &info)) return false;
    state->OutRate = d.SampleRate;
    state->OutChannels = d.Channels;
    return true;
}

// Finishes the oldest pending input frames whose decoded frames the PCM
// gathered covers, with that PCM; `all` (end of stream) finishes every
// pending frame with all of it. Input frames that decoded nothing are
// finished without PCM once the frames before them are.
GstFlowReturn FinishReady(GstAudioDecoder* dec, ElementState* state, bool all) {
    StreamDecoder& d = state->Decoder;
    const size_t frameBytes = d.Channels > 0 ? static_cast<size_t>(d.Channels) * 2048 : 0;
    const size_t held = frameBytes > 0 ? d.Pcm.size() / frameBytes : 0;
    size_t count = 0;
    size_t frames = 0;
    if (all) {
        count = state->Pending.size();
        frames = held;
    } else {
        while (count < state->Pending.size() &&
               frames + static_cast<size_t>(state->Pending[count]) <= held) {
            frames += static_cast<size_t>(state->Pending[count]);
            ++count;
        }
    }
    if (count == 0) {
        if (all) d.Pcm.clear();  // nothing pending to carry it (not expected)
        return GST_FLOW_OK;
    }
    state->Pending.erase(state->Pending.begin(), state->Pending.begin() + count);
    if (frames == 0) {
        if (all) d.Pcm.clear();
        return gst_audio_decoder_finish_frame(dec, nullptr, static_cast<gint>(count));
    }
    if (!NegotiateOutput(dec, state)) {
        d.Pcm.clear();
        return GST_FLOW_NOT_NEGOTIATED;
    }
    const size_t bytes = all ? d.Pcm.size() : frames * frameBytes;
    GstBuffer* out = gst_audio_decoder_allocate_output_buffer(dec, bytes);
    if (out == nullptr) return GST_FLOW_ERROR;
    gst_buffer_fill(out, 0, d.Pcm.data(), bytes);
    d.Pcm.erase(d.Pcm.begin(), d.Pcm.begin() + static_cast<std::ptrdiff_t>(bytes));
    GstMapInfo map;
    if (gst_buffer_map(out, &map, GST_MAP_WRITE)) {
        fixaac::gst::PcmToLittleEndian(map.data, map.size);
        gst_buffer_unmap(out, &map);
    }
    return gst_audio_decoder_finish_frame(dec, out, static_cast<gint>(count));
}

// The frames decoded since the last look belong to the newest input frame.
void TakeDecoded(ElementState* state) {
    StreamDecoder& d = state->Decoder;
    const int decoded = state->PrimingInTimes ? d.Decoded - d.Uncounted : d.Decoded;
    if (!state->Pending.empty()) state->Pending.back() += decoded;
    d.Decoded = 0;
    d.Uncounted = 0;
}

// Once per stream, at its first buffer: does the segment skip the priming?
void DecideTimes(GstAudioDecoder* dec, ElementState* state, GstBuffer* first) {
    state->TimesDecided = true;
    state->PrimingInTimes = false;
    const GstSegment& segment = dec->input_segment;
    const GstClockTime pts = GST_BUFFER_PTS(first);
    // Caps without a rate: the shortest frame there is (96 kHz).
    const int rate = state->Format.SampleRate > 0 ? state->Format.SampleRate : 96000;
    if (segment.format != GST_FORMAT_TIME || !GST_CLOCK_TIME_IS_VALID(pts)) return;
    // A microsecond below one frame allows for rounding of either time.
    const GstClockTime frame = gst_util_uint64_scale_int(1024, GST_SECOND, rate) - GST_USECOND;
    state->PrimingInTimes = segment.start > pts && segment.start - pts >= frame;
    GST_DEBUG_OBJECT(dec, "segment start %" GST_TIME_FORMAT ", first buffer %" GST_TIME_FORMAT
                     ": priming %s", GST_TIME_ARGS(segment.start), GST_TIME_ARGS(pts),
                     state->PrimingInTimes ? "skipped by the container" : "taken out here");
}

// Back to a fresh handle after pushing what is decoded.
GstFlowReturn ResetStream(GstAudioDecoder* dec, ElementState* state) {
    const GstFlowReturn ret = FinishReady(dec, state, true);
    fixaac::gst::ResetDecoder(&state->Decoder);
    state->Decoder.Errors = 0;
    return ret;
}

GstFlowReturn HandleFrame(GstAudioDecoder* dec, GstBuffer* buffer) {
    ElementState* state = StateOf(dec);
    StreamDecoder& d = state->Decoder;
    if (buffer == nullptr) {
        fixaac::gst::Drain(&d);
        const bool decoded = d.Decoded > 0;
        TakeDecoded(state);
        const GstFlowReturn ret = PostErrors(dec, state, decoded);
        if (ret != GST_FLOW_OK) return ret;
        return FinishReady(dec, state, true);
    }
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT) && d.Fed) {
        GST_DEBUG_OBJECT(dec, "discontinuity: decoder reset");
        const GstFlowReturn ret = ResetStream(dec, state);
        if (ret != GST_FLOW_OK) return ret;
    }
    if (!state->TimesDecided) DecideTimes(dec, state, buffer);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_ERROR;
    bool fed = true;
    state->Pending.push_back(0);
    if (state->Format.Raw) {
        fed = fixaac::gst::FeedAccessUnit(&d, state->Format.Config, map.data, map.size);
    } else {
        fixaac::gst::FeedBytes(&d, map.data, map.size);
    }
    const size_t size = map.size;
    gst_buffer_unmap(buffer, &map);
    // A whole frame that decodes to nothing is damaged, even when the call's
    // result (that of its last attempt) does not say so.
    if (state->Format.Framed && d.Decoded == 0 && d.Errors == 0) {
        d.Errors = 1;
        d.LastError = AAC_DEC_STREAM_ERROR;
    }
    const bool decoded = d.Decoded > 0;
    TakeDecoded(state);
    GstFlowReturn ret = PostErrors(dec, state, decoded);
    if (!fed && ret == GST_FLOW_OK) {
        GST_AUDIO_DECODER_ERROR(dec, 1, STREAM, DECODE, ("Could not decode the AAC stream."),
                                ("an access unit of %zu bytes is too long for an ADTS frame", size),
                                ret);
    }
    if (ret != GST_FLOW_OK) return ret;
    return FinishReady(dec, state, false);
}

void Flush(GstAudioDecoder* dec, gboolean hard) {
    ElementState* state = StateOf(dec);
    GST_DEBUG_OBJECT(dec, "flush (hard %d): decoder reset", hard);
    // The base class drops its queued frames itself. A seek keeps the
    // stream's choice of times (after a seek the first buffer may lie a
    // frame or more before the segment's start).
    state->Pending.clear();
    fixaac::gst::ResetDecoder(&state->Decoder);
    state->Decoder.Pcm.clear();
    state->Decoder.Errors = 0;
}

// A new stream (stream-start, as between the tracks of a gapless playlist)
// may time its priming otherwise than the last one.
gboolean SinkEvent(GstAudioDecoder* dec, GstEvent* event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START) StateOf(dec)->TimesDecided = false;
    return GST_AUDIO_DECODER_CLASS(gst_fixaac_dec_parent_class)->sink_event(dec, event);
}

void Finalize(GObject* object) {
    GstFixaacDec* self = G_TYPE_CHECK_INSTANCE_CAST(object, gst_fixaac_dec_get_type(), GstFixaacDec);
    fixaac::gst::CloseDecoder(&self->State->Decoder);
    gst_caps_replace(&self->State->RefusedCaps, nullptr);
    delete self->State;
    self->State = nullptr;
    G_OBJECT_CLASS(gst_fixaac_dec_parent_class)->finalize(object);
}

}  // namespace

static void gst_fixaac_dec_class_init(GstFixaacDecClass* klass) {
    GST_DEBUG_CATEGORY_INIT(fixaac_dec_debug, "fixaacdec", 0, "fixaac AAC decoder");
    G_OBJECT_CLASS(klass)->finalize = Finalize;

    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                                      gst_caps_from_string(kSinkCaps)));
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                                      gst_caps_from_string(kSrcCaps)));
    gst_element_class_set_static_metadata(
        element, "fixaac AAC decoder", "Codec/Decoder/Audio",
        "Decodes MPEG-2/MPEG-4 AAC LC (ADTS, ADIF, MP4/Matroska access units) to 16-bit PCM "
        "with fixed-point arithmetic",
        "fixaac developers");

    GstAudioDecoderClass* base = GST_AUDIO_DECODER_CLASS(klass);
    base->start = Start;
    base->stop = Stop;
    base->set_format = SetFormat;
    base->handle_frame = HandleFrame;
    base->flush = Flush;
    base->sink_event = SinkEvent;
}

static void gst_fixaac_dec_init(GstFixaacDec* self) {
    self->State = new ElementState;
    GstAudioDecoder* dec = GST_AUDIO_DECODER(self);
    gst_audio_decoder_set_drainable(dec, TRUE);
    gst_audio_decoder_set_needs_format(dec, TRUE);
    gst_audio_decoder_set_use_default_pad_acceptcaps(dec, TRUE);
    GST_PAD_SET_ACCEPT_TEMPLATE(GST_AUDIO_DECODER_SINK_PAD(dec));
}

gboolean gst_fixaac_dec_register(GstPlugin* plugin) {
    return gst_element_register(plugin, "fixaacdec", GST_RANK_MARGINAL, gst_fixaac_dec_get_type());
}

// GObject shell of fixaacdec. The decoding itself is in stream_feed.cpp; this
// file maps the base class's calls onto it: caps to a StreamFormat, input
// buffers to FeedBytes / FeedAccessUnit, flush and discontinuity to a reset,
// drain to the end step, and the PCM gathered to finished frames.
#include "fixaac_dec.h"

#include <gst/audio/audio.h>
#include <gst/audio/gstaudiodecoder.h>

#include <cstring>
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
    // Input frames handed to the library whose PCM has not been finished.
    // The first frame after a reset gives no PCM (the library does not count
    // it); it is finished together with the next one, whose PCM then takes
    // its timestamp, which is where that PCM belongs.
    int PendingFrames = 0;
    int OutRate = 0;  // negotiated output, 0 before the first
    int OutChannels = 0;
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
        format->Channels = fixaac::gst::ConfigChannels(format->Config.ChannelConfig);
        format->SampleRate = format->Config.SampleRate;
    } else {
        gst_structure_get_int(s, "channels", &format->Channels);
        gst_structure_get_int(s, "rate", &format->SampleRate);
    }
    *why = fixaac::gst::RefusalReason(*format);
    return why->empty();
}

gboolean Start(GstAudioDecoder* dec) {
    ElementState* state = StateOf(dec);
    state->PendingFrames = 0;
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
        GST_ELEMENT_ERROR(dec, STREAM, NOT_IMPLEMENTED,
                          ("fixaacdec cannot decode this stream: %s.", why.c_str()),
                          ("caps %" GST_PTR_FORMAT, static_cast<void*>(caps)));
        return FALSE;
    }
    state->Format = format;
    return TRUE;
}

// Posts the decode errors of the last input (warnings while within
// max-errors), then pushes the PCM gathered, finishing every pending frame.
GstFlowReturn PushPcm(GstAudioDecoder* dec, ElementState* state) {
    StreamDecoder& d = state->Decoder;
    GstFlowReturn ret = GST_FLOW_OK;
    if (d.Errors > 0) {
        const int errors = d.Errors;
        d.Errors = 0;
        GST_AUDIO_DECODER_ERROR(dec, errors, STREAM, DECODE, ("Could not decode the AAC stream."),
                                ("fixaac stepped over bad data %d time(s), last result %d", errors,
                                 d.LastError),
                                ret);
        if (ret != GST_FLOW_OK) return ret;
    }
    if (d.Pcm.empty()) return GST_FLOW_OK;
    if (d.SampleRate != state->OutRate || d.Channels != state->OutChannels) {
        GstAudioInfo info;
        gst_audio_info_init(&info);
        gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16LE, d.SampleRate, d.Channels,
                                  nullptr);
        if (!gst_audio_decoder_set_output_format(dec, &info)) {
            d.Pcm.clear();
            return GST_FLOW_NOT_NEGOTIATED;
        }
        state->OutRate = d.SampleRate;
        state->OutChannels = d.Channels;
    }
    GstBuffer* out = gst_audio_decoder_allocate_output_buffer(dec, d.Pcm.size());
    if (out == nullptr) return GST_FLOW_ERROR;
    gst_buffer_fill(out, 0, d.Pcm.data(), d.Pcm.size());
    d.Pcm.clear();
    GstMapInfo map;
    if (gst_buffer_map(out, &map, GST_MAP_WRITE)) {
        fixaac::gst::PcmToLittleEndian(map.data, map.size);
        gst_buffer_unmap(out, &map);
    }
    // PCM that comes out at the end step belongs to frames already finished
    // when their input gave none; it still counts as one frame for the base
    // class, which takes the timestamp from its own running sample count.
    const int frames = state->PendingFrames > 0 ? state->PendingFrames : 1;
    state->PendingFrames = 0;
    return gst_audio_decoder_finish_frame(dec, out, frames);
}

// Back to a fresh handle; the pending frames are given up.
void ResetStream(GstAudioDecoder* dec, ElementState* state) {
    if (state->PendingFrames > 0) gst_audio_decoder_finish_frame(dec, nullptr, state->PendingFrames);
    state->PendingFrames = 0;
    fixaac::gst::ResetDecoder(&state->Decoder);
    state->Decoder.Pcm.clear();
    state->Decoder.Errors = 0;
}

GstFlowReturn HandleFrame(GstAudioDecoder* dec, GstBuffer* buffer) {
    ElementState* state = StateOf(dec);
    StreamDecoder& d = state->Decoder;
    if (buffer == nullptr) {
        fixaac::gst::Drain(&d);
        return PushPcm(dec, state);
    }
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT) && d.Fed) {
        GST_DEBUG_OBJECT(dec, "discontinuity: decoder reset");
        ResetStream(dec, state);
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_ERROR;
    bool fed = true;
    if (state->Format.Raw) {
        fed = fixaac::gst::FeedAccessUnit(&d, state->Format.Config, map.data, map.size);
    } else {
        fixaac::gst::FeedBytes(&d, map.data, map.size);
    }
    const size_t size = map.size;
    gst_buffer_unmap(buffer, &map);
    ++state->PendingFrames;
    if (!fed) {
        GstFlowReturn ret = GST_FLOW_OK;
        GST_AUDIO_DECODER_ERROR(dec, 1, STREAM, DECODE, ("Could not decode the AAC stream."),
                                ("an access unit of %zu bytes is too long for an ADTS frame", size),
                                ret);
        if (ret != GST_FLOW_OK) return ret;
    }
    return PushPcm(dec, state);
}

void Flush(GstAudioDecoder* dec, gboolean hard) {
    ElementState* state = StateOf(dec);
    GST_DEBUG_OBJECT(dec, "flush (hard %d): decoder reset", hard);
    // The base class drops its queued frames itself.
    state->PendingFrames = 0;
    fixaac::gst::ResetDecoder(&state->Decoder);
    state->Decoder.Pcm.clear();
    state->Decoder.Errors = 0;
}

void Finalize(GObject* object) {
    GstFixaacDec* self = G_TYPE_CHECK_INSTANCE_CAST(object, gst_fixaac_dec_get_type(), GstFixaacDec);
    fixaac::gst::CloseDecoder(&self->State->Decoder);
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

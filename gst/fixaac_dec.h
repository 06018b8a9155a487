// The fixaacdec element: a GstAudioDecoder that decodes AAC (ADTS, ADIF and
// the raw access units of MP4 and Matroska tracks) to S16LE through the
// fixaac library.
#ifndef FIXAAC_GST_FIXAAC_DEC_H
#define FIXAAC_GST_FIXAAC_DEC_H

#include <gst/gst.h>

G_BEGIN_DECLS

GType gst_fixaac_dec_get_type(void);

// Registers fixaacdec with `plugin` (nullptr: statically, as the tests do)
// at GST_RANK_MARGINAL.
gboolean gst_fixaac_dec_register(GstPlugin* plugin);

G_END_DECLS

#endif  // FIXAAC_GST_FIXAAC_DEC_H

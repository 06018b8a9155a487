// The gstfixaac plugin: its one element is fixaacdec.
#include <gst/gst.h>

#include "fixaac_dec.h"

namespace {

gboolean PluginInit(GstPlugin* plugin) { return gst_fixaac_dec_register(plugin); }

}  // namespace

#define PACKAGE "fixaac"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, fixaac,
                  "AAC-LC decoding with the fixed-point fixaac decoder", PluginInit,
                  FIXAAC_VERSION, "unknown", "fixaac", "the fixaac source tree")

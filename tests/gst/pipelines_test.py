#!/usr/bin/env python3
"""End-to-end tests of the fixaacdec element through the GStreamer tools.

usage: pipelines_test.py --build DIR --source DIR [unittest arguments, e.g. a class name]

The plugin is taken from the build tree (GST_PLUGIN_PATH=DIR/gst, a registry
of the test's own); the reference PCM is the fixaac tool's --raw output of
the same stream.
"""

import argparse
import concurrent.futures
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

BUILD = None
SOURCE = None
FIXAAC = None
STREAMS = None
ENV = None

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from cli_test import ICS_MESSAGE, adts_frames, max_sfb_63_frame  # noqa: E402

README_LINE_START = "gst-launch-1.0 filesrc location=song.m4a"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def gst(args, timeout=300, **kwargs):
    """Runs a GStreamer tool with the build tree's plugin; (status, stdout, stderr)."""
    p = subprocess.run(args, env=ENV, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=timeout, **kwargs)
    return p.returncode, p.stdout, p.stderr


def launch(pipeline):
    return gst(["gst-launch-1.0", "-q"] + pipeline.split())


def cli_raw(path):
    p = subprocess.run([FIXAAC, "-q", "--raw", path, "-o", "-"], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, check=True, timeout=300)
    return p.stdout


def manifest():
    """(file, rate, channels) of every stream of the whole-stream test set."""
    rows = []
    for line in open(os.path.join(STREAMS, "manifest.txt")):
        if line.startswith("#") or not line.strip():
            continue
        f = line.split()
        rows.append((f[0], int(f[1]), int(f[2])))
    return rows


def wav_chunks(data):
    """{chunk id: bytes} of a RIFF WAVE file (a streaming size runs to the end)."""
    assert data[0:4] == b"RIFF" and data[8:12] == b"WAVE", data[:16]
    chunks, at = {}, 12
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        chunks[cid] = data[at + 8:min(len(data), at + 8 + size)]
        at += 8 + size + (size & 1)
    return chunks


def make_mp4(src, dst):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", src, "-c", "copy",
                    "-f", "mp4", dst], check=True, timeout=300)


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="fixaac-gst-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)


class Inspect(Case):
    def test_the_element_is_listed_from_the_build_tree(self):
        rc, out, err = gst(["gst-inspect-1.0", "fixaacdec"])
        self.assertEqual(rc, 0, err)
        text = out.decode()
        for want in ("marginal (64)", "GstAudioDecoder", "Codec/Decoder/Audio",
                     "stream-format: { (string)adts, (string)adif, (string)raw }",
                     "format: S16LE", "layout: interleaved", "channels: [ 1, 2 ]",
                     os.path.join(BUILD, "gst", "libgstfixaac.so")):
            self.assertIn(want, text)
        self.assertNotIn("7350", text)

    def test_auto_install_info_names_element_and_decoder_caps(self):
        rc, out, err = gst(["gst-inspect-1.0", "--print-plugin-auto-install-info", "fixaac"])
        self.assertEqual(rc, 0, err)
        lines = out.decode().split("\n")
        self.assertIn("element-fixaacdec", lines)
        self.assertIn("decoder-audio/mpeg, mpegversion=(int){ 2, 4 }, "
                      "stream-format=(string){ adts, adif, raw };", lines)

    def test_plugin_exports_only_its_entry_points(self):
        out = subprocess.run(["nm", "-D", "--defined-only",
                              os.path.join(BUILD, "gst", "libgstfixaac.so")],
                             stdout=subprocess.PIPE, check=True).stdout.decode()
        names = sorted(line.split()[-1] for line in out.splitlines() if line.strip())
        self.assertEqual(names, ["gst_plugin_fixaac_get_desc", "gst_plugin_fixaac_register"])


class AdtsStreams(Case):
    def test_aacparse_pipeline_gives_the_tools_pcm_for_every_stream(self):
        # ADTS with and without CRC, multi-block frames and ADIF (aacparse
        # passes ADIF through as stream-format=adif).
        rows = manifest()
        self.assertGreaterEqual(len(rows), 40)

        def one(row):
            src = os.path.join(STREAMS, row[0])
            out = self.path(row[0] + ".pcm")
            rc, _, err = launch(f"filesrc location={src} ! aacparse ! fixaacdec ! "
                                f"audio/x-raw,rate={row[1]},channels={row[2]} ! "
                                f"filesink location={out}")
            if rc != 0:
                return f"{row[0]}: gst-launch failed: {err.decode(errors='replace')[:300]}"
            got, want = read(out), cli_raw(src)
            if got != want:
                return f"{row[0]}: {len(got)} PCM bytes differ from the tool's {len(want)}"
            return None

        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            problems = [p for p in pool.map(one, rows) if p]
        self.assertEqual(problems, [])


class Mp4(Case):
    def test_qtdemux_pipeline_gives_the_tools_pcm_of_the_adts_source(self):
        # ffmpeg copies the raw blocks into the MP4 without an edit list (the
        # ADTS source states no encoder delay), so every access unit plays.
        for name in ("s48_clicks_hi", "m44_clicks_lo", "s8_chord_ms", "m96_sweep_hi",
                     "s22_chord_fil", "m11_noise_pns"):
            with self.subTest(stream=name):
                src = os.path.join(STREAMS, name + ".aac")
                m4a = self.path(name + ".m4a")
                make_mp4(src, m4a)
                out = self.path(name + ".pcm")
                rc, _, err = launch(f"filesrc location={m4a} ! qtdemux ! fixaacdec ! "
                                    f"filesink location={out}")
                self.assertEqual(rc, 0, err)
                got, want = read(out), cli_raw(src)
                self.assertGreater(len(got), 0)
                common = min(len(got), len(want))
                self.assertTrue(got[:common] == want[:common], "PCM differs")
                self.assertEqual(len(got), len(want))


    def test_matroskademux_pipeline_gives_the_tools_pcm_of_the_adts_source(self):
        for name in ("s44_chord_lo", "m22_sweep"):
            with self.subTest(stream=name):
                src = os.path.join(STREAMS, name + ".aac")
                mka = self.path(name + ".mka")
                subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", src, "-c",
                                "copy", "-f", "matroska", mka], check=True, timeout=300)
                out = self.path(name + ".pcm")
                rc, _, err = launch(f"filesrc location={mka} ! matroskademux ! fixaacdec ! "
                                    f"filesink location={out}")
                self.assertEqual(rc, 0, err)
                self.assertTrue(read(out) == cli_raw(src), "PCM differs")

    def test_an_edit_list_that_skips_the_priming_is_not_trimmed_twice(self):
        # ffmpeg encoding straight to MP4 writes an edit list that starts
        # 1024 samples in (its encoder's priming). The library drops that
        # frame itself, so the element keeps the container's times: the
        # output is the tool's PCM of the same raw blocks from the first
        # sample on, and as long as the edit (2 s) but for the part of the
        # last frame that qtdemux does not send.
        m4a, adts = self.path("edit.m4a"), self.path("edit.aac")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "aevalsrc=exprs=0.4*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=44100:d=2",
                        "-c:a", "aac", "-b:a", "96k", "-flags", "+bitexact", "-fflags",
                        "+bitexact", "-f", "mp4", m4a], check=True, timeout=300)
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", m4a, "-c", "copy",
                        "-f", "adts", adts], check=True, timeout=300)
        out = self.path("edit.pcm")
        rc, _, err = launch(f"filesrc location={m4a} ! qtdemux ! fixaacdec ! "
                            f"filesink location={out}")
        self.assertEqual(rc, 0, err)
        got, want = read(out), cli_raw(adts)
        self.assertTrue(got == want[:len(got)], "PCM is not the tool's from the first sample")
        self.assertLessEqual(abs(len(got) // 4 - 88200), 1024)


class Stdout(Case):
    def test_diagnostic_text_never_reaches_an_fdsink_on_standard_output(self):
        sample = os.path.join(SOURCE, "samples", "sample.aac")
        frames = adts_frames(read(sample))
        bad = self.path("bad.aac")
        with open(bad, "wb") as f:
            f.write(b"".join(frames[:50] + [max_sfb_63_frame(frames[0])] + frames[50:]))
        # The shared library prints its text for this stream (the tool shows
        # it on standard error) ...
        p = subprocess.run([FIXAAC, "--raw", bad, "-o", self.path("cli.pcm")],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        self.assertIn(ICS_MESSAGE, p.stdout + p.stderr)
        # ... the plugin's copy of the library does not: standard output holds
        # exactly the PCM, which is the clean stream's (the bad frame is
        # rejected before it touches any state), and the bad frame is a warning.
        rc, out, err = gst(["gst-launch-1.0", "-q", "filesrc", f"location={bad}", "!",
                            "aacparse", "!", "fixaacdec", "!", "fdsink", "fd=1"])
        self.assertEqual(rc, 0, err)
        self.assertFalse(b"error!" in out, "diagnostic text inside the PCM on standard output")
        self.assertTrue(out == cli_raw(sample), "standard output is not the clean PCM")


class Readme(Case):
    def test_the_readme_pipeline_writes_the_wav(self):
        lines = [l.strip() for l in open(os.path.join(SOURCE, "README.md"))
                 if l.strip().startswith(README_LINE_START)]
        self.assertEqual(len(lines), 1, "the README shows the song.m4a pipeline once")
        src = os.path.join(STREAMS, "s44_chord_lo.aac")
        make_mp4(src, self.path("song.m4a"))
        rc, out, err = gst(["sh", "-c", lines[0]], cwd=self.dir)
        self.assertEqual(rc, 0, err)
        chunks = wav_chunks(read(self.path("song.wav")))
        tag, ch, rate, byte_rate, align, bits = struct.unpack_from("<HHIIHH", chunks[b"fmt "])
        self.assertEqual((tag, ch, rate, byte_rate, align, bits), (1, 2, 44100, 176400, 4, 16))
        self.assertTrue(chunks[b"data"] == cli_raw(src), "the WAV's PCM is not the tool's")


def main():
    global BUILD, SOURCE, FIXAAC, STREAMS, ENV
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--fixaac", required=True)
    args, rest = parser.parse_known_args()
    BUILD = os.path.abspath(args.build)
    SOURCE = os.path.abspath(args.source)
    FIXAAC = os.path.abspath(args.fixaac)
    STREAMS = os.environ.get("FIXAAC_STREAMS") or os.path.join(BUILD, "streams")
    for tool in ("gst-launch-1.0", "gst-inspect-1.0", "ffmpeg", "nm"):
        if shutil.which(tool) is None:
            sys.exit("pipelines_test.py: %s is needed (see scripts/debian-packages.txt)" % tool)
    registry = tempfile.mkdtemp(prefix="fixaac-gst-registry-")
    ENV = dict(os.environ, GST_PLUGIN_PATH=os.path.join(BUILD, "gst"),
               GST_REGISTRY=os.path.join(registry, "registry.bin"))
    try:
        unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
    finally:
        shutil.rmtree(registry, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""End-to-end tests of the fixaac command-line decoder.

usage: cli_test.py --fixaac PATH --source DIR [unittest arguments, e.g. a class name]

Independent readers check the WAV files: ffprobe/ffmpeg read them back, and
a small RIFF parser here checks the header fields byte for byte.
"""

import argparse
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

FIXAAC = None
SOURCE = None
SAMPLE = None

ICS_MESSAGE = b"error" + b"!" * 47 + b"\n"
FRAMELEN_MESSAGE = b"the aac_infile's freamlen is error!!!\n"
SUMMARY = re.compile(
    r"^fixaac: .*: (\d+) frames decoded \((\d+) output\), (\d+ frames skipped, \d+ bytes skipped|"
    r"frames and bytes skipped n/a \(ADIF\)), (\d+) Hz, (\d+) ch, "
    r"(\d+\.\d{3}) s$")

EXIT_USAGE, EXIT_INPUT, EXIT_OUTPUT, EXIT_NO_AUDIO = 2, 3, 4, 5


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run(args, stdin=None, input_bytes=None):
    """Runs fixaac; returns (exit status, stdout bytes, stderr bytes)."""
    p = subprocess.run([FIXAAC] + args, stdin=stdin, input=input_bytes,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    return p.returncode, p.stdout, p.stderr


def adts_frames(data):
    """Splits an ADTS stream into its frames (the sample has nothing else)."""
    frames, at = [], 0
    while at < len(data):
        assert data[at] == 0xFF and data[at + 1] & 0xF6 == 0xF0, at
        length = ((data[at + 3] & 3) << 11) | (data[at + 4] << 3) | (data[at + 5] >> 5)
        frames.append(data[at:at + length])
        at += length
    return frames


def adts_header(template, length, channel_configuration=None):
    """A 7-byte ADTS header like template's, with a new aac_frame_length."""
    h = bytearray(template[:7])
    h[1] |= 1  # protection_absent: no CRC
    if channel_configuration is not None:
        h[2] = (h[2] & 0xFE) | (channel_configuration >> 2)
        h[3] = (h[3] & 0x3F) | ((channel_configuration & 3) << 6)
    h[3] = (h[3] & 0xFC) | (length >> 11)
    h[4] = (length >> 3) & 0xFF
    h[5] = (h[5] & 0x1F) | ((length & 7) << 5)
    return bytes(h)


def max_sfb_63_frame(template):
    """An ADTS frame whose single_channel_element has a long window with
    max_sfb 63: the decoder prints its ics_info message and rejects the frame
    before any PCM or overlap state is touched."""
    # id_syn_ele 0 (3 bits), element_instance_tag 0 (4), global_gain 100 (8),
    # ics_reserved_bit 0, window_sequence 00, window_shape 0, max_sfb 111111.
    bits = "000" + "0000" + format(100, "08b") + "0" + "00" + "0" + "111111"
    bits = bits.ljust(64, "0")
    payload = int(bits, 2).to_bytes(8, "big")
    assert b"\xff" not in payload
    return adts_header(template, 7 + len(payload)) + payload


def overlong_frame(template):
    """A 5000-byte ADTS frame of channel_configuration 5: longer than the 4608
    bytes AAC_DEC_Decode_Frame can stage, so that call prints its frame-length
    message; AAC_DEC_Decode stages it whole and rejects it (5 channels)."""
    return adts_header(template, 5000, channel_configuration=5) + bytes(5000 - 7)


def adif_from_adts(frames):
    """The same raw data blocks behind an ADIF header: one program config
    element with one front channel pair element, 44.1 kHz, LC."""
    bits = ""
    bits += "0"            # copyright_id_present
    bits += "0" + "0"      # original_copy, home
    bits += "0"            # bitstream_type: constant rate
    bits += format(96000, "023b")  # bitrate
    bits += "0000"         # num_program_config_elements (one)
    bits += format(0, "020b")      # adif_buffer_fullness
    # program_config_element
    bits += "0000" + "01" + "0100"  # element_instance_tag, object_type LC, 44100 Hz
    bits += "0001" + "0000" + "0000" + "00" + "000" + "0000"  # 1 front, no others
    bits += "0" + "0" + "0"         # no mixdowns
    bits += "1" + "0000"            # front_element_is_cpe, tag 0
    bits += "0" * (-len(bits) % 8)  # byte_alignment
    bits += "00000000"              # comment_field_bytes
    bits += "0" * (-len(bits) % 8)  # byte_alignment of the header
    header = b"ADIF" + int(bits, 2).to_bytes(len(bits) // 8, "big")
    return header + b"".join(f[7:] for f in frames)


def parse_wav(data):
    """Returns (riff size, format chunk fields, data size, PCM bytes)."""
    assert data[0:4] == b"RIFF" and data[8:12] == b"WAVE", data[:16]
    riff_size = struct.unpack_from("<I", data, 4)[0]
    assert data[12:16] == b"fmt "
    fmt_size, tag, ch, rate, byte_rate, align, bits = struct.unpack_from("<IHHIIHH", data, 16)
    assert data[36:40] == b"data"
    data_size = struct.unpack_from("<I", data, 40)[0]
    return riff_size, (fmt_size, tag, ch, rate, byte_rate, align, bits), data_size, data[44:]


def ffprobe(path):
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels,duration_ts",
         "-of", "default=noprint_wrappers=1", path],
        stdout=subprocess.PIPE, check=True).stdout.decode()
    return dict(line.split("=", 1) for line in out.split())


def ffmpeg_pcm(path_or_dash, stdin_bytes=None):
    return subprocess.run(
        ["ffmpeg", "-v", "error", "-f", "wav", "-i", path_or_dash, "-f", "s16le", "-"],
        input=stdin_bytes, stdout=subprocess.PIPE, check=True).stdout


def box(kind, *payload):
    body = b"".join(payload)
    return struct.pack(">I4s", 8 + len(body), kind) + body


def full_box(kind, version, flags, *payload):
    return box(kind, struct.pack(">I", (version << 24) | flags), *payload)


def esds(asc):
    dsi = b"\x05" + bytes([len(asc)]) + asc
    dcd = b"\x04" + bytes([13 + len(dsi)]) + b"\x40\x15" + bytes(11) + dsi
    es = b"\x03" + bytes([3 + len(dcd)]) + b"\x00\x01\x00" + dcd
    return full_box(b"esds", 0, 0, es)


def make_mp4(units, asc, rate, channels, handler=b"soun", edit=None):
    """A minimal MP4 file: one track of `units` (access units) in one chunk,
    with the AudioSpecificConfig `asc`; edit = (media_time, duration in ms)."""
    mp4a = box(b"mp4a", bytes(6), struct.pack(">H", 1), bytes(8),
               struct.pack(">HHHHI", channels, 16, 0, 0, rate << 16), esds(asc))
    stsd = full_box(b"stsd", 0, 0, struct.pack(">I", 1), mp4a)
    stts = full_box(b"stts", 0, 0, struct.pack(">III", 1, len(units), 1024))
    stsc = full_box(b"stsc", 0, 0, struct.pack(">IIII", 1, 1, len(units), 1))
    stsz = full_box(b"stsz", 0, 0, struct.pack(">II", 0, len(units)),
                    b"".join(struct.pack(">I", len(u)) for u in units))

    def moov(chunk_offset):
        stco = full_box(b"stco", 0, 0, struct.pack(">II", 1, chunk_offset))
        stbl = box(b"stbl", stsd, stts, stsc, stsz, stco)
        minf = box(b"minf", stbl)
        hdlr = full_box(b"hdlr", 0, 0, bytes(4), handler, bytes(12), b"\x00")
        mdhd = full_box(b"mdhd", 0, 0, struct.pack(">IIII", 0, 0, rate, len(units) * 1024),
                        bytes(4))
        trak = [full_box(b"tkhd", 0, 3, struct.pack(">III", 0, 0, 1), bytes(68))]
        if edit is not None:
            trak.append(box(b"edts", full_box(b"elst", 0, 0, struct.pack(
                ">IIiI", 1, edit[1], edit[0], 0x10000))))
        trak.append(box(b"mdia", mdhd, hdlr, minf))
        mvhd = full_box(b"mvhd", 0, 0, struct.pack(">IIII", 0, 0, 1000, 0), bytes(80))
        return box(b"moov", mvhd, box(b"trak", *trak))

    ftyp = box(b"ftyp", b"M4A \x00\x00\x02\x00isomiso2")
    head = ftyp + moov(0)
    return ftyp + moov(len(head) + 8) + box(b"mdat", *units)


def ffmpeg_encode(path, source, *args):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source,
                    "-c:a", "aac", "-flags", "+bitexact", *args, path], check=True)


def wav_frames(path):
    _, fmt, _, pcm = parse_wav(read(path))
    return fmt, len(pcm) // fmt[5], pcm


class Case(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="fixaac-cli-")
        self.addCleanup(shutil.rmtree, self.tmp)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def raw_of(self, path, *extra):
        rc, out, err = run(["-q", "--raw", *extra, path, "-o", "-"])
        self.assertEqual(rc, 0, err)
        return out

    def summary(self, err):
        lines = err.decode(errors="replace").splitlines()
        self.assertEqual(len(lines), 1, lines)
        m = SUMMARY.match(lines[0])
        self.assertIsNotNone(m, lines[0])
        return m


class Arguments(Case):
    def test_usage_errors_exit_2_with_a_reason(self):
        cases = [
            ([], "no input file given"),
            (["--bogus", SAMPLE], "unknown option '--bogus'"),
            (["--chunk", "0", SAMPLE], "invalid chunk size '0'"),
            (["--chunk", "65537", SAMPLE], "invalid chunk size '65537'"),
            (["--chunk=12x", SAMPLE], "invalid chunk size '12x'"),
            (["--chunk"], "needs a byte count"),
            ([SAMPLE, "-o"], "needs a file name"),
            ([SAMPLE, SAMPLE, "-o", "x.wav"], "-o names one output, but 2 inputs"),
            (["-", SAMPLE], "standard input ('-') can only be the sole input"),
            (["-qx", SAMPLE], "unknown option '-x'"),
            ([SAMPLE, "-o", "a.wav", "-o", "b.wav"], "more than one output"),
            ([SAMPLE, "-o", SAMPLE], "refusing to overwrite"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                rc, out, err = run(args)
                self.assertEqual(rc, EXIT_USAGE, err)
                self.assertIn(reason, err.decode())
                self.assertEqual(out, b"")

    def test_help_states_the_first_frame_rule_streaming_sizes_and_exit_codes(self):
        rc, out, err = run(["--help"])
        self.assertEqual(rc, 0)
        text = out.decode()
        self.assertIn("1024 samples per channel", text)
        self.assertIn("after the first frame", text)
        self.assertIn("0xFFFFFFFF", text)
        for code in range(8):
            self.assertRegex(text, r"\n  %d  " % code)

    def test_version_shows_the_library_text_and_the_tool_version(self):
        rc, out, _ = run(["--version"])
        self.assertEqual(rc, 0)
        self.assertRegex(out.decode(), r"^fixaac \d+\.\d+\.\d+\nlibfixaac 378851\n$")


class Failures(Case):
    def test_missing_or_unreadable_input_exits_3_naming_file_and_cause(self):
        cases = [
            (self.path("absent.aac"), "No such file or directory"),
            (self.tmp, "Is a directory"),
        ]
        for path, cause in cases:
            with self.subTest(path=path):
                rc, _, err = run([path, "-o", self.path("x.wav")])
                self.assertEqual(rc, EXIT_INPUT, err)
                self.assertIn("'%s'" % path, err.decode())
                self.assertIn(cause, err.decode())
                self.assertFalse(os.path.exists(self.path("x.wav")))

    def test_unwritable_output_exits_4_naming_file_and_cause(self):
        os.mkdir(self.path("dir"))
        cases = [
            (self.path("no/such/dir/x.wav"), "No such file or directory"),
            (self.path("dir"), "Is a directory"),
            ("/dev/full", "No space left on device"),
        ]
        for path, cause in cases:
            with self.subTest(path=path):
                rc, _, err = run([SAMPLE, "-o", path])
                self.assertEqual(rc, EXIT_OUTPUT, err)
                self.assertIn("'%s'" % path, err.decode())
                self.assertIn(cause, err.decode())

    def test_a_stream_without_audio_exits_5_and_leaves_no_file(self):
        garbage = bytes((i * 37 + 11) % 251 for i in range(20000))  # no 0xFF at all
        cases = [("garbage", garbage), ("empty", b""), ("one frame", adts_frames(
            read(SAMPLE))[0])]
        for name, data in cases:
            with self.subTest(name):
                src = self.write("in.aac", data)
                rc, out, err = run([src])
                self.assertEqual(rc, EXIT_NO_AUDIO, err)
                self.assertIn("no audio decoded", err.decode())
                self.assertFalse(os.path.exists(self.path("in.wav")))
        # Garbage: every byte is reported as skipped.
        rc, _, err = run([self.write("g.aac", garbage), "-o", self.path("g.wav")])
        self.assertIn(", 20000 bytes skipped,", err.decode())


    def test_a_closed_pipe_is_an_output_error(self):
        p = subprocess.Popen([FIXAAC, "--chunk", "1", SAMPLE, "-o", "-"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(len(p.stdout.read(100)), 100)
        p.stdout.close()  # the reader goes away mid-stream
        err = p.stderr.read()
        p.stderr.close()
        self.assertEqual(p.wait(), EXIT_OUTPUT, err)
        self.assertIn(b"cannot write 'standard output': Broken pipe", err)

    def test_audio_is_not_written_to_a_terminal(self):
        master, slave = pty.openpty()
        p = subprocess.run([FIXAAC, SAMPLE, "-o", "-"], stdout=slave, stderr=subprocess.PIPE)
        os.close(slave)
        os.close(master)
        self.assertEqual(p.returncode, EXIT_USAGE)
        self.assertIn(b"refusing to write audio to a terminal", p.stderr)


class Decoding(Case):
    def test_sample_to_wav_reads_back_through_ffmpeg_with_the_library_pcm(self):
        dst = self.path("sample.wav")
        rc, out, err = run([SAMPLE, "-o", dst])
        self.assertEqual(rc, 0, err)
        self.assertEqual(out, b"")
        m = self.summary(err)
        frames = len(adts_frames(read(SAMPLE)))
        self.assertEqual(int(m.group(1)), frames)
        self.assertEqual(int(m.group(2)), frames - 1)  # the first frame is not output
        self.assertEqual(m.group(3), "0 frames skipped, 0 bytes skipped")
        self.assertEqual((m.group(4), m.group(5)), ("44100", "2"))

        data = read(dst)
        riff, fmt, data_size, pcm = parse_wav(data)
        self.assertEqual(fmt, (16, 1, 2, 44100, 44100 * 4, 4, 16))
        self.assertEqual(data_size, len(data) - 44)
        self.assertEqual(riff, len(data) - 8)
        self.assertEqual(data_size, (frames - 1) * 4096)
        self.assertEqual(float(m.group(6)), round((frames - 1) * 1024 / 44100, 3))

        info = ffprobe(dst)
        self.assertEqual(info, {"sample_rate": "44100", "channels": "2",
                                "duration_ts": str((frames - 1) * 1024)})
        raw = self.raw_of(SAMPLE)
        self.assertEqual(ffmpeg_pcm(dst), raw)
        self.assertEqual(pcm, raw)
        self.assertTrue(any(raw), "the PCM is not all silence")

    def test_mono_stream_at_another_rate_gets_its_own_header(self):
        src = self.path("mono.aac")
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=22050:duration=1", "-c:a", "aac",
                        "-b:a", "48k", "-f", "adts", "-flags", "+bitexact", src], check=True)
        frames = len(adts_frames(read(src)))
        dst = self.path("mono.wav")
        rc, _, err = run(["-q", src, "-o", dst])
        self.assertEqual((rc, err), (0, b""))
        _, fmt, data_size, pcm = parse_wav(read(dst))
        self.assertEqual(fmt, (16, 1, 1, 22050, 44100, 2, 16))
        self.assertEqual(data_size, (frames - 1) * 2048)
        self.assertEqual(ffprobe(dst), {"sample_rate": "22050", "channels": "1",
                                        "duration_ts": str((frames - 1) * 1024)})
        self.assertTrue(pcm == self.raw_of(src, "--frame-api", "--chunk", "5"))

    def test_default_output_name_replaces_the_extension(self):
        src = self.write("song.aac", read(SAMPLE))
        rc, _, err = run(["-q", src])
        self.assertEqual((rc, err), (0, b""))
        self.assertTrue(os.path.exists(self.path("song.wav")))
        rc, _, err = run(["-q", "--raw", src])
        self.assertEqual(os.path.getsize(self.path("song.raw")),
                         os.path.getsize(self.path("song.wav")) - 44)

    def test_chunk_sizes_and_both_calls_give_identical_pcm(self):
        want = self.raw_of(SAMPLE)
        for extra in (["--chunk", "1"], ["--chunk", "7"], ["--chunk", "1000"],
                      ["--chunk", "65536"], ["--frame-api"], ["--frame-api", "--chunk", "1"],
                      ["--frame-api", "--chunk", "13"], ["--frame-api", "--chunk", "65536"]):
            with self.subTest(extra=extra):
                self.assertEqual(self.raw_of(SAMPLE, *extra), want)

    def test_adif_stream_decodes_like_its_adts_twin(self):
        frames = adts_frames(read(SAMPLE))
        src = self.write("sample.adif", adif_from_adts(frames))
        want = self.raw_of(SAMPLE)
        for extra in ([], ["--chunk", "1"], ["--frame-api"]):
            with self.subTest(extra=extra):
                self.assertEqual(self.raw_of(src, *extra), want)
        rc, _, err = run([src, "-o", self.path("adif.wav")])
        self.assertIn("frames and bytes skipped n/a (ADIF)", self.summary(err).group(0))


class Pipes(Case):
    def test_diagnostic_text_goes_to_stderr_and_the_piped_audio_stays_intact(self):
        frames = adts_frames(read(SAMPLE))
        bad = max_sfb_63_frame(frames[0])
        stream = self.write("bad.aac", b"".join(frames[:50] + [bad] + frames[50:]))
        clean = self.path("clean.wav")
        self.assertEqual(run(["-q", SAMPLE, "-o", clean])[0], 0)
        clean_pcm = parse_wav(read(clean))[3]

        # cat stream | fixaac - -o -
        cat = subprocess.Popen(["cat", stream], stdout=subprocess.PIPE)
        rc, out, err = run(["-", "-o", "-"], stdin=cat.stdout)
        cat.stdout.close()
        cat.wait()
        self.assertEqual(rc, 0, err)
        self.assertFalse(b"error!" in out, "diagnostic text inside the audio")
        self.assertEqual(err.count(ICS_MESSAGE), 1, err)
        riff, fmt, data_size, pcm = parse_wav(out)
        self.assertEqual((riff, data_size), (0xFFFFFFFF, 0xFFFFFFFF))  # streaming sizes
        self.assertEqual(fmt[1:4], (1, 2, 44100))
        self.assertTrue(pcm == clean_pcm, "the rejected frame left a trace in the PCM")
        self.assertTrue(ffmpeg_pcm("-", out) == clean_pcm, "ffmpeg reads other PCM")
        self.summary(err.replace(ICS_MESSAGE, b""))  # and one summary line

        # The same text never reaches standard output when writing a file either.
        rc, out, err = run(["--frame-api", stream, "-o", self.path("f.wav")])
        self.assertEqual((rc, out), (0, b""))
        self.assertIn(ICS_MESSAGE, err)

    def test_raw_pcm_through_a_pipe_equals_the_file_decode(self):
        data = read(SAMPLE)
        rc, out, err = run(["-q", "--raw", "-"], input_bytes=data)  # IN '-' defaults to stdout
        self.assertEqual((rc, err), (0, b""))
        dst = self.path("s.wav")
        run(["-q", SAMPLE, "-o", dst])
        self.assertEqual(out, parse_wav(read(dst))[3])

    def test_overlong_frame_prints_its_text_and_decoding_goes_on(self):
        frames = adts_frames(read(SAMPLE))
        stream = read(self.write("long.aac", b"".join(
            frames[:50] + [overlong_frame(frames[0])] + frames[50:])))
        want = self.raw_of(SAMPLE)
        # AAC_DEC_Decode stages the frame whole and steps over it (5 channels);
        # AAC_DEC_Decode_Frame cannot stage it, reports the frame length and
        # searches on. Either way the stream's own frames all come out.
        for extra in ([], ["--frame-api"], ["--frame-api", "--chunk", "100"]):
            with self.subTest(extra=extra):
                rc, out, err = run(["--raw", *extra, "-", "-o", "-"], input_bytes=stream)
                self.assertEqual(rc, 0, err)
                self.assertFalse(FRAMELEN_MESSAGE in out, "diagnostic text inside the audio")
                self.assertTrue(out == want, "PCM differs from the clean stream's")
                if extra:
                    self.assertEqual(err.count(FRAMELEN_MESSAGE), 1, err)
                self.summary(err.replace(FRAMELEN_MESSAGE, b""))


class ProgressIndicator(Case):
    def test_progress_shows_on_a_terminal_for_large_input_only(self):
        big = self.path("zeros.aac")
        with open(big, "wb") as f:
            f.truncate(9 << 20)

        def stderr_on_pty(path):
            master, slave = pty.openpty()
            p = subprocess.Popen([FIXAAC, path, "-o", self.path("z.wav")],
                                 stdout=subprocess.DEVNULL, stderr=slave)
            os.close(slave)
            text = b""
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                text += chunk
            os.close(master)
            return p.wait(), text.decode(errors="replace")

        rc, text = stderr_on_pty(big)
        self.assertEqual(rc, EXIT_NO_AUDIO)
        self.assertIn("of 9.0 MiB", text)
        rc, text = stderr_on_pty(SAMPLE)
        self.assertEqual(rc, 0)
        self.assertNotIn("MiB", text)
        # Not a terminal: never.
        rc, _, err = run([big, "-o", self.path("z.wav")])
        self.assertNotIn(b"MiB", err)


class Mp4Input(Case):
    """The project's MP4 set (scripts/make_mp4_streams.sh): exact length where
    the file has an edit list, and the PCM of the ADTS twin."""

    @classmethod
    def setUpClass(cls):
        cls.set_dir = tempfile.mkdtemp(prefix="fixaac-mp4-")
        subprocess.run(["sh", os.path.join(SOURCE, "scripts", "make_mp4_streams.sh"), cls.set_dir],
                       check=True)
        with open(os.path.join(cls.set_dir, "manifest.txt")) as f:
            cls.files = [line.split() for line in f if line.strip()]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.set_dir)

    def test_every_file_has_the_source_length_and_the_pcm_of_its_adts_twin(self):
        self.assertEqual(len(self.files), 10)
        for name, muxer, rate, channels, samples in self.files:
            with self.subTest(name):
                src = os.path.join(self.set_dir, name)
                twin = os.path.join(self.set_dir, name.rsplit(".", 1)[0] + ".aac")
                dst = self.path("out.wav")
                rc, _, err = run([src, "-o", dst])
                self.assertEqual(rc, 0, err)
                m = self.summary(err)
                self.assertEqual((m.group(4), m.group(5)), (rate, channels))
                fmt, frames, pcm = wav_frames(dst)
                self.assertEqual(fmt[2:4], (int(channels), int(rate)))
                twin_pcm = self.raw_of(twin)
                if name.startswith("frag_"):
                    # Fragmented files carry no edit list: all decoded frames.
                    self.assertEqual(pcm, twin_pcm)
                    self.assertGreater(frames, int(samples))
                else:
                    self.assertEqual(frames, int(samples))
                    self.assertEqual(pcm, twin_pcm[:len(pcm)])
                self.assertTrue(any(pcm))
                # Detected by content: the name does not matter, and a pipe works.
                renamed = self.write("track.aac", read(src))
                self.assertEqual(self.raw_of(renamed), pcm)
                rc, out, err = run(["-q", "--raw", "--frame-api", "--chunk", "7", "-", "-o", "-"],
                                   input_bytes=read(src))
                self.assertEqual((rc, err), (0, b""))
                self.assertEqual(out, pcm)

    def test_edit_list_start_other_than_the_priming(self):
        frames = adts_frames(read(SAMPLE))
        units = [f[7:] for f in frames[:40]]
        asc = b"\x12\x10"  # LC, 44.1 kHz, stereo
        plain = self.raw_of(self.write("plain.mp4", make_mp4(units, asc, 44100, 2)))
        self.assertEqual(len(plain), 39 * 4096)
        cases = [
            # media_time, duration in ms: the expected PCM (4 bytes a sample)
            (1024, 500, plain[:22050 * 4]),
            (1524, 500, plain[500 * 4:(500 + 22050) * 4]),        # 500 samples more priming
            (0, 500, bytes(1024 * 4) + plain[:(22050 - 1024) * 4]),  # no priming: silence first
            (1024, 0, plain),                                       # duration 0: to the end
        ]
        for media_time, duration, want in cases:
            with self.subTest(media_time=media_time, duration=duration):
                src = self.write("e.m4a", make_mp4(units, asc, 44100, 2, edit=(media_time, duration)))
                self.assertEqual(self.raw_of(src), want)


def adts_with(data, profile=None, rate_index=None):
    """The ADTS stream with every header's profile or rate index replaced."""
    out = bytearray()
    for f in adts_frames(data):
        f = bytearray(f)
        if profile is not None:
            f[2] = (f[2] & 0x3F) | (profile << 6)
        if rate_index is not None:
            f[2] = (f[2] & 0xC3) | (rate_index << 2)
        out += f
    return bytes(out)


class Refusals(Case):
    """Streams refused or warned about from their own headers."""

    def streams(self):
        sine = "sine=frequency=500:sample_rate=44100:duration=1"
        made = {}
        for name, args in [("c6", ["-ac", "6"]), ("c3", ["-af", "aformat=channel_layouts=3.0"]),
                           ("c3pce", ["-ac", "3"]),
                           ("main", ["-profile:a", "aac_main", "-aac_pred", "1"])]:
            path = self.path(name + ".aac")
            ffmpeg_encode(path, sine, *args, "-f", "adts")
            made[name] = read(path)
        for name, source in [("s22", "sine=frequency=500:sample_rate=22050:duration=1"),
                             ("m22", "sine=frequency=700:sample_rate=22050:duration=1")]:
            path = self.path(name + ".aac")
            ffmpeg_encode(path, source, *(["-ac", "2"] if name == "s22" else []), "-f", "adts")
            made[name] = [f[7:] for f in adts_frames(read(path))]
        sample = read(SAMPLE)
        units = [f[7:] for f in adts_frames(sample)[:20]]
        made["r7350"] = adts_with(sample, rate_index=12)
        made["ssr"] = adts_with(sample, profile=2)
        made["ltp"] = adts_with(sample, profile=3)
        # LC 22.05 kHz core with SBR to 44.1 kHz, signalled by the sync extension.
        made["sbr_mp4"] = make_mp4(made.pop("s22"), bytes([0x13, 0x90, 0x56, 0xE5, 0xA0]), 44100, 2)
        # A mono core with SBR and PS: hierarchical signalling, object type 29.
        made["ps_mp4"] = make_mp4(made.pop("m22"), bytes([0xEB, 0x8A, 0x08]), 44100, 1)
        made["c6_mp4"] = make_mp4(units, b"\x12\x30", 44100, 6)
        made["r7350_mp4"] = make_mp4(units, b"\x16\x10", 7350, 2)
        made["empty_mp4"] = make_mp4([], b"\x12\x10", 44100, 2)
        made["video_mp4"] = make_mp4(units, b"\x12\x10", 44100, 2, handler=b"vide")
        made["ac3_mp4"] = make_mp4(units, b"\x12\x10", 44100, 2).replace(b"mp4a", b"ac-3")
        mp4 = make_mp4(units, b"\x12\x10", 44100, 2)
        at = mp4.index(b"stsz")
        made["broken_mp4"] = mp4[:at + 12] + b"\xff\xff\xff\xff" + mp4[at + 16:]
        return made

    def test_table_of_refusals_and_warnings(self):
        made = self.streams()
        EXIT_UNSUPPORTED = 6
        cases = [
            ("c6", EXIT_UNSUPPORTED, "6-channel streams are not supported (fixaac decodes mono and stereo)"),
            ("c3", EXIT_UNSUPPORTED, "3-channel streams are not supported (fixaac decodes mono and stereo)"),
            ("c3pce", EXIT_UNSUPPORTED, "channel configuration 0 (channels given by a program "
                                        "config element) is not supported"),
            ("r7350", EXIT_UNSUPPORTED, "sampling rate 7350 Hz is not supported"),
            ("ssr", EXIT_UNSUPPORTED, "AAC SSR streams are not supported"),
            ("ltp", EXIT_UNSUPPORTED, "AAC LTP streams are not supported"),
            ("c6_mp4", EXIT_UNSUPPORTED, "6-channel streams are not supported (fixaac decodes mono and stereo)"),
            ("r7350_mp4", EXIT_UNSUPPORTED, "sampling rate 7350 Hz is not supported"),
            ("ac3_mp4", EXIT_UNSUPPORTED, "the audio track is 'ac-3', not AAC"),
            ("empty_mp4", EXIT_NO_AUDIO, "the audio track holds no samples"),
            ("video_mp4", EXIT_NO_AUDIO, "the MP4 file has no audio track"),
            ("broken_mp4", EXIT_INPUT, "broken MP4 file: the 'stsz' box"),
            ("main", 0, "Main-profile stream: prediction is ignored"),
            ("sbr_mp4", 0, "SBR (HE-AAC) is ignored: the output is the AAC-LC core at 22050 Hz"),
            ("ps_mp4", 0, "SBR and parametric stereo (HE-AAC v2) are ignored: the output is the "
                          "AAC-LC core at 22050 Hz, mono"),
        ]
        for name, code, message in cases:
            with self.subTest(name):
                src = self.write(name + ".in", made[name])
                dst = self.path(name + ".wav")
                rc, _, err = run([src, "-o", dst])
                self.assertEqual(rc, code, err)
                lines = err.decode().splitlines()
                self.assertTrue(lines[0].startswith("fixaac: %s: %s" % (src, message)), lines)
                if code:
                    self.assertEqual(len(lines), 1, lines)  # one line, nothing else
                    self.assertFalse(os.path.exists(dst))
                else:
                    self.assertEqual(len(lines), 2, lines)  # the warning, the summary
                    self.assertGreater(len(parse_wav(read(dst))[3]), 0)
                    rc, _, err = run(["-q", src, "-o", dst])  # -q silences warnings
                    self.assertEqual((rc, err), (0, b""))

    def test_a_stream_that_yields_no_audio_never_exits_0(self):
        made = self.streams()
        frames = adts_frames(read(SAMPLE))
        inputs = dict(made)
        inputs.pop("main")
        inputs.pop("sbr_mp4")
        inputs.pop("ps_mp4")
        inputs.update({
            "empty": b"",
            "garbage": bytes((i * 37 + 11) % 251 for i in range(5000)),
            "one frame": frames[0],
            "headers only": b"".join(adts_header(f, 7) for f in frames[:30]),
            "ADIF header only": adif_from_adts([])[:-1] + b"\x00",
            "MP4 without mdat": make_mp4([f[7:] for f in frames[:20]], b"\x12\x10", 44100, 2)[
                :-sum(len(f) - 7 for f in frames[:20]) - 8],
            "zeros": bytes(30000),
        })
        for name, data in inputs.items():
            for extra in ([], ["--frame-api"], ["--raw"]):
                with self.subTest(name=name, extra=extra):
                    rc, out, err = run(["-q", *extra, "-", "-o", "-"], input_bytes=data)
                    self.assertNotEqual(rc, 0, err)
                    self.assertEqual(out, b"")


class Parts(Case):
    """Several inputs, and streams that change format in the middle."""

    def two_formats(self):
        mono = self.path("m22.aac")
        ffmpeg_encode(mono, "sine=frequency=300:sample_rate=22050:duration=1", "-f", "adts")
        return read(SAMPLE), read(mono)

    def test_a_change_of_format_stops_the_output_or_splits_it(self):
        first, second = self.two_formats()
        src = self.write("both.aac", first + second)
        dst = self.path("both.wav")
        rc, _, err = run([src, "-o", dst])
        self.assertEqual(rc, 7, err)
        self.assertIn("the stream changes from 44100 Hz, 2 ch to 22050 Hz, 1 ch after %d bytes"
                      % len(first), err.decode())
        self.assertEqual(parse_wav(read(dst))[3], self.raw_of(SAMPLE))
        for extra in ([], ["--frame-api", "--chunk", "3"]):
            with self.subTest(extra=extra):
                rc, _, err = run(["--split", *extra, src, "-o", dst])
                self.assertEqual(rc, 0, err)
                self.assertEqual(parse_wav(read(dst))[3], self.raw_of(SAMPLE))
                _, fmt, _, pcm = parse_wav(read(self.path("both-2.wav")))
                self.assertEqual(fmt[2:4], (1, 22050))
                self.assertEqual(pcm, self.raw_of(self.write("m.aac", second)))
                self.assertEqual(len(err.decode().splitlines()), 3, err)  # change, 2 summaries

    def test_several_inputs_each_to_its_own_file(self):
        first, second = self.two_formats()
        a = self.write("a.aac", first)
        b = self.write("b.aac", second)
        missing = self.path("missing.aac")
        rc, _, err = run(["-q", a, missing, b])
        self.assertEqual(rc, EXIT_INPUT, err)  # the first failure's status; the rest is done
        self.assertEqual(parse_wav(read(self.path("a.wav")))[3], self.raw_of(a))
        self.assertEqual(parse_wav(read(self.path("b.wav")))[3], self.raw_of(b))

    def test_combined_short_options_and_the_raw_warning(self):
        for args in (["-qo", self.path("x.wav"), SAMPLE], ["-qo" + self.path("x.wav"), SAMPLE]):
            with self.subTest(args=args):
                os.path.exists(self.path("x.wav")) and os.remove(self.path("x.wav"))
                rc, _, err = run(args)
                self.assertEqual((rc, err), (0, b""))
                self.assertEqual(parse_wav(read(self.path("x.wav")))[3], self.raw_of(SAMPLE))
        rc, _, err = run(["--raw", SAMPLE, "-o", self.path("r.wav")])
        self.assertEqual(rc, 0)
        self.assertIn("gets bare PCM without a WAV header (--raw)", err.decode().splitlines()[0])
        self.assertEqual(read(self.path("r.wav")), self.raw_of(SAMPLE))


def main():
    global FIXAAC, SOURCE, SAMPLE
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixaac", required=True)
    parser.add_argument("--source", required=True)
    args, rest = parser.parse_known_args()
    FIXAAC = os.path.abspath(args.fixaac)
    SOURCE = os.path.abspath(args.source)
    SAMPLE = os.path.join(SOURCE, "samples", "sample.aac")
    for tool in ("ffmpeg", "ffprobe"):
        if shutil.which(tool) is None:
            sys.exit("cli_test.py: %s is needed (see scripts/debian-packages.txt)" % tool)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

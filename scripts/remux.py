#!/usr/bin/env python3
"""Rewrites the transport of ADTS test streams without touching a raw data block.

Every command writes its output stream and, beside it, OUT.blocks: one line per
raw data block with the number of bytes the decoder consumes for it (the ADTS
header is counted with the first block of its frame, the ADIF header with the
first block of the stream). The stream tests check the decoder against these
counts.

Usage:
  remux.py blocks IN.aac                 write IN.aac.blocks for a plain ADTS stream
  remux.py crc IN.aac OUT.aac            9-byte headers (protection_absent 0, crc_check)
  remux.py multi IN.aac OUT.aac          2 to 4 raw_data_blocks per ADTS frame
  remux.py adif VARIANT IN.aac OUT.aac   ADIF header with one program_config_element
  remux.py mp4 IN.aac OUT.m4a            the same raw blocks in an MP4 file (for faad)
  remux.py info FILE                     prints: format rate channels blocks md5
  remux.py chan0 CHANNELS IN.f32 OUT.f32 keeps channel 0 of interleaved float PCM

Only the Python standard library is used.
"""
import array
import hashlib
import sys

SAMPLE_RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                16000, 12000, 11025, 8000]


class BitWriter:
    """MSB-first bit writer; the bit position counts from the start of the stream."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.nbits = 0

    def put(self, value, width):
        if value < 0 or value >= (1 << width):
            raise ValueError(f'{value} does not fit {width} bits')
        for i in range(width - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.nbits += 1
            if self.nbits == 8:
                self.out.append(self.acc)
                self.acc = 0
                self.nbits = 0

    def align(self):
        while self.nbits:
            self.put(0, 1)

    def data(self):
        if self.nbits:
            raise ValueError('stream not byte aligned')
        return bytes(self.out)


def bits(data, pos, width):
    """Reads width bits MSB-first from data starting at bit pos."""
    v = 0
    for i in range(pos, pos + width):
        v = (v << 1) | ((data[i >> 3] >> (7 - (i & 7))) & 1)
    return v


class BitReader:
    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos

    def get(self, width):
        v = bits(self.data, self.pos, width)
        self.pos += width
        return v


def read_adts(data):
    """Splits a stream of single-block ADTS frames into (header fields, raw block)."""
    frames = []
    pos = 0
    while pos < len(data):
        if len(data) - pos < 7 or data[pos] != 0xFF or (data[pos + 1] & 0xF6) != 0xF0:
            raise ValueError(f'no ADTS header at byte {pos}')
        p = pos * 8
        h = {
            'id': bits(data, p + 12, 1),
            'protection_absent': bits(data, p + 15, 1),
            'profile': bits(data, p + 16, 2),
            'sfi': bits(data, p + 18, 4),
            'private': bits(data, p + 22, 1),
            'chan_config': bits(data, p + 23, 3),
            'original_copy': bits(data, p + 26, 1),
            'home': bits(data, p + 27, 1),
            'length': bits(data, p + 30, 13),
            'fullness': bits(data, p + 43, 11),
            'blocks': bits(data, p + 54, 2) + 1,
        }
        if h['blocks'] != 1 or h['protection_absent'] != 1:
            raise ValueError(f'frame at byte {pos} is not a plain single-block frame')
        if h['length'] < 7 or pos + h['length'] > len(data):
            raise ValueError(f'bad aac_frame_length at byte {pos}')
        frames.append((h, data[pos + 7:pos + h['length']]))
        pos += h['length']
    if not frames:
        raise ValueError('empty stream')
    return frames


def crc16(data):
    """CRC-16 with polynomial 0x8005, initial value 0xFFFF, MSB first."""
    crc = 0xFFFF
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) if crc & 0x8000 else (crc << 1)
            crc &= 0xFFFF
    return crc


def adts_header(h, length, blocks, protected):
    w = BitWriter()
    w.put(0xFFF, 12)
    w.put(h['id'], 1)
    w.put(0, 2)                      # layer
    w.put(0 if protected else 1, 1)  # protection_absent
    w.put(h['profile'], 2)
    w.put(h['sfi'], 4)
    w.put(h['private'], 1)
    w.put(h['chan_config'], 3)
    w.put(h['original_copy'], 1)
    w.put(h['home'], 1)
    w.put(0, 1)                      # copyright_identification_bit
    w.put(0, 1)                      # copyright_identification_start
    w.put(length, 13)
    w.put(h['fullness'], 11)
    w.put(blocks - 1, 2)             # number_of_raw_data_blocks_in_frame
    return w.data()


def write(path, data, counts):
    with open(path, 'wb') as f:
        f.write(data)
    with open(path + '.blocks', 'w') as f:
        f.write(''.join(f'{c}\n' for c in counts))


def cmd_blocks(src):
    frames = read_adts(open(src, 'rb').read())
    write(src, open(src, 'rb').read(), [7 + len(b) for _, b in frames])


def cmd_crc(src, dst):
    # The decoder stores crc_check without verifying it. The value written
    # here is a CRC-16 over the header's first 7 bytes and the whole raw
    # block, which keeps the field from being constant.
    out = bytearray()
    counts = []
    for h, block in read_adts(open(src, 'rb').read()):
        length = 9 + len(block)
        if length > 8191:
            raise ValueError('frame too long for aac_frame_length')
        head = adts_header(h, length, 1, True)
        crc = crc16(head + block)
        out += head + bytes([crc >> 8, crc & 0xFF]) + block
        counts.append(length)
    write(dst, bytes(out), counts)


def cmd_multi(src, dst):
    # Groups of 2, 3, 4, 2, 3, 4, ... blocks; a group that would exceed the
    # decoder's limit of 1024 bytes per configured channel (header included)
    # is shrunk, down to a single block if need be.
    frames = read_adts(open(src, 'rb').read())
    out = bytearray()
    counts = []
    sizes = {}
    i = 0
    want = 2
    while i < len(frames):
        h = frames[i][0]
        limit = 1024 * h['chan_config']
        n = min(want, len(frames) - i)
        while n > 1 and 7 + sum(len(b) for _, b in frames[i:i + n]) > limit:
            n -= 1
        group = [b for _, b in frames[i:i + n]]
        out += adts_header(h, 7 + sum(len(b) for b in group), n, False)
        for k, b in enumerate(group):
            out += b
            counts.append(len(b) + (7 if k == 0 else 0))
        sizes[n] = sizes.get(n, 0) + 1
        i += n
        want = 2 + (want - 1) % 3
    write(dst, bytes(out), counts)
    print(f'{dst}: frames by block count ' +
          ', '.join(f'{k}: {sizes[k]}' for k in sorted(sizes)))


def pce(w, h, variant):
    """program_config_element for a mono or stereo stream."""
    stereo = h['chan_config'] == 2
    w.put(0, 4)                      # element_instance_tag
    w.put(h['profile'], 2)           # object_type: the ADTS profile of the twin
    w.put(h['sfi'], 4)
    lfe_form = stereo and variant == 2
    w.put(1, 4)                      # num_front_channel_elements
    w.put(0, 4)                      # num_side_channel_elements
    w.put(0, 4)                      # num_back_channel_elements
    w.put(1 if lfe_form else 0, 2)   # num_lfe_channel_elements
    w.put(0, 3)                      # num_assoc_data_elements
    w.put(0, 4)                      # num_valid_cc_elements
    if variant == 1:
        w.put(1, 1)                  # mono_mixdown_present
        w.put(0, 4)                  # mono_mixdown_element_number
        w.put(1, 1)                  # stereo_mixdown_present
        w.put(0, 4)
        w.put(1, 1)                  # matrix_mixdown_idx_present
        w.put(2, 2)                  # matrix_mixdown_idx
        w.put(1, 1)                  # pseudo_surround_enable
    else:
        w.put(0, 3)
    # A stereo stream is described by one front CPE, or in variant 2 by one
    # front SCE plus one LFE (both count two channels).
    w.put(1 if stereo and not lfe_form else 0, 1)  # front_element_is_cpe
    w.put(0, 4)                      # front_element_tag_select
    if lfe_form:
        w.put(0, 4)                  # lfe_element_tag_select
    w.align()
    comment = b'fixaac test stream' if variant == 1 else b''
    w.put(len(comment), 8)           # comment_field_bytes
    for c in comment:
        w.put(c, 8)


def cmd_adif(variant, src, dst):
    # Variant 0: bitstream_type 1 (variable rate), no copyright id, no
    # comment. Variant 1: copyright id, bitstream_type 0 with
    # adif_buffer_fullness, all three mixdown fields, a comment. Variant 2:
    # like 0, a stereo stream described as SCE + LFE.
    variant = int(variant)
    frames = read_adts(open(src, 'rb').read())
    h = frames[0][0]
    w = BitWriter()
    for c in b'ADIF':
        w.put(c, 8)
    w.put(1 if variant == 1 else 0, 1)   # copyright_id_present
    if variant == 1:
        for c in b'fixaac-ID':
            w.put(c, 8)
    w.put(0, 1)                          # original_copy
    w.put(0, 1)                          # home
    bitstream_type = 0 if variant == 1 else 1
    w.put(bitstream_type, 1)
    total = sum(len(b) for _, b in frames)
    rate = SAMPLE_RATES[h['sfi']]
    w.put(min(total * 8 * rate // (1024 * len(frames)), (1 << 23) - 1), 23)  # bitrate
    w.put(0, 4)                          # num_program_config_elements
    if bitstream_type == 0:
        w.put(6144 * h['chan_config'] // 2, 20)  # adif_buffer_fullness
    pce(w, h, variant)
    w.align()
    head = w.data()
    blocks = [b for _, b in frames]
    counts = [len(b) for b in blocks]
    counts[0] += len(head)
    write(dst, head + b''.join(blocks), counts)

def box(kind, *payload):
    body = b''.join(payload)
    return (8 + len(body)).to_bytes(4, 'big') + kind + body


def full_box(kind, version, flags, *payload):
    return box(kind, bytes([version]) + flags.to_bytes(3, 'big'), *payload)


def descriptor(tag, *payload):
    body = b''.join(payload)
    if len(body) >= 128:
        raise ValueError('descriptor too long for a one-byte length')
    return bytes([tag, len(body)]) + body


def u32(*values):
    return b''.join(v.to_bytes(4, 'big') for v in values)


def u16(*values):
    return b''.join(v.to_bytes(2, 'big') for v in values)


def cmd_mp4(src, dst):
    # faad's command line decodes ADTS and ADIF streams of 24 kHz and below
    # at twice their rate (it allows for SBR that is not signalled). In an
    # MP4 file the AudioSpecificConfig can say that there is no SBR: after
    # the GASpecificConfig comes the sync extension 0x2b7 with
    # extensionAudioObjectType 5 (SBR) and sbrPresentFlag 0. Then faad
    # decodes at the core rate. The file holds one track with every raw
    # block as a sample, all in one chunk, and the moov box at the end.
    frames = read_adts(open(src, 'rb').read())
    h = frames[0][0]
    rate = SAMPLE_RATES[h['sfi']]
    asc = BitWriter()
    asc.put(h['profile'] + 1, 5)     # audioObjectType
    asc.put(h['sfi'], 4)             # samplingFrequencyIndex
    asc.put(h['chan_config'], 4)     # channelConfiguration
    asc.put(0, 3)                    # frameLengthFlag, dependsOnCoreCoder, extensionFlag
    asc.put(0x2B7, 11)               # syncExtensionType
    asc.put(5, 5)                    # extensionAudioObjectType: SBR
    asc.put(0, 1)                    # sbrPresentFlag
    asc.align()
    blocks = [b for _, b in frames]
    count = len(blocks)
    duration = 1024 * count
    matrix = u32(0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)
    ftyp = box(b'ftyp', b'M4A ', u32(0x200), b'isomiso2mp41')
    mdat = box(b'mdat', *blocks)
    esds = full_box(b'esds', 0, 0, descriptor(
        3, u16(1), b'\x00',
        descriptor(4, b'\x40\x15', (6144 * h['chan_config'] // 8).to_bytes(3, 'big'), u32(0, 0),
                   descriptor(5, asc.data())),
        descriptor(6, b'\x02')))
    mp4a = box(b'mp4a', bytes(6), u16(1), bytes(8), u16(h['chan_config'], 16, 0, 0),
               u32(min(rate, 65535) << 16), esds)
    stbl = box(b'stbl',
               full_box(b'stsd', 0, 0, u32(1), mp4a),
               full_box(b'stts', 0, 0, u32(1, count, 1024)),
               full_box(b'stsc', 0, 0, u32(1, 1, count, 1)),
               full_box(b'stsz', 0, 0, u32(0, count), *[u32(len(b)) for b in blocks]),
               full_box(b'stco', 0, 0, u32(1, len(ftyp) + 8)))
    minf = box(b'minf',
               full_box(b'smhd', 0, 0, u16(0, 0)),
               box(b'dinf', full_box(b'dref', 0, 0, u32(1), full_box(b'url ', 0, 1))),
               stbl)
    mdia = box(b'mdia',
               full_box(b'mdhd', 0, 0, u32(0, 0, rate, duration), u16(0x55C4, 0)),
               full_box(b'hdlr', 0, 0, u32(0), b'soun', u32(0, 0, 0), b'SoundHandler\x00'),
               minf)
    trak = box(b'trak',
               full_box(b'tkhd', 0, 3, u32(0, 0, 1, 0, duration, 0, 0), u16(0, 0, 0x100, 0), matrix,
                        u32(0, 0)),
               mdia)
    moov = box(b'moov',
               full_box(b'mvhd', 0, 0, u32(0, 0, rate, duration, 0x10000), u16(0x100, 0), u32(0, 0),
                        matrix, u32(0, 0, 0, 0, 0, 0, 2)),
               trak)
    with open(dst, 'wb') as f:
        f.write(ftyp + mdat + moov)


def cmd_info(path):
    data = open(path, 'rb').read()
    counts = [int(x) for x in open(path + '.blocks').read().split()]
    if sum(counts) != len(data):
        raise ValueError(f'{path}.blocks does not add up to the file size')
    if data[:4] == b'ADIF':
        r = BitReader(data, 32)
        if r.get(1):                     # copyright_id_present
            r.get(72)
        r.get(2)                         # original_copy, home
        btype = r.get(1)
        r.get(23)                        # bitrate
        if r.get(4) != 0:
            raise ValueError('only one program_config_element is written')
        if btype == 0:
            r.get(20)                    # adif_buffer_fullness
        r.get(6)                         # element_instance_tag, object_type
        sfi = r.get(4)
        counts_fsb = [r.get(4), r.get(4), r.get(4)]
        lfe = r.get(2)
        r.get(3 + 4)                     # assoc data, valid cc counts
        for width in (4, 4, 3):          # the three mixdown fields
            if r.get(1):
                r.get(width)
        cpes = 0
        for _ in range(sum(counts_fsb)):
            cpes += r.get(1)
            r.get(4)
        channels = sum(counts_fsb) + cpes + lfe
        fmt = 'adif'
    else:
        sfi = bits(data, 18, 4)
        channels = bits(data, 23, 3)
        fmt = 'adts'
    print(fmt, SAMPLE_RATES[sfi], channels, len(counts), hashlib.md5(data).hexdigest())


def cmd_chan0(channels, src, dst):
    pcm = array.array('f')
    pcm.frombytes(open(src, 'rb').read())
    n = int(channels)
    out = pcm[0::n]
    with open(dst, 'wb') as f:
        f.write(out.tobytes())


def main(argv):
    commands = {
        'blocks': (cmd_blocks, 1), 'crc': (cmd_crc, 2), 'multi': (cmd_multi, 2),
        'adif': (cmd_adif, 3), 'mp4': (cmd_mp4, 2), 'info': (cmd_info, 1), 'chan0': (cmd_chan0, 3),
    }
    if len(argv) < 2 or argv[1] not in commands or len(argv) - 2 != commands[argv[1]][1]:
        sys.stderr.write(__doc__)
        return 2
    if sys.byteorder != 'little' and argv[1] == 'chan0':
        raise SystemExit('chan0 expects a little-endian host')
    commands[argv[1]][0](*argv[2:])
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

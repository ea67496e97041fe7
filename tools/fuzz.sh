#!/bin/bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and UBSan), replays each target's seed
# corpus (made from the test fixtures), then fuzzes each target for FUZZ_SECONDS seconds (5 unless set).
# A crash, a leak, a sanitizer report or a hang stops the script; the input is kept in build/fuzz/findings/.
# Fuzz longer: FUZZ_SECONDS=600 bash tools/fuzz.sh (new inputs are kept in build/fuzz/corpus/).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-5}"
jobs="${FUZZ_JOBS:-$(nproc)}"
cc="$(command -v clang-14 || command -v clang || true)"
cxx="$(command -v clang++-14 || command -v clang++ || true)"
if [[ -z "$cc" || -z "$cxx" ]]; then
  echo "fuzz: clang is missing (bash tools/deps.sh installs it)" >&2
  exit 1
fi
build=build/fuzz
# A build type of its own: light optimisation and line tables only, which builds fast and still symbolizes.
flags="-O1 -gline-tables-only"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Fuzz -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DKVO_FUZZ=ON -DKVO_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz

# Seeds: fixture files as they are, and the lists and patches the tests write inline, one per file.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"/{midifile,patch,jxmlfile,markupdoc,rhythm,scenario,soundfile,picture} "$build/corpus" "$build/findings"
# Each file under its path's name, so fixtures of the same name in two folders are both kept.
seed() {
  local kind="$1" f
  shift
  for f in "$@"; do cp "$f" "$seeds/$kind/${f//\//_}"; done
}
seed midifile tests/objects/fixtures/midi/*.mid tests/scenarios/documents/*.mid
seed patch tests/scenarios/*/*.json
seed jxmlfile tests/modules/jxmlfile/* tests/modules/jxml-stash/*.xml tests/objects/fixtures/documents/*.xml \
  tests/objects/lists/*.xml tests/objects/marks/*.xml
seed markupdoc tests/modules/markupdoc/*.xml tests/objects/fixtures/documents/*.xml tests/scenarios/documents/*.xml
seed scenario tests/scenarios/*.kvs examples/*.kvs
mapfile -t sounds < <(find tests examples -type f \( -name '*.wav' -o -name '*.flac' -o -name '*.ogg' -o -name '*.aif*' \))
seed soundfile "${sounds[@]}"
seed picture $(git ls-files tests resources | grep -iE '\.(png|jpe?g)$')
python3 - "$seeds" <<'PY'
import glob, re, sys
seeds = sys.argv[1]
def put(kind, texts):
    for i, t in enumerate(dict.fromkeys(texts)):
        open(f"{seeds}/{kind}/inline-{i}", "w").write(t)
patch = "".join(open(f).read() for f in sorted(glob.glob("tests/host/patch*_test.cpp")))
put("patch", re.findall(r'R"\((\{.*?\})\)"', patch, re.S))
rhythm = re.findall(r'^\s*\{"([^"]*)"', open("tests/modules/musicscore_rhythm_test.cpp").read(), re.M)
for f in glob.glob("tests/**/*.kvs", recursive=True) + glob.glob("examples/*.kvs"):
    rhythm += re.findall(r'^send \S+ rhythm (.*)$', open(f).read(), re.M)
put("rhythm", rhythm)
# Internal subsets of parameter entities, read as declarations the usual way and multiplying, so that the
# fuzzer starts at the entity budget's hook in the declaration; both XML libraries parse through it.
laughs = '<!ENTITY % p0 "<!ENTITY x \'y\'>">' + "".join(
    f'<!ENTITY % p{i} "{("&#37;p%d;" % (i - 1)) * 10}">' for i in range(1, 5))
# General entities that multiply, in an attribute value, where libxml2 expands them to check them: a file
# that declares them is read within libxml2's own limits even where long texts are allowed.
attr_laughs = "<!ENTITY a0 'aaaaaaaaaa'>" + "".join(f"<!ENTITY a{i} '{('&a%d;' % (i - 1)) * 10}'>" for i in range(1, 6))
subsets = ["<!DOCTYPE r [<!ENTITY % d \"<!ENTITY a 'A'><!ENTITY b '<i>B</i>'>\"> %d;]><r>&a;&b;</r>",
           f"<!DOCTYPE r [{laughs}%p4;]><r/>",
           f"<!DOCTYPE resourcefile [{attr_laughs}]><resourcefile><resource><image number='&a5;'>00</image>"
           "</resource></resourcefile>"]
# Elements of more attributes than libxml2 is handed at once, plain, namespaced and defaulted by a DTD.
many = " ".join(f"a{i}='{i}'" for i in range(40))
wide = ["<resourcefile><resource><TEXT number='1' " + many + ">x</TEXT></resource></resourcefile>",
        "<!DOCTYPE r [<!ATTLIST e k ID #IMPLIED d CDATA 'fill'>]><r xmlns:q='urn:q'><e " + many +
        " q:z='1' k='id1'/></r>"]
put("jxmlfile", subsets + wide)
put("markupdoc", subsets + wide)
# Short sound files of the formats the reader meets, written with libsndfile: 16-bit WAV, AIFF and FLAC, Ogg
# Vorbis, stereo and mono, eight channels, a FLAC whose header claims far more samples than it holds and one whose
# header gives no length.
import ctypes, struct
sndfile = ctypes.CDLL("libsndfile.so.1")
class SF_INFO(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]
sndfile.sf_open.restype = ctypes.c_void_p
sndfile.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(SF_INFO)]
sndfile.sf_writef_short.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_short), ctypes.c_int64]
sndfile.sf_close.argtypes = [ctypes.c_void_p]
WAV, AIFF, FLAC, OGG, PCM_16, VORBIS = 0x010000, 0x020000, 0x170000, 0x200000, 0x0002, 0x0060
def sound(name, fmt, channels, frames):
    info = SF_INFO(0, 8000, channels, fmt, 0, 0)
    f = sndfile.sf_open(f"{seeds}/soundfile/{name}".encode(), 0x20, ctypes.byref(info))
    if not f:
        return
    data = [(i * 997 + c * 5003) % 65536 - 32768 for i in range(frames) for c in range(channels)]
    sndfile.sf_writef_short(f, (ctypes.c_short * len(data))(*data), frames)
    sndfile.sf_close(f)
sound("mono.wav", WAV | PCM_16, 1, 300)
sound("stereo.aiff", AIFF | PCM_16, 2, 300)
sound("mono.flac", FLAC | PCM_16, 1, 300)
sound("stereo.ogg", OGG | VORBIS, 2, 2000)
sound("eight.flac", FLAC | PCM_16, 8, 300)
# The kinds whose headers the reader reads itself, cut short; Ogg Opus; Ogg chains of one kind and of two, and
# two streams interleaved page by page; an Ogg stream without its last page, and a chain cut among its last link's
# headers.
W64, RF64, OPUS = 0x0B0000, 0x220000, 0x0064
for name, fmt in (("cut.wav", WAV | PCM_16), ("cut.aiff", AIFF | PCM_16), ("cut.w64", W64 | PCM_16),
                  ("cut.rf64", RF64 | PCM_16)):
    sound(name, fmt, 2, 300)
    data = open(f"{seeds}/soundfile/{name}", "rb").read()
    open(f"{seeds}/soundfile/{name}", "wb").write(data[:-401])
sound("stereo.opus", OGG | OPUS, 2, 2000)
sound("mono.ogg", OGG | VORBIS, 1, 500)
def ogg_pages(d):
    i, out = 0, []
    while i + 27 <= len(d) and d[i:i + 4] == b"OggS":
        n = d[i + 26]
        size = 27 + n + sum(d[i + 27:i + 27 + n])
        out.append(d[i:i + size])
        i += size
    return out
soundfile = lambda name: open(f"{seeds}/soundfile/{name}", "rb").read()
open(f"{seeds}/soundfile/chain.ogg", "wb").write(soundfile("stereo.ogg") + soundfile("mono.ogg"))
open(f"{seeds}/soundfile/chain-kinds.ogg", "wb").write(soundfile("mono.ogg") + soundfile("stereo.opus"))
open(f"{seeds}/soundfile/chain.opus", "wb").write(soundfile("stereo.opus") + soundfile("stereo.opus"))
a, b = ogg_pages(soundfile("stereo.ogg")), ogg_pages(soundfile("mono.ogg"))
open(f"{seeds}/soundfile/interleaved.ogg", "wb").write(
    b"".join(p for k in range(max(len(a), len(b))) for p in (a[k:k + 1] + b[k:k + 1])))
open(f"{seeds}/soundfile/cut.opus", "wb").write(soundfile("stereo.opus")[:-300])
open(f"{seeds}/soundfile/cut-chain.ogg", "wb").write(
    soundfile("stereo.ogg") + soundfile("mono.ogg")[:len(ogg_pages(soundfile("mono.ogg"))[0]) + 100])
for name, claimed in (("lying.flac", 268435455), ("no-length.flac", 0)):
    sound(name, FLAC | PCM_16, 1, 300)
    with open(f"{seeds}/soundfile/{name}", "r+b") as f:
        f.seek(18)
        v = struct.unpack(">Q", f.read(8))[0]
        f.seek(18)
        f.write(struct.pack(">Q", (v & ~((1 << 36) - 1)) | claimed))
# Pictures of the kinds the committed ones lack: PNG of each colour type and depth, interlaced, with
# transparency; a progressive grey JPEG; and ones whose header claims a size past the budget.
import struct, zlib
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
def png(w, h, color, depth, interlace=0, extra=b""):
    bits = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color] * depth
    # The whole picture, or its seven interlaced passes, as unfiltered rows of made-up samples.
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    raw = b""
    for x0, y0, dx, dy in passes if interlace else [(0, 0, 1, 1)]:
        pw, ph = (w - x0 + dx - 1) // dx, (h - y0 + dy - 1) // dy
        if pw > 0:
            raw += b"".join(b"\0" + bytes((x * 37 + y * 11) & 255 for x in range((pw * bits + 7) // 8))
                            for y in range(ph))
    plte = chunk(b"PLTE", bytes(range(3 * (1 << depth)))) if color == 3 else b""
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, color, 0, 0, interlace))
            + plte + extra + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
def claims(p, w, h):
    return p[:8] + chunk(b"IHDR", struct.pack(">II", w, h) + p[24:29]) + p[33:]
pictures = [png(5, 3, 0, 1), png(5, 3, 0, 2, 1), png(4, 4, 0, 16), png(3, 3, 2, 16, 1),
            png(4, 2, 3, 4, 0, chunk(b"tRNS", bytes([0, 128]))), png(3, 3, 4, 8), png(3, 2, 4, 16),
            png(2, 2, 6, 16), png(3, 3, 2, 8, 0, chunk(b"tRNS", bytes(6))), png(6, 6, 6, 8, 1),
            claims(png(4, 4, 0, 8), 20000, 20000), claims(png(4, 4, 6, 8), 30000, 30000)]
progressive = bytes.fromhex("ffd8ffe000104a46494600010100000100010000ffdb0043000302020302020303030304030304050805050404050a070706080c0a0c0c0b0a0b0b0d0e12100d0e110e0b0b1016101113141515150c0f171816141812141514ffc2000b080008000801011100ffc40014000100000000000000000000000000000007ffda00080101000000010effc40017100003010000000000000000000000000001030411ffda00080101000105028d033fffc40017100003010000000000000000000000000000015161ffda0008010100063f02af0fffc40018100002030000000000000000000000000001110051c1ffda0008010100013f21561d8753ffda0008010100000010ff00ffc4001a100002020300000000000000000000000001110021416171ffda0008010100013f10488377055962d06c74373fffd9")
pictures.append(progressive)
big = bytearray(progressive)
i = 2
while big[i] == 0xFF and not (0xC0 <= big[i + 1] <= 0xCF and big[i + 1] not in (0xC4, 0xC8, 0xCC)):
    i += 2 + (big[i + 2] << 8 | big[i + 3])
big[i + 5:i + 9] = struct.pack(">HH", 20000, 20000)
pictures.append(bytes(big))
# Chunks the pixels do not need (texts, compressed or not, a profile, a private chunk, animation), an image data
# stream that goes on past the last row for more than the reader inflates, and a progressive JPEG of more scans
# than the host reads (the first AC scan, made a first scan of its bits to 0, repeated).
import random
letters = zlib.compress(b"a" * 65536)
pictures += [png(4, 3, 2, 8, 0, chunk(b"zTXt", b"Comment\0\0" + letters) + chunk(b"iTXt", b"k\0\1\0en\0k\0" + letters)
                 + chunk(b"tEXt", b"Title\0t") + chunk(b"iCCP", b"icc\0\0" + letters) + chunk(b"prVt", b"x" * 64)
                 + chunk(b"acTL", bytes(8)) + chunk(b"fcTL", bytes(26)))]
rows = b"".join(b"\0" + bytes((x * 37 + y * 11) & 255 for x in range(3)) for y in range(3))
stream = zlib.compress(rows + random.Random(1).randbytes(40000))
pictures.append(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 3, 3, 8, 0, 0, 0, 0))
                + b"".join(chunk(b"IDAT", stream[i:i + 8192]) for i in range(0, len(stream), 8192))
                + chunk(b"IEND", b""))
def segments(d):
    # Where each marker segment starts and ends, a scan's entropy-coded data with its header.
    i, out = 2, []
    while i + 4 <= len(d) and d[i] == 0xFF and d[i + 1] != 0xD9:
        end = i + 2 + (d[i + 2] << 8 | d[i + 3])
        if d[i + 1] == 0xDA:
            while end + 1 < len(d) and not (d[end] == 0xFF and d[end + 1] not in (0, *range(0xD0, 0xD8))):
                end += 1
        out.append((i, end))
        i = end
    return out
segs = segments(progressive)
scans = [k for k, (a, b) in enumerate(segs) if progressive[a + 1] == 0xDA]
first_ac = next(k for k in scans if progressive[segs[k][0] + 7] > 0)
ac = bytearray(progressive[segs[first_ac - 1][0]:segs[first_ac][1]])
ac[segs[first_ac][0] - segs[first_ac - 1][0] + 9] = 0
pictures.append(progressive[:segs[scans[0]][1]] + bytes(ac) * 120 + b"\xff\xd9")
# Image data whose zlib header states a window of 256 bytes while its rows repeat 602 bytes back, and JPEGs of
# kinds the host does not read: a hierarchical one (a DHP marker, the frame header's copy, before the frame) and
# one whose height comes in a DNL marker after its scan.
noise = random.Random(2).randbytes(600)
raw = b"".join(b"\0" + noise[(y % 2) * 300:(y % 2 + 1) * 300] for y in range(6))
stream = zlib.compress(raw)
flg = stream[1] & 0xE0
flg += (31 - (0x08 * 256 + flg) % 31) % 31
pictures.append(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 100, 6, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", bytes([0x08, flg]) + stream[2:]) + chunk(b"IEND", b""))
frame = segs[[progressive[a + 1] for a, b in segs].index(0xC2)]
pictures.append(progressive[:frame[0]] + b"\xff\xde" + progressive[frame[0] + 2:frame[1]] + progressive[frame[0]:])
dnl = bytearray(progressive)
dnl[frame[0] + 5:frame[0] + 7] = b"\0\0"
pictures.append(bytes(dnl[:-2]) + b"\xff\xdc\x00\x04\x00\x08\xff\xd9")
for i, p in enumerate(pictures):
    open(f"{seeds}/picture/made-{i}", "wb").write(p)
PY

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=0}"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in midifile patch jxmlfile markupdoc rhythm scenario soundfile picture; do
  program="$build/fuzz/fuzz_$target"
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "fuzz $target: replaying $(ls "$seeds/$target" | wc -l) seeds, then ${seconds} s"
  "$program" -runs=0 -timeout=20 -artifact_prefix="$build/findings/$target-" "$seeds/$target" 2>"$build/$target.log" ||
    { tail -n 60 "$build/$target.log"; exit 1; }
  "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="$build/findings/$target-" "$corpus" "$seeds/$target" 2>>"$build/$target.log" ||
    { tail -n 60 "$build/$target.log"; exit 1; }
done
echo "fuzz: every target ran clean"

#!/usr/bin/python3
"""Peer check of the spectral processor: a numpy model of it, written from its rules alone, against what the
runner's `pfft-run` writes, sample by sample.

The model: frames of FFT size N start every hop = N / overlap samples, on a grid through sample 0, from the first
frame that reaches sample 0 to the last that starts before the end (the input is zero outside it). Each frame is
multiplied by the periodic Hann window and transformed without scaling; the inner boxes get the amplitude and the
phase (atan2, -pi..pi) of bins 0 .. N/2 - 1, or of all N bins with the full spectrum. The resynthesis is a real
inverse transform with 1 / N of bins 0 .. N/2 made again from the inner outlets' amplitude and phase: a half
spectrum has 0 in the Nyquist bin, and a full spectrum's bins above N/2 are not read (a real signal's upper half
mirrors the lower). Each frame is multiplied by the same window, the frames are added up and every sample is
divided by the sum of the squared windows that cover it.

Usage: pfft_peer.py --runner PATH/kvo --out DIR
"""
import argparse
import os
import struct
import subprocess
import sys

try:
    import numpy as np
except ImportError:
    sys.exit("pfft peer check: numpy is missing for " + sys.executable +
             " (Debian package python3-numpy: run tools/deps.sh)")

RATE = 44100
SAMPLES = 30011     # not a whole number of hops, so the last frames run past the end
TOLERANCE = 1e-6    # on a signal of amplitude about 1; the output file holds 32-bit floats


# ---------- 32-bit float WAV, one channel ----------

def write_wav(path, samples):
    data = np.asarray(samples, dtype='<f4').tobytes()
    fmt = struct.pack('<HHIIHH', 3, 1, RATE, RATE * 4, 4, 32)
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(data)) + b'WAVE')
        f.write(b'fmt ' + struct.pack('<I', len(fmt)) + fmt)
        f.write(b'data' + struct.pack('<I', len(data)) + data)


def read_wav(path):
    with open(path, 'rb') as f:
        raw = f.read()
    if raw[:4] != b'RIFF' or raw[8:12] != b'WAVE':
        raise ValueError(path + ': not a WAV file')
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(raw):
        tag, size = raw[pos:pos + 4], struct.unpack('<I', raw[pos + 4:pos + 8])[0]
        body = raw[pos + 8:pos + 8 + size]
        if tag == b'fmt ':
            fmt = struct.unpack('<HHIIHH', body[:16])
        elif tag == b'data':
            data = body
        pos += 8 + size + (size & 1)
    # format 3 is IEEE float; 0xFFFE (extensible) carries it in the sub-format
    if fmt is None or data is None or fmt[0] not in (3, 0xFFFE) or fmt[1] != 1 or fmt[5] != 32:
        raise ValueError(path + ': expected one channel of 32-bit floats, got format ' + str(fmt))
    return np.frombuffer(data, dtype='<f4').astype(np.float64)


# ---------- the processor ----------

def hann(n):
    return 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(n) / n)


def process(signal, fftsize, overlap, full, inner):
    n, hop, w = len(signal), fftsize // overlap, hann(fftsize)
    bins = fftsize if full else fftsize // 2
    first = -((fftsize - 1) // hop) * hop
    padded = np.concatenate([np.zeros(-first), signal, np.zeros(fftsize)])
    acc = np.zeros(len(padded))
    weight = np.zeros(len(padded))
    for start in range(first, n, hop):
        at = start - first
        spectrum = np.fft.fft(padded[at:at + fftsize] * w)[:bins]
        amp, phase = inner(np.abs(spectrum), np.arctan2(spectrum.imag, spectrum.real))
        lower = np.zeros(fftsize // 2 + 1, dtype=complex)
        lower[:min(bins, len(lower))] = (amp * np.exp(1j * phase))[:len(lower)]
        frame = np.fft.irfft(lower, fftsize)
        acc[at:at + fftsize] += frame * w
        weight[at:at + fftsize] += w * w
    return acc[-first:-first + n] / weight[-first:-first + n]


# ---------- the inner boxes' per-bin rules ----------

def nothing(amp, phase):
    return amp, phase


def binflip(shift):
    """Mirrors the frame around its strongest bin and rotates it by trunc(shift * n) bins. Of equal maxima the
    first wins; a full spectrum has every amplitude twice (bins k and N - k), equal but for rounding, so values
    within 1e-9 of the maximum count as equal."""
    def rule(amp, phase):
        n = len(amp)
        half = n // 2
        s = int(np.float32(shift) * np.float32(n))
        p = int(np.argmax(amp >= amp.max() * (1 - 1e-9))) if amp.max() > 0 else 0
        j = (half - np.arange(n) + n + s + half - p) % n
        out_amp, out_phase = np.empty(n), np.empty(n)
        out_amp[j], out_phase[j] = amp, phase
        return out_amp, out_phase
    return rule


def quadpan_first_outlet(fftsize, full):
    """Four-channel mode without rotation: outlet 1 is a * sqrt(lr) * sqrt(fb); the phase passes through. Each
    bin is weighed by its own amplitude and phase, so this case shows the amplitudes' scale (the unscaled
    transform: a full-scale frame reaches about N / 2, which the panner's position scale expects) and the phase
    convention, which the other cases cannot tell."""
    scale = 0.5 / fftsize if full else 1.0 / fftsize
    half_over_pi = float(np.float32(1 / (2 * np.pi)))

    def rule(amp, phase):
        lr = phase * half_over_pi + 0.5
        fb = amp * scale + 0.5
        return amp * np.sqrt(lr) * np.sqrt(fb), phase
    return rule


# Each case: name, FFT size, overlap, full spectrum, the box inside (class, arguments, amplitude and phase
# outlets), the model's rule.
CASES = [
    ('nothing-1024', 1024, 4, False, None, nothing),
    ('nothing-4096', 4096, 4, False, None, nothing),
    ('nothing-512-full', 512, 4, True, None, nothing),
    ('binflip-1024', 1024, 4, False, ('kvo.binflip~', '0.1', 0, 1), binflip(0.1)),
    ('binflip-4096', 4096, 4, False, ('kvo.binflip~', '0.1', 0, 1), binflip(0.1)),
    ('binflip-512-full', 512, 4, True, ('kvo.binflip~', '0.3', 0, 1), binflip(0.3)),
    ('binflip-1024-overlap2', 1024, 2, False, ('kvo.binflip~', '0.1', 0, 1), binflip(0.1)),
    ('quadpan-1024', 1024, 4, False, ('kvo.quadpan~', '2', 0, 4), quadpan_first_outlet(1024, False)),
    ('quadpan-2048-full', 2048, 4, True, ('kvo.quadpan~', '2', 0, 4), quadpan_first_outlet(2048, True)),
]


def scenario(input_path):
    lines = ['# written by pfft_peer.py', 'signal x file ' + input_path]
    for k, (name, size, overlap, full, box, _) in enumerate(CASES):
        p = 'P%d' % k
        lines.append('pfft %s %d %d%s' % (p, size, overlap, ' full' if full else ''))
        if box:
            cls, args, amp_out, phase_out = box
            b = 'b%d' % k
            lines += ['inside %s %s %s %s' % (p, b, cls, args),
                      'pfft-in %s amp %s:0' % (p, b), 'pfft-in %s phase %s:1' % (p, b),
                      'pfft-out %s amp %s:%d' % (p, b, amp_out), 'pfft-out %s phase %s:%d' % (p, b, phase_out)]
        lines.append('pfft-run %s x %d %s.wav' % (p, SAMPLES, name))
    return '\n'.join(lines) + '\n'


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--runner', required=True)
    ap.add_argument('--out', required=True)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)

    # A sine of 0.5 at 440 Hz under seeded noise of up to 0.3: one clear peak for the reversal to turn on, and
    # every bin busy.
    t = np.arange(SAMPLES)
    noise = np.random.default_rng(22).uniform(-0.3, 0.3, SAMPLES)
    signal = (0.5 * np.sin(2 * np.pi * 440 * t / RATE) + noise).astype(np.float32).astype(np.float64)
    input_path = os.path.abspath(os.path.join(args.out, 'input.wav'))
    write_wav(input_path, signal)
    kvs = os.path.join(args.out, 'peer.kvs')
    with open(kvs, 'w') as f:
        f.write(scenario(input_path))
    run = subprocess.run([args.runner, 'run', kvs, '--out', args.out], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit('the runner failed (%d):\n%s%s' % (run.returncode, run.stdout, run.stderr))

    failed = 0
    for name, size, overlap, full, _, rule in CASES:
        got = read_wav(os.path.join(args.out, name + '.wav'))
        want = process(signal, size, overlap, full, rule)
        if len(got) != len(want):
            print('%-24s %d samples, the model has %d' % (name, len(got), len(want)))
            failed += 1
            continue
        diff = np.abs(got - want)
        worst = int(np.argmax(diff))
        ok = diff[worst] <= TOLERANCE
        failed += not ok
        print('%-24s worst %.3g at sample %d (processor %.9f, model %.9f, peak %.3f)%s' %
              (name, diff[worst], worst, got[worst], want[worst], np.abs(want).max(), '' if ok else '  FAILED'))
    if failed:
        sys.exit('%d of %d cases differ from the model by more than %g' % (failed, len(CASES), TOLERANCE))


if __name__ == '__main__':
    main()

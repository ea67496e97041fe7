#!/usr/bin/python3
"""Builds the "MusicText" font from LilyPond's Emmentaler (Debian's lilypond-fonts).

The notation code draws its music with single characters of one font: clefs, accidentals, time-signature
digits, note glyphs with their stems and flags (stem up as lower-case letters, stem down as upper-case ones),
unpitched heads, rests, the augmentation dot and the rhythm tick. This script copies the engraving shapes into
a font of that layout. Mapped glyphs also sit at the Unicode point of their old single-byte (Mac Roman) code.

Metrics: 1000 units to the em and 250 units to a staff space, so the font at 24 points fits a staff whose
lines are 6 pixels apart. Note heads, accidentals, dots, the clefs' reference lines and the time-signature
digits are centred on the baseline, which stands for the note's line or space.

Usage: make_musictext.py OUTPUT.otf [EMMENTALER.otf]
"""
import glob
import sys

import fontforge
import psMat

SPACE = 250          # a staff space in font units
STEM = 32            # stem thickness
STEM_FROM = 40       # stems start this far from the head's centre line
STEM_LENGTH = 875    # 3.5 staff spaces
STEM_LENGTH_2 = 1000 # with two flags
ACC_COLUMN = 325     # every accidental and the blank take the same advance, so heads line up
ACC_GAP = 40         # between an accidental and its head

# Old single-byte code -> the ASCII code at which the font keeps the same glyph.
MAPPED = {0xA8: '(', 0xAD: '-', 0xAE: ',', 0xB7: ':', 0xBA: 'N', 0xC5: ';', 0xCE: '<', 0xCF: '>', 0xD0: 'B',
          0xDC: 'O', 0xE4: 'A', 0xEE: '@'}


def source_path():
    if len(sys.argv) > 2:
        return sys.argv[2]
    found = sorted(glob.glob('/usr/share/lilypond/*/fonts/otf/emmentaler-20.otf'))
    if not found:
        sys.exit('make_musictext.py: emmentaler-20.otf not found (Debian package lilypond-fonts)')
    return found[-1]


def layer_of(src, name, dx=0, dy=0):
    layer = src[name].foreground.dup()
    layer.transform(psMat.translate(dx, dy))
    return layer


def rect(x0, y0, x1, y1):
    c = fontforge.contour()
    c.moveTo(x0, y0)
    c.lineTo(x1, y0)
    c.lineTo(x1, y1)
    c.lineTo(x0, y1)
    c.closed = True
    layer = fontforge.layer()
    layer += c
    return layer


def width_of(src, name):
    return src[name].width


def plain(src, name, dy=0, width=None):
    """A copied shape, moved vertically; advance = its own width unless given."""
    return layer_of(src, name, 0, dy), src[name].width if width is None else width


def accidental(src, name):
    """Right-aligned in the accidental column."""
    xmax = src[name].boundingBox()[2]
    return layer_of(src, name, ACC_COLUMN - ACC_GAP - xmax), ACC_COLUMN


def note(src, head, flags, up):
    """A head with its stem (and flags) on the right going up, or on the left going down."""
    w = width_of(src, head)
    layer = layer_of(src, head)
    length = STEM_LENGTH_2 if flags > 1 else STEM_LENGTH
    if up:
        layer += rect(w - STEM, STEM_FROM, w, length)
        if flags:
            layer += layer_of(src, 'flags.u%d' % (flags + 2), w - STEM, length)
    else:
        layer += rect(0, -length, STEM, -STEM_FROM)
        if flags:
            layer += layer_of(src, 'flags.d%d' % (flags + 2), 0, -length)
    return layer, w


def tick():
    """A short upright mark centred in its advance and on the baseline."""
    return rect(SPACE / 2 - 40, -SPACE, SPACE / 2 + 40, SPACE), SPACE


def glyph_table(src):
    t = {
        ' ': (fontforge.layer(), ACC_COLUMN),
        '&': plain(src, 'clefs.G'),
        '?': plain(src, 'clefs.F'),
        '#': accidental(src, 'accidentals.sharp'),
        'b': accidental(src, 'accidentals.flat'),
        'n': accidental(src, 'accidentals.natural'),
        'N': accidental(src, 'accidentals.flatflat'),
        'O': accidental(src, 'accidentals.doublesharp'),
        '.': plain(src, 'dots.dot'),
        '%': tick(),
        '/': plain(src, 'noteheads.s2slash'),
        '-': plain(src, 'noteheads.s2'),
        ',': plain(src, 'noteheads.s2cross'),
        '>': plain(src, 'noteheads.s2'),
        'B': plain(src, 'noteheads.s2cross'),
        # Rests stand on the middle line; the whole rest hangs from the line above it.
        ':': plain(src, 'rests.0', SPACE),
        '@': plain(src, 'rests.1'),
        '<': plain(src, 'rests.2'),
        'A': plain(src, 'rests.3'),
        ';': plain(src, 'rests.4'),
        '(': plain(src, 'rests.5'),
        'w': plain(src, 'noteheads.s0'),
        'W': plain(src, 'noteheads.s0'),
        'v': plain(src, 'noteheads.s0cross'),
        'V': plain(src, 'noteheads.s0cross'),
    }
    # Time-signature digits fill two staff spaces; centred, each half of the staff holds one.
    for d, name in enumerate(['zero', 'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine']):
        t[str(d)] = plain(src, name, -SPACE)
    for letter, head, flags in [('h', 'noteheads.s1', 0), ('i', 'noteheads.s1cross', 0),
                                ('q', 'noteheads.s2', 0), ('r', 'noteheads.s2cross', 0),
                                ('e', 'noteheads.s2', 1), ('d', 'noteheads.s2cross', 1),
                                ('x', 'noteheads.s2', 2), ('y', 'noteheads.s2cross', 2)]:
        t[letter] = note(src, head, flags, True)
        t[letter.upper()] = note(src, head, flags, False)
    return t


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    src = fontforge.open(source_path())
    font = fontforge.font()
    font.encoding = 'UnicodeFull'
    font.em = 1000
    font.fontname = 'MusicText'
    font.familyname = 'MusicText'
    font.fullname = 'MusicText'
    font.weight = 'Regular'
    font.version = '1.0'
    font.copyright = ('Generated from ' + src.fontname + ' (LilyPond); the shapes keep their licence: ' +
                      src.copyright.replace('\n', ' '))
    # Line metrics wide enough for the tallest shapes (the treble clef).
    for attr, value in [('ascent', 800), ('descent', 200), ('hhea_ascent', 1250), ('hhea_descent', -700),
                        ('os2_typoascent', 1250), ('os2_typodescent', -700), ('os2_winascent', 1250),
                        ('os2_windescent', 700), ('hhea_linegap', 0), ('os2_typolinegap', 0)]:
        setattr(font, attr, value)
    for attr in ['hhea_ascent_add', 'hhea_descent_add', 'os2_typoascent_add', 'os2_typodescent_add',
                 'os2_winascent_add', 'os2_windescent_add']:
        setattr(font, attr, False)

    table = glyph_table(src)
    aliases = {}
    for code, ch in MAPPED.items():
        aliases.setdefault(ch, []).append(ord(bytes([code]).decode('mac_roman')))
    for ch, (layer, width) in table.items():
        g = font.createChar(ord(ch), 'kvo%04x' % ord(ch))
        g.foreground = layer
        g.width = int(round(width))
        if ch in aliases:
            g.altuni = tuple((u, -1, 0) for u in aliases[ch])
        g.removeOverlap()
        g.correctDirection()
    # The unpitched head left after its rhythm was deleted has no ASCII place.
    deleted = chr(ord(bytes([0xC6]).decode('mac_roman')))
    layer, width = plain(src, 'noteheads.s2xcircle')
    g = font.createChar(ord(deleted), 'kvo%04x' % ord(deleted))
    g.foreground = layer
    g.width = width
    g.removeOverlap()
    g.correctDirection()
    font.generate(sys.argv[1])


if __name__ == '__main__':
    main()

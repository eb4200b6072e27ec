#!/usr/bin/env python3
"""Synthesises the twelve built-in sounds into public/sounds/.

Every sound is made here from nothing but arithmetic: struck bars, chimes and
bells are sums of decaying partials, the march's brass is a sum of harmonics
with a swell, and the drums are shaped noise. The Python standard library
writes the WAV files and `lame` encodes them as mono MP3 at 96 kbit/s, which
WebKitGTK's GStreamer back end decodes with mpg123. The script installs
`lame` with apt-get when it is missing, so a fresh Debian machine can
regenerate the files; the outputs are committed, so the build never needs it.

Usage: tools/media/make-sounds.py [--out DIR] [--keep-wav DIR] [NAME ...]
"""

import argparse
import array
import itertools
import math
import operator
import os
import random
import shutil
import subprocess
import sys
import tempfile
import wave

SR = 44100
BITRATE_KBPS = 96

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


# --------------------------------------------------------------------------
# Tools

def as_root(command):
    if os.geteuid() == 0:
        return command
    if shutil.which("sudo"):
        return ["sudo"] + command
    sys.exit("make-sounds: need root or sudo to install " + command[-1])


def ensure_lame():
    """Installs the MP3 encoder from Debian when this machine lacks it."""
    if shutil.which("lame"):
        return
    print("make-sounds: installing lame", file=sys.stderr)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(as_root(["apt-get", "update", "-qq"]), check=True, env=env)
    subprocess.run(as_root(["apt-get", "install", "-y", "-qq",
                            "--no-install-recommends", "lame"]), check=True, env=env)


# --------------------------------------------------------------------------
# Sample buffers. Arrays of doubles are combined with map() over operator
# functions, so the inner loops run in C and a two-minute piece takes seconds.

def zeros(n):
    return array.array("d", bytes(8 * n))


def mix_into(buf, start_s, samples, gain=1.0):
    start = max(0, int(round(start_s * SR)))
    end = start + len(samples)
    if end > len(buf):
        buf.extend(itertools.repeat(0.0, end - len(buf)))
    if gain != 1.0:
        samples = map(operator.mul, samples, itertools.repeat(gain))
    buf[start:end] = array.array("d", map(operator.add, buf[start:end], samples))


def scaled(samples, gain):
    return array.array("d", map(operator.mul, samples, itertools.repeat(gain)))


def multiply(a, b):
    return array.array("d", map(operator.mul, a, b))


def peak(buf):
    return max(max(buf), -min(buf)) if buf else 0.0


# --------------------------------------------------------------------------
# Instruments. A partial is (frequency ratio, amplitude, decay time constant
# in seconds). Higher partials die away faster, as on a real struck body.

INSTRUMENTS = {
    # A church-style bell: hum, prime, minor-third tierce, quint, nominal and
    # a few inharmonic upper partials; the doubled prime beats slowly.
    "bell": dict(partials=[(0.5, 0.40, 4.5), (1.0, 0.55, 3.2), (1.0015, 0.25, 3.0),
                           (1.183, 0.35, 2.4), (1.506, 0.18, 1.9), (2.0, 0.45, 1.7),
                           (2.514, 0.14, 1.0), (2.662, 0.10, 0.9), (3.011, 0.12, 0.7),
                           (4.166, 0.07, 0.45), (5.433, 0.04, 0.3)],
                 ring=5.0),
    # A tubular chime: nearly harmonic with a bright, quick upper edge.
    "chime": dict(partials=[(1.0, 1.0, 2.6), (2.0, 0.45, 1.5), (3.0, 0.22, 1.0),
                            (4.07, 0.14, 0.6), (5.2, 0.08, 0.4), (6.3, 0.05, 0.25)],
                  ring=3.5),
    # A free bar (glockenspiel): 1 : 2.76 : 5.40 : 8.93.
    "glock": dict(partials=[(1.0, 1.0, 1.1), (2.76, 0.28, 0.35), (5.40, 0.10, 0.14),
                            (8.93, 0.04, 0.06)],
                  ring=1.8),
    # A music-box tine.
    "musicbox": dict(partials=[(1.0, 1.0, 1.4), (2.0, 0.30, 0.7), (3.0, 0.10, 0.35),
                               (4.95, 0.08, 0.15)],
                     ring=2.0),
    # A marimba bar, tuned so that its second mode is two octaves up.
    "marimba": dict(partials=[(1.0, 1.0, 0.55), (3.99, 0.22, 0.12), (9.2, 0.05, 0.04)],
                    ring=1.0),
    # A vibraphone: long ring with the motor's tremolo.
    "vibes": dict(partials=[(1.0, 1.0, 2.2), (4.0, 0.25, 0.45), (10.0, 0.04, 0.1)],
                  ring=2.5, tremolo=(5.5, 0.35)),
    # A soft plucked bass.
    "bass": dict(partials=[(1.0, 1.0, 0.9), (2.0, 0.45, 0.45), (3.0, 0.2, 0.25),
                           (4.0, 0.08, 0.15)],
                 ring=1.2),
}


_note_cache = {}


def midi_to_hz(midi):
    return 440.0 * 2.0 ** ((midi - 69) / 12.0)


def struck(inst, midi, hold=None):
    """One struck note: the sum of the instrument's decaying partials.

    With `hold` (seconds) the note is damped after that time, as a player
    stops a bar with the mallet; without it the note rings out."""
    key = (inst, midi, None if hold is None else round(hold, 3))
    cached = _note_cache.get(key)
    if cached is not None:
        return cached
    spec = INSTRUMENTS[inst]
    freq = midi_to_hz(midi)
    ring = spec["ring"]
    release = 0.08
    length = ring if hold is None else min(ring, hold + release)
    n = int(length * SR)
    out = zeros(n)
    for ratio, amp, tau in spec["partials"]:
        f = freq * ratio
        if f > SR * 0.45:
            continue
        # Stop each partial once it is 80 dB below the note's start.
        m = min(n, int(tau * SR * math.log(amp / 1e-4))) if amp > 1e-4 else 0
        if m <= 0:
            continue
        w = 2.0 * math.pi * f / SR
        r = math.exp(-1.0 / (tau * SR))
        sin = math.sin
        part = array.array("d", [amp * r ** i * sin(w * i) for i in range(m)])
        out[:m] = array.array("d", map(operator.add, out[:m], part))
    env = envelope(n, attack=0.002, release_at=None if hold is None else hold,
                   release=release)
    tremolo = spec.get("tremolo")
    if tremolo:
        rate, depth = tremolo
        k = 2.0 * math.pi * rate / SR
        env = array.array("d", (e * (1.0 - depth * 0.5 * (1.0 - math.cos(k * i)))
                                for i, e in enumerate(env)))
    out = multiply(out, env)
    # Low notes carry more energy per partial; keep the register balanced.
    out = scaled(out, 0.35 * min(1.0, (freq / 220.0) ** -0.25))
    _note_cache[key] = out
    return out


def envelope(n, attack, release_at=None, release=0.08, fade_end=0.004):
    env = array.array("d", itertools.repeat(1.0, n))
    a = max(1, int(attack * SR))
    for i in range(min(a, n)):
        env[i] = i / a
    if release_at is not None:
        r0 = int(release_at * SR)
        r = max(1, int(release * SR))
        for i in range(r0, n):
            env[i] *= max(0.0, 1.0 - (i - r0) / r)
    f = int(fade_end * SR)
    for i in range(max(0, n - f), n):
        env[i] *= (n - i) / f
    return env


def brass(midi, hold):
    """A brass-band note: harmonics that swell in, upper ones later, with a
    light vibrato once the note has settled."""
    key = ("brass", midi, round(hold, 3))
    cached = _note_cache.get(key)
    if cached is not None:
        return cached
    freq = midi_to_hz(midi)
    release = 0.09
    n = int((hold + release) * SR)
    w = 2.0 * math.pi * freq / SR
    vib = 2.0 * math.pi * 5.2 / SR
    onset = int(0.18 * SR)
    phase = array.array("d", (w * i for i in range(n)))
    # The vibrato is a small, slow pitch wobble: integrate it explicitly.
    depth = 0.004
    acc = 0.0
    for i in range(onset, n):
        acc += w * depth * math.sin(vib * (i - onset))
        phase[i] += acc
    out = zeros(n)
    harmonics = 9
    for k in range(1, harmonics + 1):
        if freq * k > SR * 0.45:
            break
        amp = 1.0 / k ** 1.1
        swell = 0.012 + 0.008 * k
        col = array.array("d", (amp * (1.0 - math.exp(-i / (swell * SR))) * math.sin(k * p)
                                for i, p in enumerate(phase)))
        out = array.array("d", map(operator.add, out, col))
    env = envelope(n, attack=0.01, release_at=hold, release=release)
    # A gentle decay from the attack to the sustain level.
    d = 1.0 / (0.6 * SR)
    env = array.array("d", (e * (0.75 + 0.25 * math.exp(-i * d)) for i, e in enumerate(env)))
    out = scaled(multiply(out, env), 0.22)
    _note_cache[key] = out
    return out


# Every random source is seeded, so every run writes the same files: the
# timing jitter of a piece from the piece's name, each drum from its own.
_noise = random.Random(20261221)
_drum_noise = random.Random()


def white(n):
    g = _drum_noise.uniform
    return array.array("d", (g(-1.0, 1.0) for _ in range(n)))


def highpass(x):
    out = array.array("d", x)
    out[1:] = array.array("d", map(operator.sub, x[1:], x[:-1]))
    return out


def lowpass(x, cutoff):
    a = math.exp(-2.0 * math.pi * cutoff / SR)
    out = array.array("d", x)
    y = 0.0
    for i, v in enumerate(x):
        y = (1 - a) * v + a * y
        out[i] = y
    return out


def decaying(n, tau):
    r = math.exp(-1.0 / (tau * SR))
    return array.array("d", (r ** i for i in range(n)))


_drums = {}


def drum(name):
    if name in _drums:
        return _drums[name]
    _drum_noise.seed(hash_name(name))
    if name == "kick":
        n = int(0.45 * SR)
        ph, out = 0.0, zeros(n)
        for i in range(n):
            t = i / SR
            ph += 2 * math.pi * (48 + 110 * math.exp(-t / 0.035)) / SR
            out[i] = math.sin(ph) * math.exp(-t / 0.16)
        out = scaled(out, 0.8)
    elif name == "snare":
        n = int(0.3 * SR)
        body = array.array("d", (math.sin(2 * math.pi * 185 * i / SR) for i in range(n)))
        out = array.array("d", map(operator.add,
                                   multiply(scaled(body, 0.4), decaying(n, 0.05)),
                                   multiply(scaled(lowpass(highpass(white(n)), 7000), 0.9),
                                            decaying(n, 0.085))))
        out = scaled(out, 0.5)
    elif name == "roll":
        n = int(0.12 * SR)
        out = scaled(multiply(lowpass(highpass(white(n)), 6000), decaying(n, 0.04)), 0.25)
    elif name == "hat":
        n = int(0.09 * SR)
        out = scaled(multiply(highpass(highpass(white(n))), decaying(n, 0.022)), 0.12)
    elif name == "crash":
        n = int(2.2 * SR)
        out = scaled(multiply(lowpass(highpass(white(n)), 9000), decaying(n, 0.6)), 0.22)
    elif name == "clap":
        n = int(0.25 * SR)
        base = lowpass(highpass(white(n)), 3500)
        env = zeros(n)
        for burst in (0.0, 0.011, 0.022):
            b0 = int(burst * SR)
            for i in range(b0, n):
                env[i] = max(env[i], math.exp(-(i - b0) / (0.012 * SR if burst < 0.02 else 0.07 * SR)))
        out = scaled(multiply(base, env), 0.55)
    else:
        raise KeyError(name)
    _drums[name] = out
    return out


# --------------------------------------------------------------------------
# Score notation: "C5:1 E5:.5 r:.5 C4+E4+G4:2". Each token is a note name
# (or "r" for a rest, or notes joined by "+" for a chord), a colon and a
# length in beats; the length may be left off to repeat the previous one.
# A trailing "@0.6" sets that token's loudness; "|" marks a bar of 4 beats.

NOTE_INDEX = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def note_to_midi(name):
    letter = name[0].upper()
    rest = name[1:]
    shift = 0
    while rest and rest[0] in "#b":
        shift += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    return 12 * (int(rest) + 1) + NOTE_INDEX[letter] + shift


def parse(score):
    events, beat, length = [], 0.0, 1.0
    bar_start = 0.0
    for token in score.split():
        if token == "|":
            # A bar line: every bar of a score written with them is 4 beats.
            if abs(beat - bar_start - 4.0) > 1e-6:
                raise ValueError(f"bar of {beat - bar_start} beats before beat {beat}")
            bar_start = beat
            continue
        gain = 1.0
        if "@" in token:
            token, g = token.split("@")
            gain = float(g)
        if ":" in token:
            token, l = token.split(":")
            length = float(l)
        if token != "r":
            for name in token.split("+"):
                events.append((beat, note_to_midi(name), length, gain))
        beat += length
    return events, beat


class Piece:
    def __init__(self, bpm, swing=False):
        self.beat = 60.0 / bpm
        self.swing = swing
        self.buf = zeros(0)

    def at(self, beat):
        if self.swing:
            whole = math.floor(beat + 1e-9)
            if abs(beat - whole - 0.5) < 1e-6:
                beat = whole + 2.0 / 3.0
        return beat * self.beat

    def play(self, inst, score, start=0.0, gain=1.0, transpose=0, damp=False, humanise=0.0):
        """Plays a score from beat `start`; answers the beat after its end."""
        events, length = parse(score)
        for beat, midi, dur, g in events:
            jitter = _noise.uniform(-humanise, humanise) if humanise else 0.0
            when = self.at(start + beat) + jitter
            midi += transpose
            if inst == "brass":
                samples = brass(midi, max(0.05, dur * self.beat * 0.92))
            else:
                samples = struck(inst, midi, dur * self.beat * 0.95 if damp else None)
            mix_into(self.buf, when, samples, gain * g)
        return start + length

    def hit(self, name, beats, start=0.0, gain=1.0):
        for b in beats:
            mix_into(self.buf, self.at(start + b), drum(name), gain)

    def end_beat(self, beats):
        return beats * self.beat


# --------------------------------------------------------------------------
# Mastering: a small Schroeder reverb, then a fixed peak level.

def comb(x, delay, feedback):
    y = array.array("d", x)
    for s in range(delay, len(y), delay):
        e = min(s + delay, len(y))
        y[s:e] = array.array("d", map(operator.add, y[s:e],
                                      map(operator.mul, y[s - delay:e - delay],
                                          itertools.repeat(feedback))))
    return y


def allpass(x, delay, g):
    # y[n] = -g x[n] + x[n-d] + g y[n-d], computed a block of d samples at a time.
    y = scaled(x, -g)
    for s in range(delay, len(y), delay):
        e = min(s + delay, len(y))
        y[s:e] = array.array("d", map(operator.add, y[s:e],
                                      map(operator.add, x[s - delay:e - delay],
                                          map(operator.mul, y[s - delay:e - delay],
                                              itertools.repeat(g)))))
    return y


def reverb(x, wet, size=1.0):
    tail = int(1.5 * SR)
    dry = array.array("d", x)
    dry.extend(itertools.repeat(0.0, tail))
    acc = zeros(len(dry))
    for d, fb in ((1557, 0.80), (1617, 0.79), (1491, 0.81), (1422, 0.78)):
        acc = array.array("d", map(operator.add, acc, comb(dry, int(d * size), fb)))
    for d in (225, 556, 441):
        acc = allpass(acc, d, 0.6)
    return array.array("d", map(operator.add, dry, scaled(acc, wet / 4.0)))


def finish(buf, length=None, wet=0.12, level=0.88, fade=0.6, drive=0.0):
    """Adds room, sets the peak level and trims to `length` seconds with a
    short fade, so that a bell cut by its length never ends in a click.

    With `drive` the drum hits are rounded off by a soft saturation, so a
    piece with a full band is as loud as the others at the same volume."""
    out = reverb(buf, wet) if wet > 0 else array.array("d", buf)
    if drive > 0:
        p = peak(out)
        norm = math.tanh(drive)
        out = array.array("d", (math.tanh(drive * v / p) / norm for v in out))
    # Drop the inaudible end of the reverb tail.
    threshold = peak(out) * 10 ** (-70 / 20)
    end = len(out)
    while end > 0 and abs(out[end - 1]) < threshold:
        end -= 1
    out = out[:min(len(out), end + int(0.05 * SR))]
    if length is not None:
        n = int(length * SR)
        if len(out) > n:
            out = out[:n]
        else:
            out.extend(itertools.repeat(0.0, n - len(out)))
    p = peak(out)
    if p > 0:
        out = scaled(out, level / p)
    f = int(fade * SR)
    n = len(out)
    for i in range(max(0, n - f), n):
        out[i] *= (n - i) / f
    return out


def write_wav(path, buf):
    pcm = array.array("h", (int(max(-1.0, min(1.0, v)) * 32767.0) for v in buf))
    if sys.byteorder == "big":
        pcm.byteswap()
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(SR)
        w.writeframes(pcm.tobytes())


# --------------------------------------------------------------------------
# The sounds. Chord progressions are written out as scores so each piece
# reads like a lead sheet.

def breeze():
    """Entry bell: a calm chime melody in F major over slow bell chords."""
    p = Piece(bpm=84)
    melody = ("A4:1 C5 F5 E5 D5 C5 A4:2 Bb4:1 D5 G5 F5 E5 C5 G4:2 "
              "A4:1 C5 F5 A5 G5 F5 D5:2 C5:1 Bb4 A4 G4 F4:4")
    p.play("chime", melody, gain=1.0)
    chords = ("F3+C4+A4:4 F3+C4+A4 Bb2+F3+D4 C3+G3+E4 "
              "F3+C4+A4 Bb2+F3+D4 C3+G3+E4 F3+C4+A4")
    p.play("chime", chords, gain=0.35)
    # Three bell strokes close the call to class.
    p.play("bell", "F4+C5:2 C5+F5:2 F4+A4+C5+F5:4", start=32, gain=0.9)
    p.play("glock", "C6:1 A5 F5 C5", start=32, gain=0.4)
    return finish(p.buf, length=30.0, wet=0.16, fade=2.5)


def vibes():
    """Exit bell: a bright vibraphone tune in G major with a light groove."""
    p = Piece(bpm=120)
    progression = [("G3", "B3 D4 G4"), ("E3", "G3 B3 E4"), ("C3", "E3 G3 C4"), ("D3", "F#3 A3 D4")]
    melody = ["B4:.5 D5 G5:1 F#5:.5 G5 A5:1", "G5:.5 E5 B4:1 C5:.5 D5 E5:1",
              "E5:.5 G5 C6:1 B5:.5 A5 G5:1", "F#5:.5 A5 D6:1 C6:.5 A5 F#5:1",
              "B4:.5 D5 G5:1 A5:.5 B5 D6:1", "B5:.5 G5 E5:1 G5:.5 A5 B5:1",
              "C6:.5 B5 A5:1 G5:.5 E5 C5:1", "D5:.5 F#5 A5:1 C6:.5 B5 A5:1",
              "B4:.5 D5 G5:1 F#5:.5 G5 A5:1", "G5:.5 E5 B4:1 C5:.5 D5 E5:1",
              "E5:.5 G5 C6:1 B5:.5 A5 G5:1", "A5:.5 B5 C6:1 D6:.5 F#6 G6:1"]
    for bar, tune in enumerate(melody):
        root, chord = progression[bar % 4]
        start = bar * 4
        p.play("vibes", tune, start=start, gain=0.9)
        p.play("bass", f"{root}:1.5 {root}:.5 r:1 {root}:1", start=start, transpose=-12, gain=0.9, damp=True)
        p.play("vibes", "+".join(chord.split()) + ":2 " + "+".join(chord.split()) + ":2",
               start=start, gain=0.22)
        p.hit("hat", [0.5, 1.5, 2.5, 3.5], start=start, gain=0.8)
        p.hit("kick", [0, 2], start=start, gain=0.5)
    end = len(melody) * 4
    p.play("vibes", "G4+B4+D5+G5:4", start=end, gain=0.9)
    p.play("bass", "G2:4", start=end, gain=0.9)
    p.play("glock", "D6:.5 G6:.5 B6:1", start=end, gain=0.35)
    p.hit("crash", [0], start=end, gain=0.7)
    return finish(p.buf, length=30.0, wet=0.12, fade=2.0)


def wakeup():
    """Teacher bell: rising marimba calls answered by the glockenspiel."""
    p = Piece(bpm=120)
    calls = [("C", "C5 E5 G5 C6"), ("A", "A4 C5 E5 A5"), ("F", "F4 A4 C5 F5"), ("G", "G4 B4 D5 G5")]
    bass = {"C": "C3", "A": "A2", "F": "F2", "G": "G2"}
    bars = 12
    for bar in range(bars):
        root, arp = calls[bar % 4]
        notes = arp.split()
        start = bar * 4
        up = " ".join(n + ":.25" for n in notes) + " " + " ".join(n + ":.25" for n in notes)
        p.play("marimba", up, start=start, gain=0.9)
        answer = notes[3] + ":.5 " + notes[2] + ":.5 " + notes[3] + ":1"
        p.play("glock", answer, start=start + 2, transpose=12, gain=0.45)
        p.play("marimba", bass[root] + ":1 r:1 " + bass[root] + ":1 r:1", start=start, gain=0.9)
        if bar % 2 == 0:
            p.play("chime", "+".join(notes[:3]) + ":4", start=start, gain=0.25)
    end = bars * 4
    p.play("bell", "G4:1 G4:1 C5+E5+G5:4", start=end, gain=0.85)
    p.play("marimba", "C3:4", start=end + 2, gain=0.9)
    return finish(p.buf, length=30.0, wet=0.12, fade=2.5)


def childhood():
    """A music-box waltz."""
    p = Piece(bpm=138)
    tune = ("E5:1 G5 C6 B5:2 G5:1 A5:1 F5 A5 G5:3 "
            "E5:1 G5 C6 D6:2 B5:1 C6:1 A5 F5 G5:3 "
            "A5:1 B5 C6 D6:2 C6:1 B5:1 A5 G5 E5:3 "
            "F5:1 A5 G5 E5:1 D5 E5 D5:1 E5 D5 C5:3")
    p.play("musicbox", tune, gain=1.0)
    harmony = ["C", "G", "F", "C", "C", "G", "F", "G", "F", "G", "C", "Am", "F", "C", "G", "C"]
    shapes = {"C": ("C4", "E4+G4"), "G": ("G3", "B3+D4"), "F": ("F3", "A3+C4"), "Am": ("A3", "C4+E4")}
    for bar, ch in enumerate(harmony):
        low, up = shapes[ch]
        p.play("musicbox", f"{low}:1 {up}:1 {up}:1", start=bar * 3, gain=0.45)
    end = len(harmony) * 3
    p.play("musicbox", "C4+E4+G4+C5:3", start=end, gain=0.6)
    p.play("musicbox", "G5:.5 C6:.5 E6:2", start=end, gain=0.5)
    return finish(p.buf, wet=0.14)


def sparks():
    """Quick glockenspiel arpeggios that flicker upwards."""
    p = Piece(bpm=140)
    chords = [("D", "D5 F#5 A5 D6"), ("B", "B4 D5 F#5 B5"), ("G", "G4 B4 D5 G5"), ("A", "A4 C#5 E5 A5")]
    roots = {"D": "D3", "B": "B2", "G": "G2", "A": "A2"}
    bars = 8
    for bar in range(bars):
        name, arp = chords[bar % 4]
        notes = arp.split()
        pattern = notes + notes[::-1][1:3] + [notes[1]]
        pattern = (pattern * 2)[:16]
        p.play("glock", " ".join(n + ":.25" for n in pattern), start=bar * 4, gain=0.75, humanise=0.003)
        p.play("marimba", f"{roots[name]}:1 r:.5 {roots[name]}:.5 r:1 {roots[name]}:1", start=bar * 4, gain=0.9)
        p.play("vibes", "+".join(notes[:3]) + ":4", start=bar * 4, transpose=-12, gain=0.2)
        p.hit("hat", [0.5, 1.5, 2.5, 3.5], start=bar * 4, gain=0.6)
    end = bars * 4
    gliss = "D5 E5 F#5 G5 A5 B5 C#6 D6 E6 F#6 A6 D7"
    p.play("glock", " ".join(n + ":.125" for n in gliss.split()), start=end, gain=0.6)
    p.play("vibes", "D4+F#4+A4+D5:4", start=end + 1.5, gain=0.8)
    p.play("bass", "D2:4", start=end + 1.5, gain=0.9)
    p.hit("crash", [0], start=end + 1.5, gain=0.5)
    return finish(p.buf, wet=0.14)


def spring():
    """A flowing pentatonic tune with birdsong trills."""
    p = Piece(bpm=96)
    tune = ("D5:1 E5 F#5 A5 B5:1.5 A5:.5 F#5:2 E5:1 F#5 A5 E5 D5:2 B4:2 "
            "D5:1 E5 F#5 A5 D6:1.5 B5:.5 A5:2 F#5:1 A5 E5 F#5 D5:4")
    p.play("chime", tune, gain=0.9)
    progression = ["D3 A3 D4 F#4", "G3 D4 G4 B4", "B2 F#3 B3 D4", "A2 E3 A3 C#4",
                   "D3 A3 D4 F#4", "G3 D4 G4 B4", "A2 E3 A3 C#4", "D3 A3 D4 F#4"]
    for bar, arp in enumerate(progression):
        notes = arp.split()
        p.play("marimba", " ".join(n + ":.5" for n in notes + notes[::-1]), start=bar * 4, gain=0.6)
    for beat in (3.0, 9.5, 17.0, 25.5):
        p.play("glock", "F#6:.125 A6:.125 F#6:.125 A6:.125 B6:.5", start=beat, gain=0.25)
    end = len(progression) * 4
    p.play("chime", "D4+A4+D5+F#5:4", start=end, gain=0.6)
    return finish(p.buf, wet=0.16)


def swing():
    """A twelve-bar blues in F with swung vibraphone and a walking bass."""
    p = Piece(bpm=132, swing=True)
    changes = ["F", "Bb", "F", "F", "Bb", "Bb", "F", "D", "G", "C", "F", "C"]
    walk = {"F": "F2 A2 C3 D3", "Bb": "Bb2 D3 F3 G3", "D": "D2 F#2 A2 C3",
            "G": "G2 Bb2 D3 E3", "C": "C3 E3 G3 A3"}
    comp = {"F": "A3+C4+Eb4", "Bb": "Ab3+D4+F4", "D": "F#3+C4+Eb4",
            "G": "F3+Bb3+D4", "C": "E3+Bb3+D4"}
    riff = ["F5:.5 Ab5 A5:1 C6:1 A5:1", "r:4", "F5:.5 Ab5 A5:1 C6:.5 D6 C6:1", "A5:1 F5:1 r:2",
            "Bb5:.5 Db6 D6:1 F6:1 D6:1", "r:4", "F5:.5 Ab5 A5:1 C6:.5 D6 C6:1", "A5:1 F#5:1 r:2",
            "G5:.5 Bb5 D6:1 C6:.5 Bb5 G5:1", "E5:.5 G5 Bb5:1 A5:.5 G5 E5:1", "F5:1 A5:.5 C6 F6:1 r:1", "E6:.5 D6 C6 Bb5 G5:2"]
    for bar, ch in enumerate(changes):
        start = bar * 4
        p.play("bass", " ".join(n + ":1" for n in walk[ch].split()), start=start, gain=0.9, damp=True)
        p.play("vibes", f"r:1 {comp[ch]}:.5 r:1.5 {comp[ch]}:1", start=start, gain=0.3)
        p.play("vibes", riff[bar], start=start, gain=0.85)
        p.hit("hat", [0, 1, 1.5, 2, 3, 3.5], start=start, gain=0.7)
        p.hit("snare", [1, 3], start=start, gain=0.15)
    end = len(changes) * 4
    p.play("vibes", "F4+A4+C5+Eb5+G5:4", start=end, gain=0.7)
    p.play("bass", "F2:4", start=end, gain=0.9)
    return finish(p.buf, wet=0.14)


def blissful():
    """Slow arpeggios of seventh chords on chimes and bells."""
    p = Piece(bpm=66)
    chords = ["F3 C4 E4 A4", "E3 B3 D4 G4", "D3 A3 C4 F4", "C3 G3 B3 E4",
              "Bb2 F3 A3 D4", "C3 G3 Bb3 E4"]
    for bar, ch in enumerate(chords):
        notes = ch.split()
        arp = notes + [notes[3].replace("4", "5") if notes[3].endswith("4") else notes[3]] + notes[2:0:-1] + [notes[2]]
        p.play("chime", " ".join(n + ":.5" for n in arp), start=bar * 4, gain=0.55, humanise=0.006)
        p.play("bell", notes[0] + ":4", start=bar * 4, transpose=12, gain=0.3)
    tune = "A5:2 G5:1 E5:1 G5:2 E5:1 D5:1 F5:2 E5:1 C5:1 E5:2 D5:1 B4:1 D5:3 C5:1 E5:4"
    p.play("glock", tune, gain=0.35)
    end = len(chords) * 4
    p.play("chime", "F3+C4+E4+A4+C5:4", start=end, gain=0.6)
    p.play("bell", "F4:4", start=end, gain=0.4)
    return finish(p.buf, wet=0.25)


def energetic():
    """Driving marimba sixteenths in A minor with a full beat."""
    p = Piece(bpm=150)
    chords = [("A", "A4 C5 E5"), ("F", "F4 A4 C5"), ("C", "C5 E5 G5"), ("G", "G4 B4 D5")]
    roots = {"A": "A2", "F": "F2", "C": "C3", "G": "G2"}
    lead = ["E5:1 A5:1 C6:1 B5:1", "A5:1.5 G5:.5 F5:1 E5:1", "G5:1 C6:1 E6:1 D6:1", "B5:1.5 A5:.5 G5:1 D5:1"]
    bars = 12
    for bar in range(bars):
        name, tri = chords[bar % 4]
        notes = tri.split()
        pattern = [notes[0], notes[1], notes[2], notes[1]] * 4
        start = bar * 4
        p.play("marimba", " ".join(n + ":.25" for n in pattern), start=start, gain=0.55)
        p.play("bass", f"{roots[name]}:.5 {roots[name]} r {roots[name]} {roots[name]}:.5 r {roots[name]} {roots[name]}",
               start=start, gain=0.9, damp=True)
        if bar >= 4:
            p.play("glock", lead[bar % 4], start=start, gain=0.55)
        p.hit("kick", [0, 1, 2, 3], start=start, gain=0.65)
        p.hit("snare", [1, 3], start=start, gain=0.5 if bar >= 2 else 0.25)
        p.hit("hat", [i * 0.5 for i in range(8)], start=start, gain=0.6)
    end = bars * 4
    p.play("marimba", "A4+C5+E5+A5:4", start=end, gain=0.9)
    p.play("bass", "A1:4", start=end, gain=1.0)
    p.hit("kick", [0], start=end, gain=0.8)
    p.hit("crash", [0], start=end, gain=0.7)
    return finish(p.buf, wet=0.1)


def happy():
    """A bouncy tune in C major with claps on the off beats."""
    p = Piece(bpm=126)
    tune = ("C5:.5 E5 G5:1 E5:.5 G5 C6:1 B5:.5 A5 G5:1 E5:1 r:1 "
            "F5:.5 A5 C6:1 A5:.5 F5 D5:1 G5:.5 F5 E5 D5 C5:1 r:1 "
            "C5:.5 E5 G5:1 E5:.5 G5 C6:1 D6:.5 C6 B5 A5 G5:1 r:1 "
            "A5:.5 G5 F5 E5 D5:1 G5:1 C6:2 r:2")
    p.play("marimba", tune, gain=0.9)
    p.play("glock", tune, transpose=12, gain=0.22)
    harmony = ["C", "C", "F", "G", "C", "C", "F", "C"]
    shapes = {"C": ("C3", "G3", "E4+G4+C5"), "F": ("F2", "C3", "F4+A4+C5"), "G": ("G2", "D3", "D4+G4+B4")}
    for bar, ch in enumerate(harmony):
        start = bar * 4
        low, fifth, up = shapes[ch]
        p.play("bass", f"{low}:1 {fifth}:1 {low}:1 {fifth}:1", start=start, gain=0.9, damp=True)
        p.play("marimba", f"r:.5 {up}:.5 r:1 r:.5 {up}:.5 r:1", start=start, gain=0.35)
        p.hit("clap", [1, 3], start=start, gain=0.5)
        p.hit("kick", [0, 2], start=start, gain=0.6)
        p.hit("hat", [0.5, 1.5, 2.5, 3.5], start=start, gain=0.6)
    end = len(harmony) * 4
    p.play("marimba", "C5+E5+G5+C6:4", start=end, gain=0.9)
    p.play("bass", "C2:4", start=end, gain=0.9)
    p.play("glock", "G6:.5 C7:2", start=end, gain=0.3)
    p.hit("crash", [0], start=end, gain=0.6)
    return finish(p.buf, wet=0.1)


def ceremony():
    """A concert march in B flat of about two minutes: fanfare, two strains,
    a quieter trio in E flat and a closing cadence."""
    p = Piece(bpm=116)
    fanfare = ("F4:.5 F4 Bb4:1 D5:.5 D5 F5:1 | F5:.75 Eb5:.25 D5:.75 C5:.25 Bb4:1 r:1 | "
               "F4+Bb4+D5:2 F4+A4+C5+F5:2 | r:4")
    strain_a = ("Bb4:1 D5:.5 F5 Bb5:1.5 A5:.5 | G5:1 Bb5 G5 Eb5 | F5:1.5 Eb5:.5 D5:1 C5 | C5:2 F4 | "
                "C5:1 Eb5:.5 G5 C6:1.5 Bb5:.5 | A5:1 F5 C5 Eb5 | D5:1.5 C5:.5 Bb4:1 D5 | F5:3 r:1 | "
                "Bb4:1 D5:.5 F5 Bb5:1.5 A5:.5 | G5:1 Bb5 Eb6:1.5 D6:.5 | C6:1 Bb5 G5 Eb5 | D5:1 G5 Bb5 A5 | "
                "F5:1 D5:.5 F5 Bb5:1 F5 | Eb5:1 C5 A4 C5 | Bb4:1 D5 F5 D5 | Bb4:3 r:1")
    strain_b = ("G5:1.5 F5:.5 Eb5:1 C5 | D5:1 G5 Bb5:2 | A5:1.5 G5:.5 F5:1 C5 | D5:1 F5 Bb5:2 | "
                "G5:1.5 F5:.5 Eb5:1 G5 | F5:1 D5 Bb4 D5 | C5:1 F5 A5 C6 | A5:2 r | "
                "G5:1 Bb5 Eb6:2 | C6:1 A5 F5:2 | D5:1 F5 Bb5:1.5 A5:.5 | G5:1 Eb5 Bb4 G5 | "
                "F5:1 D5 Bb4 D5 | C5:1 F5 A5 F5 | Eb5:.5 F5 G5 A5 Bb5 C6 D6 Eb6 | C6:2 A5:1 F5")
    trio = ("Bb4:2 Eb5 | G5:3 F5:1 | Eb5:2 D5:1 Eb5 | F5:4 | "
            "Ab4:2 C5 | F5:3 Eb5:1 | D5:2 C5:1 D5 | Eb5:4 | "
            "Bb4:2 Eb5 | G5:3 Ab5:1 | Bb5:2 G5:1 Eb5 | F5:4 | "
            "C5:2 F5 | Ab5:3 G5:1 | F5:1 Eb5 D5 F5 | Eb5:4")
    coda = ("Bb4:.5 D5 F5 Bb5 D6:2 | C6:.5 A5 F5 C5 Eb5:2 | D5:1 F5 Bb5:2 | "
            "F4+Bb4+D5+F5+Bb5:4 | r:4")

    # Harmony, one chord per bar, for the bass and the off-beat after-strokes.
    bb = {"Bb": ("Bb1", "F2", "D4+F4"), "F": ("F1", "C2", "C4+Eb4+A4"), "Eb": ("Eb2", "Bb1", "Eb4+G4"),
          "Cm": ("C2", "G1", "Eb4+G4"), "Gm": ("G1", "D2", "D4+G4"), "F7": ("F1", "C2", "Eb4+A4"),
          "Ab": ("Ab1", "Eb2", "C4+Eb4"), "Bb7": ("Bb1", "F2", "D4+Ab4"), "Fm": ("F1", "C2", "C4+F4+Ab4"),
          "C": ("C2", "G1", "E4+G4")}
    harmony_a = ["Bb", "Eb", "F", "F", "Cm", "F", "Bb", "Bb", "Bb", "Eb", "Eb", "Gm", "Bb", "F", "Bb", "Bb"]
    harmony_b = ["Cm", "Gm", "F", "Bb", "Cm", "Bb", "F", "F", "Eb", "F", "Bb", "Eb", "Bb", "F", "F7", "F7"]
    harmony_trio = ["Eb", "Eb", "Eb", "Bb7", "Fm", "Fm", "Bb7", "Eb", "Eb", "Eb", "Eb", "Bb7",
                    "Fm", "Fm", "Bb7", "Eb"]
    harmony_coda = ["Bb", "F", "Bb", "Bb", "Bb"]

    def band(start, melody, harmony, bars, loud=1.0, drums=True, octave_low=True):
        """The melody on brass (doubled an octave down in loud strains), bass
        on the strong beats, after-strokes on the weak ones, and the drums."""
        p.play("brass", melody, start=start, gain=0.9 * loud)
        if octave_low:
            p.play("brass", melody, start=start, transpose=-12, gain=0.45 * loud)
        for bar in range(bars):
            root, fifth, upper = bb[harmony[bar % len(harmony)]]
            s = start + bar * 4
            p.play("brass", f"{root}:1 r:1 {fifth}:1 r:1", start=s, transpose=12, gain=0.7 * loud)
            p.play("brass", f"r:1 {upper}:.6 r:1.4 {upper}:.6 r:.4", start=s, gain=0.28 * loud)
            if drums:
                p.hit("kick", [0, 2], start=s, gain=0.55 * loud)
                p.hit("snare", [1, 3], start=s, gain=0.35 * loud)
                p.hit("roll", [1.5, 1.75, 3.5, 3.75], start=s, gain=0.5 * loud)
        p.hit("crash", [0], start=start, gain=0.6 * loud)

    beat = 0
    p.play("brass", fanfare, start=beat, gain=1.0)
    p.play("brass", fanfare, start=beat, transpose=-12, gain=0.5)
    p.hit("roll", [i * 0.25 for i in range(16)], start=beat + 12, gain=0.7)
    p.hit("kick", [0, 1, 2, 8], start=beat, gain=0.6)
    beat += 16
    band(beat, strain_a, harmony_a, 16)
    beat += 64
    band(beat, strain_b, harmony_b, 16, loud=0.95)
    beat += 64
    band(beat, trio, harmony_trio, 16, loud=0.7, drums=True, octave_low=False)
    p.play("chime", "Eb5:16 Bb4:16", start=beat, gain=0.2)
    beat += 64
    band(beat, coda, harmony_coda, 5, loud=1.1)
    p.hit("roll", [i * 0.125 for i in range(24)], start=beat + 12, gain=0.6)
    p.hit("kick", [16], start=beat, gain=0.8)
    p.hit("crash", [16], start=beat, gain=0.8)
    return finish(p.buf, wet=0.14, drive=1.8)


def silence():
    """The moment of silence: a signal, a minute without sound, a closing
    signal. The quiet part is digital silence so nothing masks the room."""
    start = Piece(bpm=60)
    start.play("bell", "E4:1.6 C4:3", gain=1.0)
    signal = finish(start.buf, wet=0.2, fade=0.5)
    end = Piece(bpm=60)
    end.play("bell", "C4:1.2 E4:1.2 G4+C5:3.5", gain=1.0)
    closing = finish(end.buf, wet=0.2, fade=0.8)
    out = array.array("d", signal)
    out.extend(itertools.repeat(0.0, 60 * SR))
    out.extend(closing)
    return out


SOUNDS = {
    "blissful": blissful, "breeze": breeze, "ceremony": ceremony, "childhood": childhood,
    "energetic": energetic, "happy": happy, "silence": silence, "sparks": sparks,
    "spring": spring, "swing": swing, "vibes": vibes, "wakeup": wakeup,
}


def encode(wav, mp3, title):
    subprocess.run(["lame", "--quiet", "-m", "m", "-b", str(BITRATE_KBPS), "-q", "2",
                    "--resample", "44.1", "--noreplaygain",
                    "--tt", title, "--ta", "Sodrin Yazılım", "--tl", "Tavrel Zil",
                    "--id3v2-only", wav, mp3], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(ROOT, "public", "sounds"))
    parser.add_argument("--keep-wav", help="also keep the WAV files in this folder")
    parser.add_argument("names", nargs="*", metavar="NAME", help="; ".join(sorted(SOUNDS)))
    args = parser.parse_args()
    unknown = [n for n in args.names if n not in SOUNDS]
    if unknown:
        parser.error("unknown sound: " + ", ".join(unknown))
    ensure_lame()
    os.makedirs(args.out, exist_ok=True)
    names = args.names or sorted(SOUNDS)
    with tempfile.TemporaryDirectory() as tmp:
        for name in names:
            _noise.seed(hash_name(name))
            buf = SOUNDS[name]()
            wav_dir = args.keep_wav or tmp
            os.makedirs(wav_dir, exist_ok=True)
            wav = os.path.join(wav_dir, name + ".wav")
            write_wav(wav, buf)
            mp3 = os.path.join(args.out, name + ".mp3")
            encode(wav, mp3, name.capitalize())
            print(f"{name}.mp3: {len(buf) / SR:.1f} s, {os.path.getsize(mp3)} bytes")


def hash_name(name):
    # A stable seed per sound (Python's own hash() differs between runs).
    return sum((i + 1) * ord(c) for i, c in enumerate(name))


if __name__ == "__main__":
    main()

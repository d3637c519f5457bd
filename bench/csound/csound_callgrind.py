#!/usr/bin/env python3
"""Steady-state instructions per sample of Csound 6 opcodes and of a chain comparable to the
typical patch, for the README's table beside the nodes (bench/node_callgrind.py,
bench/typical_patch_callgrind.sh). Csound is a measuring tool only (apt-get install csound).
Each orchestra runs twice, 4 s and 12 s at 48 kHz with ksmps 128, under callgrind; the
difference over the 8 s in between is the steady state, without start-up. An opcode's figure is
its orchestra's less the same orchestra without it."""
import os
import subprocess
import sys
import tempfile

RATE = 48000

HEADER = f"""<CsoundSynthesizer>
<CsOptions>
-n -d -m0
</CsOptions>
<CsInstruments>
sr = {RATE}
ksmps = 128
nchnls = 2
0dbfs = 1
instr 1
asig oscili 0.5, 110
"""
FOOTER = """outs aout, aout
endin
</CsInstruments>
<CsScore>
i 1 0 {secs}
</CsScore>
</CsoundSynthesizer>
"""

OPCODES = {
    "baseline": "aout = asig\n",
    "vco2": "aout vco2 0.5, 220\naout = aout + asig\n",
    "oscili": "aout oscili 0.5, 220\naout = aout + asig\n",
    "comb": "aout comb asig, 2, 0.05\n",
    "alpass": "aout alpass asig, 2, 0.05\n",
    "vdelay3": "aout vdelay3 asig, 300, 2000\n",
    "svfilter": "alow, ahigh, aband svfilter asig, 800, 2\naout = alow\n",
    "biquad": "aout biquad asig, 0.2, 0.4, 0.2, 1, -0.5, 0.3\n",
    "reverbsc": "al, ar reverbsc asig, asig, 0.85, 12000\naout = al + ar\n",
}

# A voice (vco2 through svfilter swept by an LFO, an envelope), a sine voice, a delay with
# feedback and reverbsc: the typical patch's signal chain without its sequencer and block code.
CHAIN = """klfo lfo 200, 0.5
kenv loopseg 4, 0, 0, 0, 0.02, 1, 0.3, 0, 0.68, 0
avco vco2 0.3, 220
alow, ahigh, aband svfilter avco, 800 + klfo, 2
asin oscili 0.2, 330
amix = alow * kenv + asin
adel delayr 1
atap deltapi 0.3
delayw amix + atap * 0.3
adry = amix * 0.7 + atap * 0.3
al, ar reverbsc adry, adry, 0.85, 12000
aout = (al + ar) * 0.5
"""


def instructions(csound, body, secs):
    with tempfile.TemporaryDirectory() as d:
        csd = os.path.join(d, "t.csd")
        out = os.path.join(d, "cg.out")
        with open(csd, "w") as f:
            f.write(HEADER + body + FOOTER.format(secs=secs))
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                        csound, csd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        with open(out) as f:
            for line in f:
                if line.startswith("summary:") or line.startswith("totals:"):
                    return int(line.split()[1])
    raise RuntimeError("no totals")


def per_sample(csound, body):
    return (instructions(csound, body, 12) - instructions(csound, body, 4)) / (8 * RATE)


def main():
    csound = sys.argv[1] if len(sys.argv) > 1 else "csound"
    base = per_sample(csound, OPCODES["baseline"])
    print(f"{'baseline':10} {base:8.1f}")
    for name, body in OPCODES.items():
        if name != "baseline":
            print(f"{name:10} {per_sample(csound, body) - base:8.1f}")
    print(f"{'chain':10} {per_sample(csound, CHAIN):8.1f} (whole, baseline included)")


if __name__ == "__main__":
    main()

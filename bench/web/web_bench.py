"""The pages' sizes and speed, measured side by side in one run: the files
as served and compressed, the click to the first retrace on screen, an
effect frame and a second of the card's sound in WebAssembly (in Chromium
and in node) against the host build.
usage: web_bench.py SITE BENCH_DIR MODULE"""
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "web"))
from browser import Browser, Site  # noqa: E402

SITE, BENCH, MODULE = sys.argv[1:4]
INTRO = ["index.html", "favicon.svg", "show.js", "card_sound.js", "card_output.js", "mireldan.js", "mireldan.wasm"]
# The web player as its package holds it, which the player page imports.
PACKAGE = ["mireldan-player/" + name for name in ("mireldan-player.js", "card_sound.js", "card_output.js",
                                                  "player_core.js", "player_core.wasm")]
PLAYER = ["player.html", "favicon.svg", "player_page.js"] + PACKAGE


def compressed(name):
    with open(os.path.join(SITE, name), "rb") as file:
        return len(gzip.compress(file.read(), 9))


def figures(lines):
    return {key: float(value) for key, value in (line.split() for line in lines if line.strip())}


def sizes():
    for name in INTRO + ["kel-chip.mod"] + [name for name in PLAYER if name not in INTRO]:
        print("%-32s %8d bytes  %7d gzip -9" % (name, os.path.getsize(os.path.join(SITE, name)), compressed(name)))
    print("intro page (program and page, gzip -9): %d bytes; with the module %d"
          % (sum(map(compressed, INTRO)), sum(map(compressed, INTRO)) + compressed("kel-chip.mod")))
    print("player page (gzip -9): %d bytes" % sum(map(compressed, PLAYER)))
    print("mireldan-player package, its program and scripts (gzip -9): %d bytes" % sum(map(compressed, PACKAGE)))


def click_to_first_retrace():
    site = Site(SITE)
    browser = Browser(1280, 720)
    try:
        browser.open(site.url + "index.html")
        while browser.evaluate("document.getElementById('start').disabled"):
            time.sleep(0.05)
        browser.click(640, 360)
        time.sleep(1.5)
        stats = browser.evaluate("({click: mireldanStats.clickAt, first: mireldanStats.firstFrameAt, "
                                 "log: mireldanStats.log.slice(0, 1)})")
        print("click to the first retrace on screen: %.1f ms" % (stats["first"] - stats["click"]))
    finally:
        browser.close()
        site.close()


def costs():
    native = figures(subprocess.run([os.path.join(BENCH, "web_cost"), MODULE], check=True, capture_output=True,
                                    text=True).stdout.splitlines())
    script = ("const make = require(%r); const fs = require('fs');"
              "make({print: console.log}).then((m) => { m.FS.writeFile('/m.mod', fs.readFileSync(%r));"
              " m.callMain(['/m.mod']); });" % (os.path.abspath(os.path.join(BENCH, "web_cost.js")), os.path.abspath(MODULE)))
    node = figures(subprocess.run(["node", "--no-experimental-fetch", "-e", script], check=True, capture_output=True,
                                  text=True).stdout.splitlines())
    folder = tempfile.mkdtemp()
    for name in ("web_cost.js", "web_cost.wasm"):
        shutil.copy(os.path.join(BENCH, name), folder)
    shutil.copy(MODULE, os.path.join(folder, "m.mod"))
    site = Site(folder)
    browser = Browser()
    try:
        browser.open(site.url)
        lines = browser.evaluate(
            "(async () => { await new Promise((done) => { const s = document.createElement('script');"
            " s.src = 'web_cost.js'; s.onload = done; document.head.append(s); });"
            " const lines = []; const m = await createCost({print: (line) => lines.push(line)});"
            " m.FS.writeFile('/m.mod', new Uint8Array(await (await fetch('m.mod')).arrayBuffer()));"
            " m.callMain(['/m.mod']); return lines; })()")
        chromium = figures(lines)
    finally:
        browser.close()
        site.close()
        shutil.rmtree(folder)
    print("%-18s %12s %12s %12s %9s" % ("ns", "native", "chromium", "node", "chromium/native"))
    for key in native:
        print("%-18s %12.0f %12.0f %12.0f %9.2f" % (key, native[key], chromium[key], node[key], chromium[key] / native[key]))
    print("effect frame: %.3f ms in chromium, %.3f ms native; the card: %.2f ms a second of sound in chromium, "
          "%.2f ms native" % (chromium["effect_frame_ns"] / 1e6, native["effect_frame_ns"] / 1e6,
                              chromium["card_second_ns"] / 1e6, native["card_second_ns"] / 1e6))


if __name__ == "__main__":
    sizes()
    click_to_first_retrace()
    costs()

"""The player page in headless Chromium, heard where a visitor hears it: a
tap between the player's worklet and the destination keeps every frame
played, which must be modplay's render with the same settings from the
song's first frame on, for 4, 6, 8 and 32 channels. Refused files are named in
modplay's words and leave the page playing the next; a module cut short is
refused at once, the page's memory growing by less than 100 MB; the view, pause, seek by time, the keys
and the WAV download.
usage: player_test.py SITE MODPLAY MODULE MODS"""
import base64
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
import wave

from browser import Browser, Site

SITE, MODPLAY, MODULE, MODS = sys.argv[1:5]
HERE = os.path.dirname(os.path.abspath(__file__))
HEARD_SECONDS = 4
# (module, the page's options, modplay's options for the same)
HEARD = [
    (MODULE, {}, []),
    (os.path.join(MODS, "deb-ironseed_SCANNER.MOD"), {"replay": "seed"}, ["--replay", "seed"]),
    (os.path.join(MODS, "deb-libplib-doc_tuxr.mod"), {"stereo": 30, "gain": -6}, ["--stereo", "30", "--gain", "-6"]),
]


def channel_module(path, signature=b"8CHN", channels=8):
    """A module of `channels` channels written here (8CHN, for a run without
    the corpus): one looped sample, a note on each channel at row 0."""
    header = bytearray(1084)
    header[0:4] = b"test"
    sample = 20  # the first sample's header: length and loop in words
    header[sample + 22:sample + 24] = (500).to_bytes(2, "big")
    header[sample + 25] = 48
    header[sample + 28:sample + 30] = (500).to_bytes(2, "big")
    header[950] = 1  # one position, pattern 0
    header[1080:1084] = signature
    pattern = bytearray(64 * channels * 4)
    for channel in range(channels):
        pattern[channel * 4:channel * 4 + 4] = bytes([0x01, 0xAC, 0x10, 0x00])  # sample 1, period 428
    data = bytes((n * 7) & 0xFF for n in range(1000))
    with open(path, "wb") as file:
        file.write(bytes(header) + bytes(pattern) + data)
    return path


def frames_of(data):
    """16-bit stereo frames as (left, right) pairs of a bytes object."""
    return [data[n:n + 4] for n in range(0, len(data) - 3, 4)]


def first_sound(frames):
    return next((n for n, frame in enumerate(frames) if frame != b"\0\0\0\0"), None)


class PlayerPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.site = Site(SITE)
        cls.browser = Browser()
        with open(os.path.join(HERE, "tap.js")) as file:
            cls.browser.send("Page.addScriptToEvaluateOnNewDocument", source=file.read())
        cls.browser.open(cls.site.url + "player.html")
        cls.browser.send("Page.setDownloadBehavior", behavior="allow", downloadPath=cls.work.name)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.site.close()
        cls.work.cleanup()

    def evaluate(self, expression):
        return self.browser.evaluate(expression)

    def pick(self, *paths):
        # Emptied first: the same file picked again is a change too.
        self.evaluate("document.getElementById('file').value = ''")
        root = self.browser.send("DOM.getDocument")["root"]["nodeId"]
        node = self.browser.send("DOM.querySelector", nodeId=root, selector="#file")["nodeId"]
        self.browser.send("DOM.setFileInputFiles", nodeId=node, files=[os.path.abspath(p) for p in paths])

    def wait_for(self, condition, seconds=20):
        deadline = time.monotonic() + seconds
        while not condition():
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)

    def view(self):
        return self.evaluate("document.getElementById('view').textContent")

    def error(self):
        return self.evaluate("document.getElementById('error').textContent")

    def field(self, name):
        found = re.search(name + r" +(\d+)", self.view())
        return int(found.group(1)) if found else None

    def options(self, options):
        """The page's player set so; the length of its song then."""
        return self.evaluate("mireldanPage.player.setOptions(%s).then(() => mireldanPage.player.song && mireldanPage.player.song.seconds)" % repr(
            {"replay": "tracker", "stereo": None, "gain": 0, "loops": 1, **options}).replace("None", "null"))

    def render(self, module, extra):
        path = os.path.join(self.work.name, "modplay-%s.wav" % os.path.basename(module))
        subprocess.run([MODPLAY, "--render", path, *extra, module], check=True, stdout=subprocess.DEVNULL)
        with wave.open(path) as file:
            return file.readframes(file.getnframes())

    def refusal(self, path):
        """modplay's words for a file it refuses."""
        done = subprocess.run([MODPLAY, "--info", path], capture_output=True, text=True)
        self.assertNotEqual(done.returncode, 0)
        return done.stderr.strip().split(path + ": ", 1)[1]

    def heard(self, module):
        """What the tap kept from the module's start for HEARD_SECONDS."""
        self.evaluate("mireldanPage.player.stop()")
        time.sleep(0.2)
        self.evaluate("tapTake()")
        self.pick(module)
        time.sleep(HEARD_SECONDS)
        return base64.b64decode(self.evaluate("tapTake()"))

    def assert_heard_is_render(self, heard, render, label):
        heard, render = frames_of(heard), frames_of(render)
        start, render_start = first_sound(heard), first_sound(render)
        self.assertIsNotNone(start, "%s: nothing heard" % label)
        # The song starts as the sound does: within a second of the pick.
        self.assertLess(start - render_start, 48000, label)
        count = len(heard) - start
        self.assertGreater(count, (HEARD_SECONDS - 1.5) * 48000, label)
        mismatch = next((n for n in range(count) if heard[start + n] != render[render_start + n]), None)
        self.assertIsNone(mismatch, "%s: the heard sound leaves modplay's render at frame %s" % (label, mismatch))

    def test_1_the_heard_sound_is_modplays_render(self):
        for module, options, extra in HEARD:
            with self.subTest(module=os.path.basename(module)):
                if not os.path.exists(module):
                    self.skipTest("no corpus module %s (MIRELDAN_MODS_DIR)" % module)
                self.options(options)
                heard = self.heard(module)
                self.assertEqual(self.evaluate("mireldanPage.player.sound.underruns"), 0)
                self.assert_heard_is_render(heard, self.render(module, extra), os.path.basename(module))
        self.options({})

    def test_2_the_view_follows_the_song(self):
        self.pick(MODULE)
        with open(MODULE, "rb") as file:
            title = file.read(20).split(b"\0")[0].decode("latin-1").strip()
        self.wait_for(lambda: '"%s"' % title in self.view())
        self.assertIn("4 channels", self.view())
        first = self.field("row")
        self.wait_for(lambda: self.field("row") != first)
        self.assertEqual(self.evaluate("document.getElementById('meters').children.length"), 4)
        # The pattern view marks the row playing, in the middle.
        self.evaluate("document.getElementById('pattern').parentElement.open = true")
        self.wait_for(lambda: self.evaluate("!!document.querySelector('#pattern mark')"))
        marked, row, rows = self.evaluate(
            "[document.querySelector('#pattern mark').textContent, mireldanPage.player.view.row,"
            " document.getElementById('pattern').children.length]")
        self.assertTrue(marked.startswith("%02d " % row), (marked, row))
        self.assertEqual(rows, 9)

    def test_3_pause_holds_the_song_and_says_so(self):
        self.evaluate("document.getElementById('pause').click()")
        time.sleep(0.3)
        held = self.view()
        self.assertIn("[paused]", self.evaluate("document.getElementById('status').textContent"))
        time.sleep(1)
        self.assertEqual(self.view(), held)
        self.evaluate("document.getElementById('pause').click()")
        self.wait_for(lambda: self.view() != held)

    def test_4_the_seek_bar_goes_by_time(self):
        # kel-chip's positions last 7.68 s each (64 rows at speed 6, 50 ticks a
        # second): 20 s is row 38 of position 2, a row lasting 0.12 s.
        self.evaluate("(() => { const bar = document.getElementById('seek'); bar.value = 20;"
                      " bar.dispatchEvent(new Event('change')); })()")
        self.wait_for(lambda: self.field("position") == 2)
        seconds = self.evaluate("mireldanPage.player.view.seconds")
        self.assertGreaterEqual(seconds, 20 - 0.12)
        self.assertLess(seconds, 20 + 0.5)

    def test_5_refused_files_are_named_and_the_next_plays(self):
        # Cut after its header, and inside its patterns.
        cuts = []
        for size in (1084, 6084):
            cuts.append(os.path.join(self.work.name, "cut-%d.mod" % size))
            with open(MODULE, "rb") as source, open(cuts[-1], "wb") as out:
                out.write(source.read(size))
        large = os.path.join(self.work.name, "large.mod")
        with open(MODULE, "rb") as source, open(large, "wb") as out:
            out.write(source.read() + bytes(9 << 20))
        empty = os.path.join(self.work.name, "empty.mod")
        open(empty, "wb").close()
        before = len(self.browser.exceptions)
        # A module that ran away grew the page by about 100 MB a second.
        memory = self.browser.renderer_bytes()
        for bad in (__file__, empty, *cuts, large):
            with self.subTest(file=os.path.basename(bad)):
                self.pick(MODULE)
                self.wait_for(lambda: self.field("row") is not None and not self.error())
                began = time.monotonic()
                self.pick(bad)
                self.wait_for(lambda: self.error(), 1)
                self.assertLess(time.monotonic() - began, 1)
                self.assertEqual(self.error(), os.path.basename(bad) + ": " + self.refusal(bad))
                self.assertLess(self.browser.renderer_bytes() - memory, 100 << 20)
                heard = self.heard(MODULE)
                self.assert_heard_is_render(heard, self.render(MODULE, []), "after " + os.path.basename(bad))
        self.assertEqual(self.browser.exceptions[before:], [])

    def test_6_the_keys(self):
        self.browser.open(self.site.url + "player.html")
        # No sound is made before the visitor asks for it.
        self.assertIsNone(self.evaluate("mireldanPage.player.sound.context"))
        self.browser.key("Tab", "Tab")
        self.assertEqual(self.evaluate("document.activeElement.id"), "pick")
        eight = os.path.join(MODS, "deb-libplib-doc_tuxr.mod")
        if not os.path.exists(eight):
            eight = channel_module(os.path.join(tempfile.mkdtemp(), "eight.mod"))
        self.pick(MODULE, eight)
        self.wait_for(lambda: "4 channels" in self.view())
        self.evaluate("document.activeElement.blur()")
        self.browser.key(" ", "Space")
        self.wait_for(lambda: "[paused]" in self.evaluate("document.getElementById('status').textContent"), 2)
        self.browser.key(" ", "Space")
        self.browser.key("n", "KeyN")
        self.wait_for(lambda: "8 channels" in self.view())
        self.browser.key("p", "KeyP")
        self.wait_for(lambda: "4 channels" in self.view())
        # Five seconds on from 3 s or more is the second position's start.
        self.wait_for(lambda: self.evaluate("mireldanPage.player.view && mireldanPage.player.view.seconds >= 3"))
        self.browser.key("ArrowRight", "ArrowRight")
        self.wait_for(lambda: self.field("position") == 1)

    def test_6b_a_hidden_tab_holds_the_song(self):
        status = "document.getElementById('status').textContent"
        self.wait_for(lambda: self.field("row") is not None)
        other = self.browser.send("Target.createTarget", url="about:blank")["targetId"]
        time.sleep(0.5)
        self.assertIn("[paused]", self.evaluate(status))
        held = self.view()
        time.sleep(1)
        self.assertEqual(self.view(), held)
        self.browser.send("Target.closeTarget", targetId=other)
        self.wait_for(lambda: self.view() != held, 5)
        self.assertNotIn("[paused]", self.evaluate(status))

    def test_6c_the_length_is_modplays_for_each_replay_and_loop_count(self):
        self.pick(MODULE)
        self.wait_for(lambda: self.field("row") is not None)
        for options, extra in (({}, []), ({"replay": "seed"}, ["--replay", "seed"]), ({"loops": 3}, ["--loops", "3"])):
            with self.subTest(options=options):
                seconds = self.options(options)
                frames = len(self.render(MODULE, extra)) // 4
                self.assertLess(abs(seconds - frames / 48000), 0.03)
        self.options({})

    def test_6d_an_effect_sample_sounds_beside_the_song(self):
        # A square wave of full scale, looped, started 1.5 s into the song:
        # before it the song is modplay's render, after it louder. Its first
        # bytes are silent: the card's idle voices rest on the first byte of
        # card memory, where the first effect sample goes.
        indices = self.evaluate(
            "(async () => { const p = mireldanPage.player; const square = new Int8Array(256);"
            " square.fill(127, 4, 128); square.fill(-128, 128);"
            " return [await p.addEffect(square, {loopStart: 4, loopLength: 252}),"
            " await p.addEffect(new Int8Array(0))]; })()")
        self.assertEqual(indices, [0, -1])
        self.evaluate("mireldanPage.player.stop()")
        time.sleep(0.2)
        self.evaluate("tapTake()")
        self.pick(MODULE)
        time.sleep(1.5)
        self.evaluate("mireldanPage.player.playEffect(0, {hz: 16000, loop: true})")
        time.sleep(1.5)
        heard = frames_of(base64.b64decode(self.evaluate("tapTake()")))
        render = frames_of(self.render(MODULE, []))
        start, render_start = first_sound(heard), first_sound(render)
        differs = next(n for n in range(len(heard) - start) if heard[start + n] != render[render_start + n])
        self.assertGreater(differs, 48000, "the song before the effect is not modplay's render")
        loudness = lambda frames: sum(abs(int.from_bytes(f[:2], "little", signed=True)) for f in frames) / len(frames)
        after = slice(differs + 4800, differs + 28800)
        self.assertGreater(loudness(heard[start:][after]), 2 * loudness(render[render_start:][after]))

    def test_7_the_wav_is_modplays_render(self):
        self.evaluate("document.getElementById('render').click()")
        rendered = os.path.join(self.work.name, os.path.splitext(os.path.basename(MODULE))[0] + ".wav")
        self.wait_for(lambda: os.path.exists(rendered) and not os.path.exists(rendered + ".crdownload"), 120)
        expected = os.path.join(self.work.name, "modplay.wav")
        subprocess.run([MODPLAY, "--render", expected, MODULE], check=True, stdout=subprocess.DEVNULL)
        with wave.open(rendered) as got, wave.open(expected) as want:
            self.assertEqual(got.getparams()[:3], want.getparams()[:3])
            self.assertLessEqual(abs(got.getnframes() - want.getnframes()), 1)
            frames = min(got.getnframes(), want.getnframes())
            self.assertEqual(got.readframes(frames), want.readframes(frames))


    def test_8_thirty_two_channels(self):
        """A 32CH module: heard as modplay renders it (the card then runs its
        32 voices at its lower rate), its 32 meters in two columns, the last
        channel's level among them."""
        wide = channel_module(os.path.join(self.work.name, "wide.mod"), b"32CH", 32)
        self.options({})
        heard = self.heard(wide)
        self.assert_heard_is_render(heard, self.render(wide, []), "32CH")
        self.assertIn("32 channels", self.view())
        self.assertEqual(self.evaluate("document.getElementById('meters').children.length"), 32)
        self.assertTrue(self.evaluate("document.getElementById('meters').classList.contains('wide')"))
        self.assertEqual(self.evaluate("document.getElementById('meters').children[31].lastChild.textContent"), "48")

class Silent(unittest.TestCase):
    """A browser whose sound cannot start: the song plays on the page's clock
    and the page says so."""

    def test_the_song_plays_silent_and_says_so(self):
        site = Site(SITE)
        browser = Browser()
        try:
            browser.send("Page.addScriptToEvaluateOnNewDocument", source="delete window.AudioContext;")
            browser.open(site.url + "player.html")
            root = browser.send("DOM.getDocument")["root"]["nodeId"]
            node = browser.send("DOM.querySelector", nodeId=root, selector="#file")["nodeId"]
            browser.send("DOM.setFileInputFiles", nodeId=node, files=[os.path.abspath(MODULE)])
            time.sleep(2)
            self.assertIn("no sound", browser.evaluate("document.getElementById('status').textContent"))
            self.assertLess(abs(browser.evaluate("mireldanPage.player.view.seconds") - 2), 0.5)
        finally:
            browser.close()
            site.close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

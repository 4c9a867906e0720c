#!/usr/bin/python3
"""The results page in a real browser: headless Chromium driven by Selenium.

Runs tavrolin on the demo sample and on a data file holding one wave of each
codec, opens the page and checks it against the JSON Lines report of the same
waves, against the files, and against envelopes worked out here from the
samples. The page makes table rows only for the rows in view: the tests read
its model (window.results) for every row and check the rows it rendered
against it. Then a run of 2000 waves (scrolling, sorting and the keyboard
over rows not yet made), a run stopped by SIGINT (its page must still open and
say "stopped"), and a run in Japanese. Screenshots go into build/screenshots/.

Usage: results_page_test.py TAVROLIN TAVROLIN_SAMPLE SCREENSHOTS_DIR
Exit 77 (skipped, saying why) only where Chromium cannot start.
"""

import array
import base64
import json
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import audioop  # G.711 from the standard library: independent of the program's

SKIP = 77
POINTS = 200

TAVROLIN, SAMPLE, SCREENSHOTS = sys.argv[1:4]


def run_env(locale):
    """The environment of a tavrolin run whose language is that of locale."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")}
    env["LC_ALL"] = locale
    return env


ENGLISH = run_env("C.UTF-8")


def start_browser():
    from selenium import webdriver

    options = webdriver.ChromeOptions()
    options.add_argument("--headless")
    options.add_argument("--disable-gpu")
    options.add_argument("--window-size=1400,1000")
    options.add_argument("--autoplay-policy=no-user-gesture-required")
    if os.geteuid() == 0:
        # Chromium's sandbox refuses to run as root.
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(options=options)


# --- the data: one wave of each codec, and what its samples are -----------


def tone(frames, channels, amplitude):
    """Values in [-1, 1]: a tone that swells and fades, each channel quieter."""
    out = []
    for i in range(frames):
        swell = amplitude * math.sin(math.pi * i / frames)
        for c in range(channels):
            out.append(swell * math.sin(i * 0.21 * (c + 1)) / (c + 1))
    return out


def chunk(tag, body, big=False):
    size = struct.pack(">I" if big else "<I", len(body))
    return tag + size + body + (b"\0" if len(body) % 2 else b"")


def wave(tag, channels, bits, container, samples, sub=None, family=b"RIFF", rate=8000):
    big = family == b"RIFX"
    e = ">" if big else "<"
    align = channels * container
    fmt = struct.pack(e + "HHIIHH", tag, channels, rate, rate * align, align, bits)
    if tag == 0xFFFE:
        guid = struct.pack("<H", sub) + b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71"
        fmt += struct.pack("<HHI", 22, bits, 0) + guid
    body = b"WAVE" + chunk(b"fmt ", fmt, big) + chunk(b"data", samples, big)
    return family + struct.pack(e + "I", len(body)) + body


def pcm_bytes(values, container, big=False):
    full = 1 << (8 * container - 1)
    out = bytearray()
    for v in values:
        level = max(-full, min(full - 1, math.floor(v * full)))
        if container == 1:
            out.append(level + 128)
        else:
            out += (level & ((1 << (8 * container)) - 1)).to_bytes(container, "big" if big else "little")
    return bytes(out)


def float_bytes(values):
    return struct.pack("<%df" % len(values), *values)


def codec_table():
    """(label, wave bytes) for each codec of the table."""
    frames = 900
    mono, stereo = tone(frames, 1, 0.8), tone(frames, 2, 0.6)
    linear16 = pcm_bytes(mono, 2)
    return [
        ("PCM 8-bit", wave(1, 1, 8, 1, pcm_bytes(mono, 1))),
        ("PCM 16-bit stereo", wave(1, 2, 16, 2, pcm_bytes(stereo, 2))),
        ("PCM 24-bit", wave(1, 1, 24, 3, pcm_bytes(mono, 3))),
        ("PCM 32-bit", wave(1, 2, 32, 4, pcm_bytes(stereo, 4))),
        ("IEEE float", wave(3, 2, 32, 4, float_bytes(stereo))),
        ("A-law", wave(6, 1, 8, 1, audioop.lin2alaw(linear16, 2))),
        ("mu-law", wave(7, 1, 8, 1, audioop.lin2ulaw(linear16, 2))),
        ("extensible PCM", wave(0xFFFE, 2, 16, 2, pcm_bytes(stereo, 2), sub=1)),
        ("extensible float", wave(0xFFFE, 1, 32, 4, float_bytes(mono), sub=3)),
        ("MS ADPCM", wave(2, 1, 4, 256, bytes(range(256)) * 4)),
        ("RIFX PCM 16-bit", wave(1, 1, 16, 2, pcm_bytes(mono, 2, big=True), family=b"RIFX")),
    ]


def write_codecs(path):
    data = bytearray(b"\0" * 64)
    for _, w in codec_table():
        data += w
        data += b"\0" * (64 + (-len(data)) % 8)
    with open(path, "wb") as f:
        f.write(data)


# --- the envelope, worked out here from the file ------------------------------


def envelope_of(path):
    """[(low, high)] for a wave file the program can preview, else None."""
    with open(path, "rb") as f:
        data = f.read()
    big = data[:4] == b"RIFX"
    e = ">" if big else "<"
    at, fmt, audio = 12, None, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from(e + "I", data, at + 4)[0]
        if tag == b"fmt ":
            fmt = struct.unpack_from(e + "HHIIHH", data, at + 8)
            if fmt[0] == 0xFFFE:
                fmt = (struct.unpack_from("<H", data, at + 8 + 24)[0],) + fmt[1:]
        elif tag == b"data":
            audio = data[at + 8:at + 8 + size]
            break
        at += 8 + size + size % 2
    tag, channels, _, _, align, bits = fmt
    width = align // channels
    frames = len(audio) // align
    audio = audio[:frames * align]
    if tag == 1 and width == 1:
        values = [(b - 128) / 128 for b in audio]
    elif tag == 1:
        values = [int.from_bytes(audio[i:i + width], "big" if big else "little", signed=True)
                  / (1 << (8 * width - 1)) for i in range(0, len(audio), width)]
    elif tag == 3:
        values = list(array.array("f", audio))
    elif tag in (6, 7):
        linear = (audioop.alaw2lin if tag == 6 else audioop.ulaw2lin)(audio, 2)
        values = [v / 32768 for v in array.array("h", linear)]
    else:
        return None
    points = min(POINTS, frames)
    low, high = [None] * points, [None] * points
    for i, v in enumerate(values):
        p = (i // channels) * points // frames
        low[p] = v if low[p] is None else min(low[p], v)
        high[p] = v if high[p] is None else max(high[p], v)
    scale = lambda v: max(-127, min(127, round(v * 127)))
    return [(scale(lo), scale(hi)) for lo, hi in zip(low, high)]


def page_envelope(text):
    raw = base64.b64decode(text)
    signed = [b - 256 if b > 127 else b for b in raw]
    return list(zip(signed[0::2], signed[1::2]))


# --- the tests ----------------------------------------------------------------

# Each shown row of the page's model, its link resolved as the browser does.
SHOWN = """
    return window.results.shown().map(w => Object.assign({}, w,
        {href: new URL(w.h, document.baseURI).href, text: undefined}));"""

# Each table row the page made, top to bottom, as it shows it.
RENDERED = """
    return Array.from(document.querySelectorAll('#waves tbody tr.wave')).map(r => ({
      n: Number(r.dataset.n),
      tabbable: r.tabIndex === 0,
      cells: Array.from(r.cells).map(c => c.textContent),
      href: r.querySelector('a').href,
      canvas: !!r.querySelector('canvas'),
      audio: (a => a && a.controls && a.preload === 'none' && a.src)(r.querySelector('audio')),
      top: r.getBoundingClientRect().top}));"""


def screenshot(driver, name):
    driver.save_screenshot(os.path.join(SCREENSHOTS, name))


def open_page(driver, path):
    driver.get("file://" + path)
    for _ in range(200):
        if driver.execute_script("return document.body.dataset.ready === 'true'"):
            return
        time.sleep(0.05)
    raise AssertionError("the page's script never finished: " + path)


class ResultsPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tavrolin-page-")
        os.makedirs(SCREENSHOTS, exist_ok=True)
        subprocess.run([SAMPLE, "demo", "sample.bin", "--manifest", "sample.manifest"],
                       cwd=cls.work, check=True, stdout=subprocess.DEVNULL)
        write_codecs(os.path.join(cls.work, "codecs.bin"))
        # The same run twice: once for the page, once for the JSON Lines report.
        for out, report in (("out", "out/results.html"), ("out-jsonl", "r.jsonl")):
            os.makedirs(os.path.join(cls.work, out))
            subprocess.run([TAVROLIN, "search", "sample.bin", "codecs.bin", "--thorough", "-q",
                            "-o", out, "--report", report], cwd=cls.work, check=True, env=ENGLISH)
        with open(os.path.join(cls.work, "r.jsonl"), encoding="utf-8") as f:
            cls.records = [json.loads(line) for line in f]
        cls.waves = [r for r in cls.records if r["record"] == "wave"]
        cls.page = os.path.join(cls.work, "out", "results.html")
        cls.driver = start_browser()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        open_page(self.driver, self.page)

    def rows(self):
        return self.driver.execute_script(SHOWN)

    def rendered(self):
        return self.driver.execute_script(RENDERED)

    def assert_rendered_as_shown(self):
        """The table rows the page made are shown rows, in their order, as they are."""
        shown, rendered = self.rows(), self.rendered()
        self.assertGreater(len(rendered), 0)
        at = [r["n"] for r in shown].index(rendered[0]["n"])
        for row, w in zip(rendered, shown[at:]):
            with self.subTest(row=row["n"]):
                self.assertEqual(row["n"], w["n"])
                self.assertTrue(row["tabbable"])
                self.assertEqual(row["cells"][0], str(w["n"]))
                self.assertEqual(row["cells"][1], os.path.basename(w["o"]))
                self.assertEqual(row["cells"][4], str(w["z"]))
                self.assertEqual(row["cells"][5], w["c"])
                self.assertEqual(row["cells"][10], "".join(m[1] for m in w["m"]))
                self.assertEqual(row["href"], w["href"])
                self.assertEqual(row["canvas"], "e" in w)
                self.assertEqual(bool(row["audio"]), bool(w.get("p")))
                if not w.get("e"):
                    self.assertEqual(row["cells"][11], w["q"])
        self.assertEqual(len(rendered), min(len(shown) - at, len(rendered)))
        tops = [r["top"] for r in rendered]
        self.assertEqual(tops, sorted(tops))
        return shown, rendered

    def test_rows_are_the_waves_of_the_report_and_their_links_resolve(self):
        rows = self.rows()
        screenshot(self.driver, "results-page.png")
        self.assertEqual(len(rows), len(self.waves))
        for row, w in zip(rows, self.waves):
            with self.subTest(wave=w["number"]):
                self.assertEqual(row["n"], w["number"])
                self.assertEqual(os.path.basename(row["o"]), os.path.basename(w["output"]))
                self.assertEqual(row["s"], w["source"])
                self.assertEqual(row["a"], w["offset"])
                self.assertEqual(row["z"], w["size"])
                self.assertEqual(row["c"], w.get("codec", "no format"))
                for key, field in (("ch", "channels"), ("r", "sampleRate"),
                                   ("b", "bitsPerSample")):
                    self.assertEqual(row.get(key), w.get(field))
                self.assertEqual("legacy" in [m[0] for m in row["m"]], not w["legacyFinds"])
                url = urllib.parse.urlparse(row["href"])
                self.assertEqual(url.scheme, "file")
                linked = urllib.parse.unquote(url.path)
                self.assertTrue(os.path.isfile(linked), linked)
                mirror = os.path.join(self.work, "out-jsonl", os.path.basename(linked))
                with open(linked, "rb") as a, open(mirror, "rb") as b:
                    self.assertEqual(a.read(), b.read())
        self.assert_rendered_as_shown()

    def test_thumbnails_match_the_samples(self):
        previewed = set()
        for row in self.rows():
            linked = urllib.parse.unquote(urllib.parse.urlparse(row["href"]).path)
            expected = envelope_of(linked)
            with self.subTest(file=os.path.basename(linked), codec=row["c"]):
                if expected is None:
                    self.assertNotIn("e", row)
                    self.assertEqual(row["q"], row["c"] + ": no preview")
                    continue
                previewed.add(row["c"])
                got = page_envelope(row["e"])
                self.assertEqual(len(got), len(expected))
                # Rounding half-way may differ by one step.
                worst = max(max(abs(a[0] - b[0]), abs(a[1] - b[1])) for a, b in zip(got, expected))
                self.assertLessEqual(worst, 1)
        self.assertEqual(previewed, {"PCM", "IEEE float", "A-law", "µ-law", "extensible (PCM)",
                                     "extensible (IEEE float)"})
        # The canvases of the rows made were drawn.
        drawn = self.driver.execute_script("""
            return Array.from(document.querySelectorAll('#waves canvas')).map(c => {
              var d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data, n = 0;
              for (var i = 3; i < d.length; i += 4) if (d[i]) n++;
              return n; });""")
        self.assertGreater(len(drawn), 0)
        self.assertGreater(min(drawn), 100)

    def test_a_pcm_row_player_loads_its_file(self):
        state = self.driver.execute_async_script("""
            var done = arguments[arguments.length - 1];
            var row = Array.from(document.querySelectorAll('tr.wave'))
                .find(r => r.cells[5].textContent === 'PCM');
            var audio = row.querySelector('audio');
            audio.addEventListener('loadedmetadata', () => done(audio.readyState));
            audio.addEventListener('error', () => done('error ' + audio.error.code));
            audio.load();""")
        self.assertIsInstance(state, int, state)
        self.assertGreaterEqual(state, 1)
        for row in self.rows():
            with self.subTest(codec=row["c"]):
                wave = next(w for w in self.waves if w["number"] == row["n"])
                self.assertEqual(bool(row.get("p")), row["c"] in (
                    "PCM", "IEEE float", "A-law", "µ-law", "extensible (PCM)",
                    "extensible (IEEE float)") and wave["form"] == "RIFF")
                if not row.get("p"):
                    self.assertTrue(row["np"].endswith(": no player"), row["np"])

    def test_sorting_and_filtering_change_the_rows(self):
        d = self.driver
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys
        from selenium.webdriver.support.ui import Select

        size_head = d.find_elements(By.CSS_SELECTOR, "#waves thead button")[4]
        size_head.click()
        sizes = [r["z"] for r in self.rows()]
        self.assertEqual(sizes, sorted(sizes))
        self.assert_rendered_as_shown()
        screenshot(d, "results-page-sorted.png")
        size_head.click()
        sizes = [r["z"] for r in self.rows()]
        self.assertEqual(sizes, sorted(sizes, reverse=True))
        self.assert_rendered_as_shown()
        d.find_elements(By.CSS_SELECTOR, "#waves thead button")[0].click()
        self.assertEqual([r["n"] for r in self.rows()], [w["number"] for w in self.waves])

        Select(d.find_element(By.ID, "mark")).select_by_value("legacy")
        legacy = [r["n"] for r in self.rows()]
        self.assertEqual(legacy, [w["number"] for w in self.waves if not w["legacyFinds"]])
        self.assertGreater(len(legacy), 0)
        self.assertEqual([r["n"] for r in self.rendered()], legacy)
        screenshot(d, "results-page-filtered.png")
        Select(d.find_element(By.ID, "mark")).select_by_value("")
        Select(d.find_element(By.ID, "codec")).select_by_value("A-law")
        self.assertEqual([r["c"] for r in self.rows()], ["A-law"])
        Select(d.find_element(By.ID, "codec")).select_by_value("")
        search = d.find_element(By.ID, "search")
        search.send_keys("Wav00003")
        self.assertEqual([os.path.basename(r["o"]) for r in self.rows()], ["Wav00003.WAV"])
        self.assertEqual([r["cells"][1] for r in self.rendered()], ["Wav00003.WAV"])
        search.send_keys(Keys.CONTROL, "a", Keys.DELETE)
        self.assertEqual(len(self.rows()), len(self.waves))
        self.assert_rendered_as_shown()

        # Each row can be reached by Tab (tabbable above); Space plays the focused one.
        first = d.find_element(By.CSS_SELECTOR, "tr.wave")
        d.execute_script("arguments[0].focus()", first)
        first.send_keys(Keys.SPACE)
        time.sleep(0.3)
        self.assertFalse(d.execute_script("return arguments[0].querySelector('audio').paused",
                                          first))
        first.send_keys(Keys.SPACE)
        self.assertTrue(d.execute_script("return arguments[0].querySelector('audio').paused",
                                         first))
        first.send_keys(Keys.ARROW_DOWN)
        self.assertEqual(d.execute_script("return document.activeElement.dataset.n"), "2")

    def test_a_page_of_thousands_makes_only_the_rows_in_view(self):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys

        many = os.path.join(self.work, "thousands.bin")
        with open(many, "wb") as f:
            for i in range(2000):
                w = wave(1, 1, 16, 2, pcm_bytes(tone(100 + i * 37 % 500, 1, 0.5), 2))
                f.write(w + b"\0" * ((-len(w)) % 8))
        out = os.path.join(self.work, "thousands")
        os.makedirs(out)
        page = os.path.join(out, "results.html")
        subprocess.run([TAVROLIN, "search", many, "-q", "-o", out, "--report", page],
                       check=True, env=ENGLISH)
        d = self.driver
        open_page(d, page)
        shown, rendered = self.assert_rendered_as_shown()
        self.assertEqual([r["n"] for r in shown], list(range(1, 2001)))
        self.assertLess(len(rendered), 100)
        self.assertEqual(d.execute_script("return document.getElementById('shown').textContent"),
                         "2000 of 2000 waves shown")
        # The space below the rows made is as tall as the rows it stands for.
        height = d.execute_script("return document.querySelector('#waves tbody').offsetHeight")
        row = d.execute_script(
            "return document.querySelector('#waves tbody tr.wave').offsetHeight")
        self.assertAlmostEqual(height / row, 2000, delta=2)

        d.execute_script("window.scrollTo(0, document.body.scrollHeight)")
        time.sleep(0.2)
        shown, rendered = self.assert_rendered_as_shown()
        self.assertEqual(rendered[-1]["n"], 2000)
        screenshot(d, "results-page-thousands-end.png")

        # A wave that plays goes on playing while its row is out of view, and
        # its row has the same player when it comes back.
        d.execute_script("window.scrollTo(0, 0)")
        time.sleep(0.2)
        d.execute_async_script("""
            var done = arguments[arguments.length - 1];
            var audio = document.querySelector('#waves tbody tr.wave audio');
            audio.loop = true;
            audio.play().then(() => done(), () => done());""")
        d.execute_script("window.scrollTo(0, document.body.scrollHeight)")
        time.sleep(0.2)
        first_playing = """
            var audio = Array.from(document.querySelectorAll('audio'))
                .find(a => a.src.endsWith('/Wav00001.WAV'));
            return audio ? [audio.isConnected, audio.paused, !!audio.closest('tr')] : null;"""
        self.assertEqual(d.execute_script(first_playing), [True, False, False])
        d.execute_script("window.scrollTo(0, 0)")
        time.sleep(0.2)
        self.assertEqual(d.execute_script(first_playing), [True, False, True])
        d.execute_script("document.querySelector('#waves tbody tr.wave audio').pause()")

        # Sorted by size, downwards: the rows made from the top are the largest.
        d.execute_script("window.scrollTo(0, 0)")
        size_head = d.find_elements(By.CSS_SELECTOR, "#waves thead button")[4]
        size_head.click()
        size_head.click()
        shown, rendered = self.assert_rendered_as_shown()
        sizes = [r["z"] for r in shown]
        self.assertEqual(sizes, sorted(sizes, reverse=True))
        self.assertEqual(rendered[0]["n"], shown[0]["n"])

        # The arrow keys walk past the rows made, which follow.
        first = d.find_element(By.CSS_SELECTOR, "tr.wave")
        d.execute_script("arguments[0].focus()", first)
        for _ in range(60):
            d.switch_to.active_element.send_keys(Keys.ARROW_DOWN)
        self.assertEqual(int(d.execute_script("return document.activeElement.dataset.n")),
                         shown[60]["n"])
        focused_top = d.execute_script(
            "return document.activeElement.getBoundingClientRect().bottom <= innerHeight")
        self.assertTrue(focused_top)
        self.assert_rendered_as_shown()
        screenshot(d, "results-page-thousands-keys.png")

    def test_a_stopped_run_leaves_a_page_that_says_so(self):
        # Enough small waves that the run is still writing when it is stopped.
        many = os.path.join(self.work, "many.bin")
        w = wave(1, 1, 16, 2, pcm_bytes(tone(600, 1, 0.5), 2))
        w += b"\0" * ((-len(w)) % 8)
        with open(many, "wb") as f:
            f.write(w * 5000)
        out = os.path.join(self.work, "stopped")
        os.makedirs(out)
        page = os.path.join(out, "results.html")
        run = subprocess.Popen([TAVROLIN, "search", many, "-q", "--threads", "1", "-o", out,
                                "--report", page], env=ENGLISH)
        while run.poll() is None:
            if os.path.exists(page) and open(page, "rb").read().count(b'{"k":"w"') >= 20:
                run.send_signal(signal.SIGINT)
                break
            time.sleep(0.005)
        self.assertEqual(run.wait(), 128 + signal.SIGINT)
        open_page(self.driver, page)
        screenshot(self.driver, "results-page-stopped.png")

        def ending():
            return self.driver.execute_script(
                "var e = document.getElementById('ending'); return [e.dataset.ended, e.textContent]")

        self.assertEqual(ending()[0], "stopped")
        self.assertTrue(ending()[1].startswith("stopped"), ending())
        written = len([n for n in os.listdir(out) if n.endswith(".WAV")])
        self.assertEqual(len(self.rows()), written)
        self.assertLess(written, 5000)
        # Cut off after its last row, or inside it, the page still opens with
        # the rows it holds whole and says it is unfinished.
        with open(page, "rb") as f:
            text = f.read()
        rows_end = text.rindex(b"</script>")
        last_row = text.rindex(b'{"k":"w"', 0, rows_end)
        for label, cut_at, rows in (("after the last row", rows_end, written),
                                    ("inside the last row", last_row + 40, written - 1)):
            with self.subTest(cut=label):
                cut = os.path.join(out, "cut.html")
                with open(cut, "wb") as f:
                    f.write(text[:cut_at])
                open_page(self.driver, cut)
                self.assertEqual(ending()[0], "unfinished")
                self.assertTrue(ending()[1].startswith("unfinished"), ending())
                self.assertEqual(len(self.rows()), rows)
                self.assert_rendered_as_shown()

    def test_a_run_of_many_data_files_keeps_its_table_in_sight(self):
        # A game folder's thousands of data files: past the first five, the
        # head's list waits behind one line, which opens the rest in order.
        out = os.path.join(self.work, "folder")
        os.makedirs(out)
        names = []
        for i in range(12):
            names.append(os.path.join(out, "SE%02d.BIN" % i))
            with open(names[-1], "wb") as f:
                f.write(b"\1" * 8 + wave(1, 1, 8, 1, pcm_bytes(tone(440, 1, 0.01), 1)))
        page = os.path.join(out, "results.html")
        subprocess.run([TAVROLIN, "search", *names, "-q", "-o", out, "--report", page],
                       check=True, env=ENGLISH)
        from selenium.webdriver.common.by import By
        d = self.driver
        open_page(d, page)
        SOURCES = """
            var list = document.getElementById('sources');
            return {shown: Array.from(list.children).map(i => i.innerText),
                    all: Array.from(list.querySelectorAll('li:not(.more)')).map(i => i.textContent),
                    tableTop: document.getElementById('waves').getBoundingClientRect().top};"""
        closed = d.execute_script(SOURCES)
        self.assertEqual(len(closed["shown"]), 6, closed)
        self.assertEqual(closed["shown"][5], "and 7 more")
        self.assertLess(closed["tableTop"], d.execute_script("return window.innerHeight"))
        d.find_element(By.CSS_SELECTOR, "#sources summary").click()
        self.assertEqual(d.execute_script(SOURCES)["all"],
                         ["%s, %d bytes" % (n, os.path.getsize(n)) for n in names])
        self.assert_rendered_as_shown()

    def test_a_japanese_run_has_a_japanese_page(self):
        out = os.path.join(self.work, "ja")
        os.makedirs(out)
        page = os.path.join(out, "results.html")
        subprocess.run([TAVROLIN, "search", "sample.bin", "codecs.bin", "--thorough", "-q",
                        "-o", out, "--report", page], cwd=self.work, check=True,
                       env=run_env("ja_JP.UTF-8"))
        d = self.driver
        open_page(d, page)
        screenshot(d, "results-page-ja.png")
        texts = d.execute_script("""
            return {lang: document.documentElement.lang,
                    title: document.querySelector('h1').textContent,
                    heads: Array.from(document.querySelectorAll('#waves thead th'))
                        .map(h => h.textContent),
                    ending: document.getElementById('ending').textContent,
                    shown: document.getElementById('shown').textContent,
                    marks: Array.from(document.querySelectorAll('#mark option'))
                        .map(o => o.textContent),
                    labels: Array.from(document.querySelectorAll('#waves .mark'))
                        .map(m => m.textContent),
                    noPlayer: (document.querySelector('.noplayer') || {}).textContent};""")
        self.assertEqual(texts["lang"], "ja")
        self.assertEqual(texts["title"], "Tavrolin: 取り出した結果")
        self.assertEqual(texts["heads"][:3], ["番号", "出力ファイル", "データファイル"])
        self.assertEqual(texts["ending"], "データの終わりまで")
        self.assertEqual(texts["shown"],
                         "WAVE %d 個を表示（全 %d 個）" % (len(self.waves), len(self.waves)))
        self.assertIn("通常の取り出しでは見落とす", texts["marks"])
        self.assertIn("通常では見落とす", texts["labels"])
        self.assertEqual(texts["noPlayer"], "MS ADPCM: 再生できません")
        # The same rows as the English page: only the words differ.
        def facts():
            return [(r["n"], os.path.basename(r["o"]), r["z"], [m[0] for m in r["m"]])
                    for r in self.rows()]

        ja = facts()
        open_page(d, self.page)
        en = facts()
        self.assertEqual(ja, en)


def main():
    try:
        browser = start_browser()
    except Exception as error:  # whatever keeps Chromium from starting
        print("SKIP: Chromium cannot start here: %s" % str(error).splitlines()[0])
        return SKIP
    browser.quit()
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(ResultsPage)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

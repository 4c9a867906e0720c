// The fixed parts of the results page: its style, its script and the frame
// around the rows. The page needs nothing from outside but the outputs it links.
#pragma once

namespace tavrolin::report::html {

inline constexpr const char* kHead = R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="generator" content="tavrolin">
<title>Tavrolin: what came out</title>
<style>
body { font: 14px/1.4 system-ui, sans-serif; margin: 0 1.5em 2em; color: #1d2330; background: #fafbfc; }
h1 { font-size: 1.4em; margin: .8em 0 .4em; }
#run { display: grid; grid-template-columns: max-content 1fr; gap: .15em 1em; margin: 0 0 .8em; }
#run dt { font-weight: 600; color: #4a5468; }
#run dd { margin: 0; }
#run ul { margin: 0; padding-left: 1.2em; }
#ending[data-ended="end of data"] { color: #176b2c; font-weight: 600; }
#ending[data-ended="stopped"], #ending[data-ended="unfinished"] { color: #9a5b00; font-weight: 600; }
#ending[data-ended="failed"] { color: #b3261e; font-weight: 600; }
.players { color: #4a5468; margin: .3em 0 .8em; max-width: 70em; }
#controls { display: flex; flex-wrap: wrap; gap: .6em 1.2em; align-items: center; padding: .5em 0;
  position: sticky; top: 0; background: #fafbfc; z-index: 2; }
#controls label { display: inline-flex; gap: .4em; align-items: center; }
#shown { color: #4a5468; }
table { border-collapse: collapse; width: 100%; background: #fff; table-layout: fixed; }
th:nth-child(1) { width: 3em; } th:nth-child(2) { width: 9.5em; } th:nth-child(3) { width: 6.5em; }
th:nth-child(4) { width: 6em; } th:nth-child(5) { width: 5.5em; } th:nth-child(6) { width: 8em; }
th:nth-child(7) { width: 3em; } th:nth-child(8) { width: 4.5em; } th:nth-child(9) { width: 3.5em; }
th:nth-child(10) { width: 6em; } th:nth-child(11) { width: 11em; } th:nth-child(12) { width: 212px; }
th:nth-child(13) { width: 13em; }
td { overflow: hidden; text-overflow: ellipsis; }
thead th { position: sticky; top: 2.6em; background: #e8ecf3; z-index: 1; text-align: left; padding: 0; }
th button { all: unset; display: block; padding: .35em .5em; cursor: pointer; font-weight: 600; white-space: nowrap; }
th button:focus-visible { outline: 2px solid #2b5fd9; }
th[aria-sort="ascending"] button::after { content: " \25B2"; }
th[aria-sort="descending"] button::after { content: " \25BC"; }
td { padding: .25em .5em; border-top: 1px solid #e3e7ee; vertical-align: middle; }
td:nth-child(4), td:nth-child(5), td:nth-child(7), td:nth-child(8), td:nth-child(9), td:nth-child(10) {
  text-align: right; font-variant-numeric: tabular-nums; }
.dec { color: #6a7385; font-size: .85em; }
tr.wave:focus { outline: 2px solid #2b5fd9; outline-offset: -2px; background: #eef3ff; }
tr.wave[hidden] { display: none; }
tr.source td, tr.warning td { background: #f1f3f7; color: #4a5468; }
tr.warning td { background: #fff6e0; }
.mark { display: inline-block; border-radius: .8em; padding: 0 .55em; margin: .1em 0; font-size: .8em;
  white-space: nowrap; background: #e3e7ee; }
.m-legacy { background: #dbe7ff; }
.m-cutShort, .m-damaged { background: #ffd9d6; }
.m-padded, .m-guessed { background: #fff0c2; }
.m-overlaps, .m-duplicate { background: #eadcff; }
td.wf canvas { display: block; background: #f4f6f9; border-radius: 3px; }
.nopreview, .noplayer { color: #6a7385; font-size: .85em; }
audio { height: 2em; width: 12em; }
button.play { font: inherit; font-size: .85em; padding: .1em .6em; border: 1px solid #c9d1dd;
  border-radius: 1em; background: #fff; cursor: pointer; }
footer { margin-top: 1em; color: #4a5468; }
</style>
<script>
"use strict";
document.addEventListener("DOMContentLoaded", function () {
  var table = document.getElementById("waves");
  var body = table.tBodies[0];
  // Data files and warnings stand among the rows in the order they came; the
  // head lists them.
  var notes = body.querySelectorAll("tr.source, tr.warning");
  for (var i = 0; i < notes.length; i++) {
    var li = document.createElement("li");
    while (notes[i].cells[0].firstChild) li.appendChild(notes[i].cells[0].firstChild);
    document.getElementById(notes[i].className === "source" ? "sources" : "warnings").appendChild(li);
    notes[i].remove();
  }
  var rows = Array.prototype.slice.call(body.rows);
  rows.forEach(function (row, index) { row.order = index; });

  var end = document.getElementById("end");
  var ending = document.getElementById("ending");
  var totals = document.getElementById("head-totals");
  if (end) {
    ending.dataset.ended = end.dataset.ended;
    ending.textContent = end.querySelector("p").textContent.replace(/^The run ended: /, "");
    totals.textContent = document.getElementById("totals").textContent;
  } else {
    ending.dataset.ended = "unfinished";
    ending.textContent = "unfinished: the page stops after " + rows.length +
        " waves (the run was cut off, or is still going)";
    totals.textContent = rows.length + " waves so far";
  }
  if (!document.getElementById("warnings").firstChild) {
    document.getElementById("warnings").parentNode.textContent = "none";
  }

  // The filters offer what the rows hold.
  var markNames = { legacy: "legacy misses it", cutShort: "cut short", guessed: "guessed",
    padded: "padded", damaged: "damaged", overlaps: "overlaps", duplicate: "duplicate" };
  var marks = {}, codecs = {};
  rows.forEach(function (row) {
    row.marks = row.dataset.marks ? row.dataset.marks.split(" ") : [];
    row.marks.forEach(function (mark) { marks[mark] = true; });
    codecs[row.dataset.codec] = true;
  });
  var markBox = document.getElementById("mark"), codecBox = document.getElementById("codec");
  Object.keys(markNames).forEach(function (mark) {
    if (marks[mark]) markBox.add(new Option(markNames[mark], mark));
  });
  Object.keys(codecs).sort().forEach(function (codec) { codecBox.add(new Option(codec, codec)); });
  var search = document.getElementById("search"), shown = document.getElementById("shown");

  function filter() {
    var mark = markBox.value, codec = codecBox.value, text = search.value.trim().toLowerCase();
    var count = 0;
    rows.forEach(function (row) {
      var visible = (mark === "" || (mark === "none" ? row.marks.length === 0
                                                     : row.marks.indexOf(mark) >= 0)) &&
          (codec === "" || row.dataset.codec === codec);
      if (visible && text !== "") {
        if (row.text === undefined) row.text = row.textContent.toLowerCase();
        visible = row.text.indexOf(text) >= 0;
      }
      if (row.hidden === visible) row.hidden = !visible;
      if (visible) count++;
    });
    shown.textContent = count + " of " + rows.length + " waves shown";
  }
  markBox.addEventListener("change", filter);
  codecBox.addEventListener("change", filter);
  search.addEventListener("input", filter);
  filter();

  // Sorting: numbers as numbers, the rest as text; equal keys keep the run's order.
  var headers = table.tHead.rows[0].cells;
  var sortedBy = -1, direction = 1;
  function key(row, column, numeric) {
    var cache = row.keys || (row.keys = []);
    if (cache[column] === undefined) {
      var value = row.cells[column].dataset.v;
      cache[column] = numeric ? (value === "" ? -Infinity : Number(value)) : value.toLowerCase();
    }
    return cache[column];
  }
  function sortBy(column) {
    direction = column === sortedBy ? -direction : 1;
    sortedBy = column;
    var numeric = headers[column].dataset.type === "number";
    rows.sort(function (a, b) {
      var x = key(a, column, numeric), y = key(b, column, numeric);
      if (x < y) return -direction;
      if (x > y) return direction;
      return a.order - b.order;
    });
    var fragment = document.createDocumentFragment();
    rows.forEach(function (row) { fragment.appendChild(row); });
    body.appendChild(fragment);
    for (var h = 0; h < headers.length; h++) headers[h].removeAttribute("aria-sort");
    headers[column].setAttribute("aria-sort", direction > 0 ? "ascending" : "descending");
  }
  for (var h = 0; h < headers.length; h++) {
    var button = headers[h].querySelector("button");
    if (button) button.addEventListener("click", sortBy.bind(null, h));
  }

  // Tab reaches each row; Space plays or pauses its wave, Enter opens its
  // file, the arrows go to the next or previous row shown.
  body.addEventListener("keydown", function (event) {
    var row = event.target;
    if (!row.classList || !row.classList.contains("wave")) return;
    if (event.key === " ") {
      var audio = player(row);
      if (audio) audio.paused ? audio.play() : audio.pause();
      event.preventDefault();
    } else if (event.key === "Enter") {
      row.querySelector("a").click();
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      var next = row;
      do {
        next = event.key === "ArrowDown" ? next.nextElementSibling : next.previousElementSibling;
      } while (next && next.hidden);
      if (next) next.focus();
      event.preventDefault();
    }
  });

  // A row's player, put in place of its button when first needed.
  function player(row) {
    var audio = row.querySelector("audio");
    var button = row.querySelector("button.play");
    if (audio || !button) return audio;
    audio = document.createElement("audio");
    audio.controls = true;
    audio.preload = "none";
    audio.src = button.dataset.src;
    button.replaceWith(audio);
    return audio;
  }
  body.addEventListener("click", function (event) {
    if (!event.target.classList.contains("play")) return;
    player(event.target.closest("tr")).play();
  });

  // Thumbnails and players are made when their rows come into view, so a
  // page of thousands opens at once.
  function draw(canvas) {
    var bytes = atob(canvas.dataset.env), points = bytes.length / 2;
    var context = canvas.getContext("2d"), width = canvas.width, middle = canvas.height / 2;
    context.fillStyle = "#c9d1dd";
    context.fillRect(0, middle, width, 1);
    context.fillStyle = "#2f6fb5";
    for (var p = 0; p < points; p++) {
      var low = (bytes.charCodeAt(2 * p) << 24) >> 24, high = (bytes.charCodeAt(2 * p + 1) << 24) >> 24;
      var x0 = Math.floor(p * width / points), x1 = Math.max(x0 + 1, Math.floor((p + 1) * width / points));
      var top = middle - high / 127 * (middle - 1), bottom = middle - low / 127 * (middle - 1);
      context.fillRect(x0, top, x1 - x0, Math.max(1, bottom - top));
    }
    canvas.dataset.drawn = "true";
  }
  var canvases = body.querySelectorAll("canvas[data-env]");
  if ("IntersectionObserver" in window) {
    var observer = new IntersectionObserver(function (entries) {
      entries.forEach(function (entry) {
        if (!entry.isIntersecting) return;
        observer.unobserve(entry.target);
        if (entry.target.tagName === "CANVAS") {
          draw(entry.target);
        } else {
          player(entry.target.closest("tr"));
        }
      });
    }, { rootMargin: "200px" });
    for (var c = 0; c < canvases.length; c++) observer.observe(canvases[c]);
    var buttons = body.querySelectorAll("button.play");
    for (var b = 0; b < buttons.length; b++) observer.observe(buttons[b]);
  } else {
    for (var d = 0; d < canvases.length; d++) draw(canvases[d]);
  }
  document.body.dataset.ready = "true";
});
</script>
</head>
<body>
)page";

// After the run's own lines of the head: the rest of the head, the controls
// and the table up to its first row.
inline constexpr const char* kHeadEnd = R"page(<dt>Data files</dt><dd><ul id="sources"></ul></dd>
<dt>Totals</dt><dd id="head-totals"></dd>
<dt>Warnings</dt><dd><ul id="warnings"></ul></dd>
<dt>Ended</dt><dd id="ending">unfinished: the page has no end yet</dd>
</dl>
<p class="players">Each wave links its file. The players play PCM, IEEE float, A-law and µ-law
waves of the RIFF family's "RIFF" form; browsers cannot play ADPCM, GSM, MPEG, WMA or XMA in a
wave, nor RIFX, RF64, BW64 or XWMA files: those rows say "no player". The thumbnails show, for
each of up to 200 stretches of a wave, its lowest and highest sample over all channels.
Tab goes to a row, Space plays it, Enter opens its file, the arrow keys move between rows;
the column heads sort.</p>
</header>
<div id="controls">
<label>Mark <select id="mark"><option value="">any</option><option value="none">none</option></select></label>
<label>Codec <select id="codec"><option value="">any</option></select></label>
<label>Search <input id="search" type="search" placeholder="file, codec, mark..."></label>
<span id="shown"></span>
</div>
<table id="waves">
<thead><tr><th data-type="number"><button type="button">No.</button></th><th><button type="button">Output</button></th><th><button type="button">Data file</button></th><th data-type="number"><button type="button">Offset</button></th><th data-type="number"><button type="button">Size</button></th><th><button type="button">Codec</button></th><th data-type="number"><button type="button">Ch</button></th><th data-type="number"><button type="button">Rate</button></th><th data-type="number"><button type="button">Bits</button></th><th data-type="number"><button type="button">Duration</button></th><th><button type="button">Marks</button></th><th>Waveform</th><th>Player</th></tr></thead>
<tbody>
)page";

inline constexpr const char* kTableEnd = "</tbody>\n</table>\n";
inline constexpr const char* kPageEnd = "</body>\n</html>\n";

}  // namespace tavrolin::report::html

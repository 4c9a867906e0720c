// The fixed parts of the results page: its style and its script. They hold no
// words: the page's texts come from the catalogue, in the run's language.
//
// The rows are data, one JSON line per wave, data file or warning, in a block
// the script reads once. Only the rows in view are made into table rows, so a
// page of thousands opens, scrolls and sorts at once.
#pragma once

namespace tavrolin::report::html {

// Holds the style and the script that turn the page's data lines into a table on screen. Once the
// document has loaded, the script sorts the lines into waves, data files and warnings, and fills
// the header from the footer, or calls the page unfinished when there is none. Sorting sets order,
// filtering derives view from it, and render makes rows for the part of view near the window. Both
// texts depend on the ids, the column order and the mark keys in the page's markup, and on all
// rows having one height.
inline constexpr const char* kStyle = R"page(
html, body { overflow-anchor: none; }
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
/* The player takes what is left. */
th:nth-child(1) { width: 4.5em; } th:nth-child(2) { width: 9em; } th:nth-child(3) { width: 7em; }
th:nth-child(4) { width: 7.5em; } th:nth-child(5) { width: 5.5em; } th:nth-child(6) { width: 7.5em; }
th:nth-child(7) { width: 3.5em; } th:nth-child(8) { width: 4.5em; } th:nth-child(9) { width: 3.5em; }
th:nth-child(10) { width: 5.5em; } th:nth-child(11) { width: 9.5em; } th:nth-child(12) { width: 212px; }
thead th { position: sticky; top: 2.6em; background: #e8ecf3; z-index: 1; text-align: left; padding: 0; }
/* Heads wrap between words, so Japanese heads wrap in the narrow columns. */
th button { all: unset; display: block; padding: .35em .5em; cursor: pointer; font-weight: 600;
  overflow: hidden; text-overflow: ellipsis; }
th > span { display: block; padding: .35em .5em; font-weight: 600; }
th button:focus-visible { outline: 2px solid #2b5fd9; }
th[aria-sort="ascending"] button::after { content: " \25B2"; }
th[aria-sort="descending"] button::after { content: " \25BC"; }
tr.wave { height: 48px; }
/* The rows' players stay under the sticky controls and column heads. */
#waves tbody { position: relative; z-index: 0; }
tr.wave td { padding: 0 .5em; border-top: 1px solid #e3e7ee; vertical-align: middle; line-height: 1.25;
  white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
tr.pad td { padding: 0; border: 0; height: 0; }
tr.wave td:nth-child(1), tr.wave td:nth-child(4), tr.wave td:nth-child(5), tr.wave td:nth-child(7),
tr.wave td:nth-child(8), tr.wave td:nth-child(9), tr.wave td:nth-child(10) {
  text-align: right; font-variant-numeric: tabular-nums; }
.dec { color: #6a7385; font-size: .85em; }
tr.wave:focus { outline: 2px solid #2b5fd9; outline-offset: -2px; background: #eef3ff; }
/* Several marks wrap onto a second line rather than hide behind an ellipsis;
   the box keeps the row at its fixed height, which the scrolling counts on. */
.marks { white-space: normal; max-height: 46px; overflow: hidden; }
.mark { display: inline-block; border-radius: .8em; padding: 0 .55em; margin: 1px .25em 1px 0; font-size: .8em;
  background: #e3e7ee; white-space: nowrap; }
.m-legacy { background: #dbe7ff; }
.m-cutShort, .m-damaged { background: #ffd9d6; }
.m-padded, .m-guessed { background: #fff0c2; }
.m-overlaps, .m-duplicate { background: #eadcff; }
td.wf canvas { display: block; background: #f4f6f9; border-radius: 3px; }
.nopreview, .noplayer { color: #6a7385; font-size: .85em; }
audio { height: 2em; width: 12em; vertical-align: middle; }
footer { margin-top: 1em; color: #4a5468; }
li.more { list-style: none; }
li.more summary { cursor: pointer; color: #2b5fd9; }
)page";

// Rows are placed by arithmetic: with the body's top at -4800, rows of 48 pixels and 12 extra, the
// first row made is 100 - 12 = 88, and the pad above it takes 88 * 48 = 4224 pixels. Rows of
// unequal height would break this. rendered is keyed by wave index, so rows still in range are
// reused. A player still running when its row leaves moves to the hidden playing element; playerOf
// hands it back, and a pause there removes it. A new order reaches the screen through filter,
// which rebuilds view.
inline constexpr const char* kScript = R"page(
"use strict";
document.addEventListener("DOMContentLoaded", function () {
  var texts = JSON.parse(document.getElementById("texts").textContent);
  // A text with plural forms is a pair: for a count of one, and for any other.
  function forCount(forms, count) {
    return typeof forms === "string" ? forms : forms[count === 1 ? 0 : 1];
  }
  function fill(pattern) {
    var values = arguments, next = 1;
    return pattern.replace(/%s/g, function (mark) {
      return next < values.length ? String(values[next++]) : mark;
    });
  }
  function base(path) {
    return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  }
  function hex(value) { return "0x" + value.toString(16).toUpperCase(); }
  function shown(value) { return value === undefined || value === null ? "" : String(value); }

  // The rows as they came; a line cut off as it was written is left out.
  var waves = [];
  var sources = document.getElementById("sources"), notes = document.getElementById("warnings");
  function listItem(list, text) {
    var item = document.createElement("li");
    item.textContent = text;
    list.appendChild(item);
  }
  var lines = document.getElementById("rows").textContent.split("\n");
  for (var l = 0; l < lines.length; l++) {
    if (lines[l] === "") continue;
    var line;
    try { line = JSON.parse(lines[l]); } catch (error) { continue; }
    if (line.k === "w") {
      line.m = line.m || [];
      waves.push(line);
    } else if (line.k === "f") {
      listItem(sources, line.t);
    } else if (line.k === "x") {
      listItem(notes, line.t);
    }
  }

  var end = document.getElementById("end");
  var ending = document.getElementById("ending");
  var totals = document.getElementById("head-totals");
  if (end) {
    ending.dataset.ended = end.dataset.ended;
    ending.textContent = end.dataset.text;
    totals.textContent = document.getElementById("totals").textContent;
  } else {
    ending.dataset.ended = "unfinished";
    ending.textContent = fill(forCount(texts.unfinished, waves.length), waves.length);
    totals.textContent = fill(texts.soFar, waves.length);
  }
  if (!notes.firstChild) notes.parentNode.textContent = texts.none;
  // A game's thousands of data files, or warnings, would push the table out of
  // sight: past the first few, the rest wait behind one line that opens them.
  [sources, notes].forEach(function (list) {
    var shownFirst = 5, items = list.children;
    if (items.length <= shownFirst * 2) return;
    var rest = document.createElement("details"), summary = document.createElement("summary");
    var more = document.createElement("ul");
    summary.textContent = fill(texts.more, items.length - shownFirst);
    rest.appendChild(summary);
    rest.appendChild(more);
    // Opened or closed, it moves the table: the rows in view are others.
    rest.addEventListener("toggle", function () { render(false); });
    while (items.length > shownFirst) more.appendChild(items[shownFirst]);
    var holder = document.createElement("li");
    holder.className = "more";
    holder.appendChild(rest);
    list.appendChild(holder);
  });

  // The filters offer what the rows hold.
  var marks = {}, codecs = {};
  waves.forEach(function (wave) {
    wave.m.forEach(function (mark) { marks[mark[0]] = true; });
    codecs[wave.c] = true;
  });
  var markBox = document.getElementById("mark"), codecBox = document.getElementById("codec");
  Array.prototype.slice.call(markBox.options).forEach(function (option) {
    if (option.value !== "" && option.value !== "none" && !marks[option.value]) option.remove();
  });
  Object.keys(codecs).sort().forEach(function (codec) { codecBox.add(new Option(codec, codec)); });
  var search = document.getElementById("search"), count = document.getElementById("shown");

  // What the search box looks in: the texts a row shows.
  function searchText(wave) {
    if (wave.text === undefined) {
      wave.text = [wave.n, base(wave.o), base(wave.s), hex(wave.a), wave.a, shown(wave.z), wave.c,
        shown(wave.ch), shown(wave.r), shown(wave.b), duration(wave)].concat(
        wave.m.map(function (mark) { return mark[1]; })).join(" ").toLowerCase();
    }
    return wave.text;
  }
  function duration(wave) {
    return typeof wave.d === "number" ? fill(texts.seconds, wave.d.toFixed(3)) : "";
  }

  // order: every wave, sorted; view: the ones the filters let through.
  var order = waves.map(function (wave, index) { return index; }), view = order;
  function filter() {
    var mark = markBox.value, codec = codecBox.value, text = search.value.trim().toLowerCase();
    view = order.filter(function (index) {
      var wave = waves[index];
      if (mark === "none" ? wave.m.length > 0 : mark !== "" &&
          !wave.m.some(function (m) { return m[0] === mark; })) return false;
      if (codec !== "" && wave.c !== codec) return false;
      return text === "" || searchText(wave).indexOf(text) >= 0;
    });
    count.textContent = fill(forCount(texts.shown, waves.length), view.length, waves.length);
    render(true);
  }
  markBox.addEventListener("change", filter);
  codecBox.addEventListener("change", filter);
  search.addEventListener("input", filter);

  // Sorting: numbers as numbers, the rest as text, each column's keys worked
  // out once; equal keys keep the run's order.
  var table = document.getElementById("waves");
  var headers = table.tHead.rows[0].cells;
  var fields = ["n", "o", "s", "a", "z", "c", "ch", "r", "b", "d", "m"];
  var keys = [], sortedBy = -1, direction = 1;
  function keysOf(column) {
    if (keys[column]) return keys[column];
    var numeric = headers[column].dataset.type === "number", field = fields[column];
    keys[column] = waves.map(function (wave) {
      var value = field === "m" ? wave.m.map(function (m) { return m[0]; }).join(" ") : wave[field];
      if (numeric) return typeof value === "number" ? value : -Infinity;
      return shown(value).toLowerCase();
    });
    return keys[column];
  }
  function sortBy(column) {
    direction = column === sortedBy ? -direction : 1;
    sortedBy = column;
    var key = keysOf(column);
    order = order.slice().sort(function (a, b) {
      if (key[a] < key[b]) return -direction;
      if (key[a] > key[b]) return direction;
      return a - b;
    });
    for (var h = 0; h < headers.length; h++) headers[h].removeAttribute("aria-sort");
    headers[column].setAttribute("aria-sort", direction > 0 ? "ascending" : "descending");
    filter();
  }
  for (var h = 0; h < headers.length; h++) {
    var button = headers[h].querySelector("button");
    if (button) button.addEventListener("click", sortBy.bind(null, h));
  }

  // The rows in view, and a few either side, are table rows; the rest is
  // space of the same height above and below them.
  var body = table.tBodies[0];
  function pad() {
    var row = body.insertRow();
    row.className = "pad";
    row.insertCell().colSpan = headers.length;
    return row;
  }
  var above = pad(), below = pad();
  var playing = document.createElement("div");
  playing.hidden = true;
  document.body.appendChild(playing);
  var rowHeight = 48, extra = 12, first = -1, last = -1, rendered = new Map();
  function render(again) {
    var top = body.getBoundingClientRect().top;
    var to = Math.min(view.length, Math.max(0, Math.ceil((window.innerHeight - top) / rowHeight)) + extra);
    var from = Math.min(to, Math.max(0, Math.floor(-top / rowHeight) - extra));
    if (!again && from === first && to === last) return;
    first = from;
    last = to;
    var focused = document.activeElement && document.activeElement.wave;
    var kept = new Map(), rows = document.createDocumentFragment();
    for (var at = from; at < to; at++) {
      var row = rendered.get(view[at]) || makeRow(view[at]);
      kept.set(view[at], row);
      rows.appendChild(row);
    }
    rendered.forEach(function (row, index) {
      if (kept.has(index)) return;
      // A wave that plays goes on playing while its row is out of view.
      var audio = row.querySelector("audio");
      if (audio && !audio.paused) playing.appendChild(audio);
      row.remove();
    });
    rendered = kept;
    body.insertBefore(rows, below);
    above.cells[0].style.height = from * rowHeight + "px";
    below.cells[0].style.height = (view.length - to) * rowHeight + "px";
    if (focused !== undefined && rendered.has(focused)) {
      rendered.get(focused).focus({ preventScroll: true });
    }
  }
  window.addEventListener("scroll", function () { render(false); }, { passive: true });
  window.addEventListener("resize", function () { render(true); });

  function cell(row, text) {
    var td = row.insertCell();
    td.textContent = text;
    return td;
  }
  function makeRow(index) {
    var wave = waves[index], row = document.createElement("tr");
    row.className = "wave";
    row.tabIndex = 0;
    row.wave = index;
    row.dataset.n = wave.n;
    cell(row, wave.n);
    var link = document.createElement("a");
    link.href = wave.h;
    link.textContent = base(wave.o);
    cell(row, "").appendChild(link);
    cell(row, base(wave.s)).title = wave.s;
    var offset = cell(row, hex(wave.a)), decimal = document.createElement("span");
    decimal.className = "dec";
    decimal.textContent = wave.a;
    offset.appendChild(document.createElement("br"));
    offset.appendChild(decimal);
    cell(row, shown(wave.z));
    cell(row, wave.c).title = wave.c;
    cell(row, shown(wave.ch));
    cell(row, shown(wave.r));
    cell(row, shown(wave.b));
    cell(row, duration(wave));
    var labels = cell(row, ""), box = document.createElement("div");
    labels.title = wave.m.map(function (mark) { return mark[2]; }).join("\n");
    box.className = "marks";
    labels.appendChild(box);
    wave.m.forEach(function (mark) {
      var label = document.createElement("span");
      label.className = "mark m-" + mark[0];
      label.textContent = mark[1];
      label.title = mark[2];
      box.appendChild(label);
    });
    var thumbnail = cell(row, "");
    thumbnail.className = "wf";
    if (wave.e) {
      var canvas = document.createElement("canvas");
      canvas.width = 200;
      canvas.height = 36;
      draw(canvas, wave.e);
      thumbnail.appendChild(canvas);
    } else {
      note(thumbnail, "nopreview", wave.q);
    }
    var player = cell(row, "");
    if (wave.p) {
      player.appendChild(playerOf(index));
    } else {
      note(player, "noplayer", wave.np);
    }
    return row;
  }
  // The row's player: the one still playing from before, else a new one.
  function playerOf(index) {
    for (var kept = playing.firstChild; kept; kept = kept.nextSibling) {
      if (kept.wave === index) return kept;
    }
    var audio = document.createElement("audio");
    audio.controls = true;
    audio.preload = "none";
    audio.src = waves[index].h;
    audio.wave = index;
    audio.addEventListener("pause", function () {
      if (audio.parentNode === playing) audio.remove();
    });
    return audio;
  }
  function note(td, className, text) {
    var span = document.createElement("span");
    span.className = className;
    span.textContent = text;
    td.appendChild(span);
  }
  function draw(canvas, envelope) {
    var bytes = atob(envelope), points = bytes.length / 2;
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
  }

  // Tab reaches each row; Space plays or pauses its wave, Enter opens its
  // file, the arrows go to the next or previous row shown.
  function goTo(position) {
    var top = body.getBoundingClientRect().top + position * rowHeight;
    var under = table.tHead.getBoundingClientRect().bottom;
    if (top < under) window.scrollBy(0, Math.floor(top - under));
    if (top + rowHeight > window.innerHeight) {
      window.scrollBy(0, Math.ceil(top + rowHeight - window.innerHeight));
    }
    render(false);
    var row = rendered.get(view[position]);
    if (row) row.focus({ preventScroll: true });
  }
  body.addEventListener("keydown", function (event) {
    var row = event.target;
    if (row.wave === undefined) return;
    if (event.key === " ") {
      var audio = row.querySelector("audio");
      if (audio) audio.paused ? audio.play() : audio.pause();
      event.preventDefault();
    } else if (event.key === "Enter") {
      row.querySelector("a").click();
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      var next = view.indexOf(row.wave) + (event.key === "ArrowDown" ? 1 : -1);
      if (next >= 0 && next < view.length) goTo(next);
      event.preventDefault();
    }
  });

  filter();
  // The style sets the rows' height; the page goes by what the browser made of it.
  var any = rendered.values().next().value;
  if (any) {
    var height = any.getBoundingClientRect().height;
    if (height > 0 && Math.abs(height - rowHeight) > 0.5) {
      rowHeight = height;
      render(true);
    }
  }
  // What the page holds and shows, for whoever drives it.
  window.results = {
    waves: waves,
    shown: function () { return view.map(function (index) { return waves[index]; }); }
  };
  document.body.dataset.ready = "true";
});
)page";

}  // namespace tavrolin::report::html

"use strict";
// Shared by every report page: the page's data, arrays unpacked from their
// int16 hundredths, and the one marking of the region beyond the valid angle.
const REPORT = JSON.parse(document.getElementById("report-data").textContent);
const MISSING = -32768;
const VEIL_FILL = "rgba(115,115,115,0.40)";  // as the PNG figures: grey 0.45, alpha 0.4
const VEIL_EDGE = "rgba(64,64,64,0.9)";
// Cells left out (the pattern too weak for its axial ratio or phase to mean
// anything): the colour the PNG figures give them.
const MASKED_FILL = "#dde3ea";
// The PNG figures' axial-ratio colours (matplotlib's magma, reversed).
const AXIAL_RATIO_SCALE = [[0, "#fcfdbf"], [0.125, "#feca8d"], [0.25, "#fd9668"],
  [0.375, "#f1605d"], [0.5, "#cd4071"], [0.625, "#9e2f7f"], [0.75, "#721f81"],
  [0.875, "#440f76"], [1, "#000004"]];
const PLOT_CONFIG = {responsive: true, displaylogo: false};

function unpack(packed) {
  const bytes = Uint8Array.from(atob(packed.data), (c) => c.charCodeAt(0));
  const raw = new Int16Array(bytes.buffer);
  const values = new Float32Array(raw.length);
  for (let k = 0; k < raw.length; k++) {
    values[k] = raw[k] === MISSING ? NaN : raw[k] / 100;
  }
  return values;
}

// Rows of a row-major array (NaN as null, which plotly leaves blank).
function rows(values, count, length, transform) {
  const out = [];
  for (let r = 0; r < count; r++) {
    const row = new Array(length);
    for (let c = 0; c < length; c++) {
      const v = transform ? transform(values, r, c) : values[r * length + c];
      row[c] = Number.isNaN(v) ? null : v;
    }
    out.push(row);
  }
  return out;
}

function finiteOrNull(v) { return Number.isFinite(v) ? v : null; }

function veilLabel(valid) { return "beyond the valid angle (" + valid.toFixed(1) + " deg)"; }

// A legend entry for something a shape or a blank draws (shapes have none).
function legendEntry(name, colour, edge) {
  return {x: [null], y: [null], type: "scatter", mode: "markers", name: name,
          marker: {symbol: "square", size: 13, color: colour,
                   line: {color: edge || colour, width: 1}},
          hoverinfo: "skip"};
}

// Veil over |theta| beyond the valid angle on a theta axis (xaxis `axis`).
function thetaVeil(valid, low, high, axis) {
  const xref = axis || "x";
  const yref = (xref === "x" ? "y" : "y" + xref.slice(1)) + " domain";
  const shapes = [];
  for (const [a, b] of [[low, -valid], [valid, high]]) {
    if (b > a) {
      shapes.push({type: "rect", xref: xref, yref: yref, x0: a, x1: b, y0: 0, y1: 1,
                   fillcolor: VEIL_FILL, line: {width: 0}, layer: "above"});
    }
  }
  for (const edge of [-valid, valid]) {
    if (edge > low && edge < high) {
      shapes.push({type: "line", xref: xref, yref: yref, x0: edge, x1: edge, y0: 0, y1: 1,
                   line: {color: VEIL_EDGE, width: 1, dash: "dash"}, layer: "above"});
    }
  }
  return shapes;
}

function circlePath(radius, points) {
  let path = "";
  for (let k = 0; k <= points; k++) {
    const a = 2 * Math.PI * k / points;
    path += (k ? " L" : "M") + (radius * Math.cos(a)).toFixed(5) + "," +
      (radius * Math.sin(a)).toFixed(5);
  }
  return path + " Z";
}

// Veil over the u-v ring beyond the valid angle, out to the map's edge.
function uvVeil(valid, thetaLimit) {
  const inner = Math.sin(Math.min(valid, thetaLimit) * Math.PI / 180);
  const outer = Math.sin(thetaLimit * Math.PI / 180);
  const shapes = [];
  if (outer > inner) {
    shapes.push({type: "path", path: circlePath(outer, 180) + " " + circlePath(inner, 180),
                 fillrule: "evenodd", fillcolor: VEIL_FILL, line: {width: 0},
                 layer: "above"});
  }
  shapes.push({type: "path", path: circlePath(inner, 180), line: {color: VEIL_EDGE, width: 1,
               dash: "dash"}, layer: "above"});
  return shapes;
}

// A cyclic colour scale for phases.
const PHASE_SCALE = [[0, "#d7301f"], [0.25, "#fdd835"], [0.5, "#1a9850"], [0.75, "#2c7fb8"],
                     [1, "#d7301f"]];

function nearest(values, x) {
  let best = 0;
  for (let k = 1; k < values.length; k++) {
    if (Math.abs(values[k] - x) < Math.abs(values[best] - x)) best = k;
  }
  return best;
}

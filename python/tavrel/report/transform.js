// Draws a transform's report from REPORT (see transform_page.py).
(function () {
  const R = REPORT;
  const theta = R.theta, phi = R.phi;
  const T = theta.length, P = phi.length;
  const maps = {};
  for (const name in R.maps) maps[name] = unpack(R.maps[name]);
  const valid = R.valid_angle_deg;
  const thetaLow = theta[0], thetaHigh = theta[T - 1];
  const thetaLimit = Math.max(Math.abs(thetaLow), Math.abs(thetaHigh));
  const CUT_PATTERNS = ["directivity", "co", "cross", "theta", "phi", "rhcp", "lhcp"];
  const SHOWN = {directivity: true, co: true, cross: true};
  const COLOURS = {directivity: "#1f77b4", co: "#2ca02c", cross: "#d62728", theta: "#9467bd",
                   phi: "#8c564b", rhcp: "#e377c2", lhcp: "#17becf"};

  function column(name, j) {
    const values = maps[name], out = new Array(T);
    for (let i = 0; i < T; i++) out[i] = finiteOrNull(values[i * P + j]);
    return out;
  }

  function label(name) {
    const p = R.patterns[name];
    return name === "co" || name === "cross"
      ? p.label + ", ref. " + R.reference_deg.toFixed(1) + " deg" : p.label;
  }

  const yRange = [R.peak_dbi - 50, R.peak_dbi + 3];

  function cutTraces(j, axis, legend, names) {
    return names.map((name) => ({
      x: theta, y: column(name, j), type: "scatter", mode: "lines", name: label(name),
      legendgroup: name, showlegend: legend, xaxis: axis, yaxis: axis.replace("x", "y"),
      visible: SHOWN[name] ? true : "legendonly", line: {color: COLOURS[name], width: 1.6},
      hovertemplate: "theta %{x:.1f} deg: %{y:.2f} dBi<extra>" + label(name) + "</extra>",
    }));
  }

  function veilEntry() { return valid == null ? [] : [legendEntry(veilLabel(valid), VEIL_FILL)]; }

  // Principal planes.
  const j0 = nearest(phi, 0), j90 = nearest(phi, 90);
  const principal = cutTraces(j0, "x", true, ["directivity", "co", "cross"])
    .concat(cutTraces(j90, "x2", false, ["directivity", "co", "cross"]), veilEntry());
  const principalShapes = valid == null ? [] : thetaVeil(valid, thetaLow, thetaHigh, "x")
    .concat(thetaVeil(valid, thetaLow, thetaHigh, "x2"));
  Plotly.newPlot("principal", principal, {
    title: {text: R.name + ": principal-plane cuts", font: {size: 14}, x: 0.01, xanchor: "left"},
    grid: {rows: 1, columns: 2, pattern: "independent"},
    xaxis: {title: "theta (deg), phi = " + phi[j0] + " deg", range: [thetaLow, thetaHigh]},
    xaxis2: {title: "theta (deg), phi = " + phi[j90] + " deg", range: [thetaLow, thetaHigh]},
    yaxis: {title: "directivity (dBi)", range: yRange},
    yaxis2: {title: "directivity (dBi)", range: yRange},
    shapes: principalShapes, legend: {orientation: "h", y: -0.22}, showlegend: true,
    margin: {t: 50, b: 90},
  }, PLOT_CONFIG);

  // A cut at any phi of the map.
  const range = document.getElementById("cut-phi-range");
  const number = document.getElementById("cut-phi");
  const step = P > 1 ? phi[1] - phi[0] : 1;
  for (const input of [range, number]) {
    input.min = phi[0]; input.max = phi[P - 1]; input.step = step; input.value = phi[j0];
  }
  const cutShapes = valid == null ? [] : thetaVeil(valid, thetaLow, thetaHigh, "x");
  function cutLayout(j) {
    return {title: {text: R.name + ": cut at phi = " + phi[j] + " deg", font: {size: 14}, x: 0.01, xanchor: "left"},
            xaxis: {title: "theta (deg)", range: [thetaLow, thetaHigh]},
            yaxis: {title: "directivity (dBi)", range: yRange}, shapes: cutShapes,
            legend: {orientation: "h", y: -0.22}, showlegend: true, margin: {t: 50, b: 90},
            meta: {phi: phi[j]}};
  }
  const cutDiv = document.getElementById("cut");
  Plotly.newPlot(cutDiv, cutTraces(j0, "x", true, CUT_PATTERNS).concat(veilEntry()),
                 cutLayout(j0), PLOT_CONFIG);
  function showCut(value) {
    const j = nearest(phi, Number(value));
    range.value = phi[j]; number.value = phi[j];
    const ys = CUT_PATTERNS.map((name) => column(name, j));
    Plotly.update(cutDiv, {y: ys}, cutLayout(j), CUT_PATTERNS.map((_, k) => k));
  }
  range.addEventListener("input", () => showCut(range.value));
  number.addEventListener("change", () => showCut(number.value));
  for (const button of document.querySelectorAll("#cuts button[data-phi]")) {
    button.addEventListener("click", () => showCut(button.dataset.phi));
  }
  const beam = document.getElementById("cut-beam");
  if (R.beam_phi_deg == null) {
    beam.disabled = true;
  } else {
    // The map's phi runs over [0, 180]; a beam at negative phi lies in the cut phi + 180.
    const through = ((R.beam_phi_deg % 180) + 180) % 180;
    beam.textContent = "through the beam (phi " + through.toFixed(1) + ")";
    beam.addEventListener("click", () => showCut(through));
  }

  // Maps.
  const select = document.getElementById("map-pattern");
  for (const name in R.patterns) {
    const option = document.createElement("option");
    option.value = name; option.textContent = R.patterns[name].label;
    select.appendChild(option);
  }
  // u-v: the map resampled on a square grid (bilinear in theta and phi).
  // Signed theta with phi in [0, 180] covers the hemisphere: a direction at
  // phi < 0 is the map's -theta at phi + 180.
  const uvCount = R.uv_samples;
  const uvLimit = Math.sin(Math.min(90, thetaLimit) * Math.PI / 180);
  const uvSamples = Array.from({length: uvCount}, (_, k) =>
    uvCount > 1 ? -uvLimit + 2 * uvLimit * k / (uvCount - 1) : 0);
  const uvCache = {};
  function toUv(name) {
    if (uvCache[name]) return uvCache[name];
    const values = maps[name], n = uvCount, out = new Float32Array(n * n);
    const dt = theta[1] - theta[0], dp = phi[1] - phi[0];
    for (let r = 0; r < n; r++) {
      for (let c = 0; c < n; c++) {
        const u = uvSamples[c], v = uvSamples[r], radius = Math.hypot(u, v);
        let t = Math.asin(Math.min(radius, 1)) * 180 / Math.PI;
        let p = Math.atan2(v, u) * 180 / Math.PI;
        if (p < 0) { p += 180; t = -t; }
        if (Math.abs(t) > thetaLimit + 1e-9) { out[r * n + c] = NaN; continue; }
        const ti = Math.min(Math.max((t - theta[0]) / dt, 0), T - 1);
        const pi = Math.min(Math.max((p - phi[0]) / dp, 0), P - 1);
        const i0 = Math.min(Math.floor(ti), T - 2), j0 = Math.min(Math.floor(pi), P - 2);
        const ft = ti - i0, fp = pi - j0;
        out[r * n + c] = (1 - ft) * (1 - fp) * values[i0 * P + j0] +
          ft * (1 - fp) * values[(i0 + 1) * P + j0] + (1 - ft) * fp * values[i0 * P + j0 + 1] +
          ft * fp * values[(i0 + 1) * P + j0 + 1];
      }
    }
    uvCache[name] = out;
    return out;
  }
  const weakLevel = R.peak_dbi + R.floor_db;
  let directions = null;
  function uvDirections() {  // [theta, phi] in degrees of each u-v cell, for the hover
    if (directions) return directions;
    directions = uvSamples.map((v) => uvSamples.map((u) => {
      const radius = Math.hypot(u, v);
      return radius > 1 ? [null, null]
        : [Math.asin(radius) * 180 / Math.PI, Math.atan2(v, u) * 180 / Math.PI];
    }));
    return directions;
  }
  function scale(name) {
    if (name === "axial_ratio") {
      return {zmin: 0, zmax: R.axial_ratio_ceiling_db, colorscale: AXIAL_RATIO_SCALE,
              reversescale: false, title: "axial ratio (dB)"};
    }
    return {zmin: R.peak_dbi + R.floor_db, zmax: R.peak_dbi, colorscale: "Viridis",
            reversescale: false, title: R.patterns[name].label + " (dBi)"};
  }
  function mapTraces(name, kind) {
    const s = scale(name), unit = R.patterns[name].unit, ratio = name === "axial_ratio";
    let z, x, y, hover;
    // The axial ratio means nothing where the pattern is too weak: blank there.
    if (kind === "uv") {
      const n = uvCount, values = toUv(name), total = toUv("directivity");
      z = rows(values, n, n, (vals, r, c) =>
        (ratio && !(total[r * n + c] > weakLevel) ? NaN : vals[r * n + c]));
      x = y = uvSamples;
      hover = "u %{x:.3f}, v %{y:.3f}: theta %{customdata[0]:.1f}, phi %{customdata[1]:.1f} " +
        "deg<br>%{z:.2f} " + unit + "<extra></extra>";
    } else {
      const values = maps[name], total = maps.directivity;
      z = rows(values, P, T, (vals, r, c) =>
        (ratio && !(total[c * P + r] > weakLevel) ? NaN : vals[c * P + r]));
      x = theta; y = phi;
      hover = "theta %{x:.1f} deg, phi %{y:.1f} deg<br>%{z:.2f} " + unit + "<extra></extra>";
    }
    const traces = [{z: z, x: x, y: y, customdata: kind === "uv" ? uvDirections() : undefined,
                     type: "heatmap", zmin: s.zmin, zmax: s.zmax,
                     colorscale: s.colorscale, reversescale: s.reversescale, zsmooth: false,
                     colorbar: {title: {text: s.title, side: "right"}}, hovertemplate: hover,
                     showlegend: false}];
    if (ratio) {
      // The cells left out, in a colour of their own (as on the PNG figures).
      const weak = z.map((row, r) => row.map((value, c) => (value === null &&
        (kind === "uv" ? !Number.isNaN(toUv("directivity")[r * uvCount + c])
                       : !Number.isNaN(maps.directivity[c * P + r])) ? 1 : null)));
      traces.push({z: weak, x: x, y: y, type: "heatmap", showscale: false, hoverinfo: "skip",
                   colorscale: [[0, MASKED_FILL], [1, MASKED_FILL]], showlegend: false});
    }
    if (valid != null) traces.push(legendEntry(veilLabel(valid), VEIL_FILL));
    if (ratio) {
      traces.push(legendEntry("left out: pattern below " + R.floor_db + " dB of its peak",
                              MASKED_FILL, "#888"));
    }
    return traces;
  }
  function mapLayout(name, kind) {
    const what = R.patterns[name].label;
    if (kind === "uv") {
      return {title: {text: R.name + ": " + what + ", u-v", font: {size: 13}, x: 0.01, xanchor: "left"},
              xaxis: {title: "u = sin(theta) cos(phi)", constrain: "domain"},
              yaxis: {title: "v = sin(theta) sin(phi)", scaleanchor: "x"},
              shapes: valid == null ? [] : uvVeil(valid, thetaLimit), showlegend: true,
              legend: {orientation: "h", y: -0.2}, margin: {t: 50, b: 90}};
    }
    return {title: {text: R.name + ": " + what + ", theta-phi", font: {size: 13}, x: 0.01, xanchor: "left"},
            xaxis: {title: "theta (deg)"}, yaxis: {title: "phi (deg)"},
            shapes: valid == null ? [] : thetaVeil(valid, thetaLow, thetaHigh, "x"),
            showlegend: true, legend: {orientation: "h", y: -0.2}, margin: {t: 50, b: 90}};
  }
  function showMap(name) {
    if (uvCount) Plotly.react("map-uv", mapTraces(name, "uv"), mapLayout(name, "uv"), PLOT_CONFIG);
    Plotly.react("map-tp", mapTraces(name, "tp"), mapLayout(name, "tp"), PLOT_CONFIG);
  }
  select.addEventListener("change", () => showMap(select.value));
  showMap("directivity");

  // Aperture and near field: amplitude and phase of Ex or Ey.
  function plane(prefix, data) {
    if (!data) return;
    const amplitude = data.amplitude.map(unpack), phase = data.phase.map(unpack);
    const nx = data.x.length, ny = data.y.length;
    const chooser = document.getElementById(prefix + "-component");
    function draw() {
      const k = Number(chooser.value), component = k ? "Ey" : "Ex";
      const a = amplitude[k], p = phase[k];
      const blank = (vals, r, c) => (a[r * nx + c] > R.floor_db ? vals[r * nx + c] : NaN);
      const axes = {xaxis: {title: "x (mm)", constrain: "domain"},
                    yaxis: {title: "y (mm)", scaleanchor: "x"},
                    showlegend: true, legend: {orientation: "h", y: -0.2},
                    margin: {t: 50, b: 90}};
      Plotly.react(prefix + "-amplitude", [{
        z: rows(a, ny, nx), x: data.x, y: data.y, type: "heatmap", zmin: R.floor_db, zmax: 0,
        colorscale: "Viridis", colorbar: {title: {text: "|" + component + "| rel. peak (dB)"}},
        hovertemplate: "x %{x:.1f} mm, y %{y:.1f} mm<br>%{z:.2f} dB<extra></extra>",
        showlegend: false}],
        Object.assign({title: {text: data.title + ": |" + component + "|", font: {size: 13}, x: 0.01, xanchor: "left"}},
                      axes), PLOT_CONFIG);
      Plotly.react(prefix + "-phase", [{
        z: rows(p, ny, nx, blank), x: data.x, y: data.y, type: "heatmap", zmin: -180,
        zmax: 180, colorscale: PHASE_SCALE,
        colorbar: {title: {text: "phase of " + component + " (deg)"}},
        hovertemplate: "x %{x:.1f} mm, y %{y:.1f} mm<br>%{z:.1f} deg<extra></extra>",
        showlegend: false},
        {z: rows(a, ny, nx, (vals, r, c) => (vals[r * nx + c] > R.floor_db ? null : 1)),
         x: data.x, y: data.y, type: "heatmap", showscale: false, hoverinfo: "skip",
         colorscale: [[0, MASKED_FILL], [1, MASKED_FILL]], showlegend: false},
        legendEntry("left out: |" + component + "| below " + R.floor_db + " dB of the peak",
                    MASKED_FILL, "#888")],
        Object.assign({title: {text: data.title + ": phase of " + component,
                               font: {size: 13}, x: 0.01, xanchor: "left"}}, axes), PLOT_CONFIG);
    }
    chooser.addEventListener("change", draw);
    draw();
  }
  plane("aperture", R.aperture);
  plane("near", R.near_field);
  // When the page was drawn, in ms since it began to load (for bench/report_benchmark.py).
  document.body.dataset.drawnMs = performance.now().toFixed(0);
  document.body.dataset.ready = "yes";
})();

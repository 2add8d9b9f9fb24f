// Draws a campaign's report from REPORT (see campaign_page.py).
(function () {
  const R = REPORT;
  const COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b",
                   "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"];
  const DASHES = ["solid", "dash"];
  const files = [...new Set(R.records.map((r) => r.input))].sort();
  const byFile = {};
  for (const f of files) byFile[f] = R.records.filter((r) => r.input === f)
    .sort((a, b) => a.frequency_ghz - b.frequency_ghz);
  const short = (input) => input.split("/").pop();

  function openReport(point) {
    const link = point && point.customdata;
    if (link) window.location.href = link;
  }

  // Against frequency: a 2 x 2 grid of panels.
  // Few files: a legend below the panels; many: a list beside them that scrolls.
  const legend = files.length <= 12 ? {orientation: "h", y: -0.12}
    : {orientation: "v", x: 1.02, y: 1, font: {size: 10}};
  const traces = [], layout = {
    grid: {rows: 2, columns: 2, pattern: "independent", ygap: 0.4}, showlegend: true,
    legend: legend, margin: {t: 60, b: 80},
    title: {text: R.name + ": against frequency", font: {size: 14}, x: 0.01, xanchor: "left"}, annotations: []};
  R.panels.forEach((panel, p) => {
    const axis = p ? String(p + 1) : "";
    panel.series.forEach(([key, name], s) => {
      files.forEach((input, f) => {
        const rows = byFile[input].filter((r) => key in r.values);
        if (!rows.length) return;
        const unit = R.quantities[key][1];
        traces.push({
          x: rows.map((r) => r.frequency_ghz), y: rows.map((r) => r.values[key]),
          customdata: rows.map((r) => r.link), text: rows.map((r) => r.key),
          type: "scatter", mode: "lines+markers", xaxis: "x" + axis, yaxis: "y" + axis,
          name: short(input), legendgroup: input, showlegend: p === 0 && s === 0,
          line: {color: COLOURS[f % COLOURS.length], dash: DASHES[s % 2], width: 1.5},
          marker: {size: 5},
          hovertemplate: short(input) + ", %{x:.4g} GHz<br>" + name + ": %{y:.2f} " + unit +
            "<br>%{text}<extra></extra>"});
      });
    });
    layout["xaxis" + axis] = {title: "frequency (GHz)"};
    layout["yaxis" + axis] = {title: {text: panel.title, font: {size: 11}}};
    const names = panel.series.map(([, name], s) => (s ? "dashed: " : "solid: ") + name);
    layout.annotations.push({text: names.join(", "),
      xref: "x" + axis + " domain", yref: "y" + axis + " domain", x: 0, y: 1.02,
      yanchor: "bottom",
      showarrow: false, xanchor: "left", font: {size: 11}});
  });
  const frequency = document.getElementById("frequency");
  Plotly.newPlot(frequency, traces, layout, PLOT_CONFIG);
  frequency.on("plotly_click", (event) => openReport(event.points[0]));

  // Per file: one quantity, every frequency of every file.
  const select = document.getElementById("file-quantity");
  for (const key in R.quantities) {
    const option = document.createElement("option");
    option.value = key; option.textContent = R.quantities[key][0];
    select.appendChild(option);
  }
  const filesDiv = document.getElementById("files");
  function drawFiles() {
    const key = select.value, [label, unit] = R.quantities[key] || ["", ""];
    const rows = R.records.filter((r) => key in r.values);
    Plotly.react(filesDiv, [{
      x: rows.map((r) => r.file), y: rows.map((r) => r.values[key]),
      customdata: rows.map((r) => r.link), text: rows.map((r) => r.key),
      type: "scatter", mode: "markers", name: label,
      marker: {size: 8, color: rows.map((r) => r.frequency_ghz), colorscale: "Viridis",
               colorbar: {title: {text: "frequency (GHz)"}}},
      hovertemplate: "%{x}<br>%{marker.color:.4g} GHz: %{y:.2f} " + unit +
        "<br>%{text}<extra></extra>"}], {
      title: {text: R.name + ": " + label + " per file", font: {size: 14}, x: 0.01, xanchor: "left"},
      xaxis: {title: "file", type: "category"},
      yaxis: {title: label + (unit ? " (" + unit + ")" : "")}, margin: {t: 50, b: 90}},
      PLOT_CONFIG);
  }
  if (select.options.length) {
    select.addEventListener("change", drawFiles);
    drawFiles();
    filesDiv.on("plotly_click", (event) => openReport(event.points[0]));
  }
  // When the page was drawn, in ms since it began to load (for bench/report_benchmark.py).
  document.body.dataset.drawnMs = performance.now().toFixed(0);
  document.body.dataset.ready = "yes";
})();

"""Far-field patterns and what is derived from them: results (FarField, Cut,
Parameters, Reconstruction), polarisation (directivities, circular and
Ludwig-3 components, the polarisation ellipse), beam (peak and beamwidths),
beam_figures (the figures through the beam peak), far_components (complex
E_theta, E_phi with their directions and radiated power)."""

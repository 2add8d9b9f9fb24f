"""Far-field patterns and what is derived from them: results (FarField, Cut,
Parameters, Reconstruction), polarisation (directivities, circular and
Ludwig-3 components, the polarisation ellipse), beam (peak and beamwidths),
beam_figures (the figures through the beam peak), far_components (complex
E_theta, E_phi with their directions and radiated power), phase_centre (the
point about which the phase is flattest, per principal plane and in 3-D),
beam_pointing (the interpolated peak and the -3 dB contour's centroid) over
map_interpolation (values between a map's samples), centre_and_pointing
(both as methods of a map and in summaries)."""

"""PNG figures (matplotlib, imported only where a figure is drawn):
far_field (directivity and axial-ratio maps, principal and gain cuts, the
overview), against_frequency (a campaign's figures against frequency) and
aperture (the propagated field)."""

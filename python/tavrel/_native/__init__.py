"""The ctypes bindings, private to the package: native (finding and loading
the libraries, the map libraries' seven calls), field_native (the field
library libtavrel_field), library_session (a session of a map library, with
its own outputs) and calls (library calls on a worker thread, with the
elapsed time on stderr). Imports nothing above itself (io, patterns, plots,
campaign, cli)."""

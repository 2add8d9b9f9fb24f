"""The version of the package, the same as that of the libraries it loads
(their soname carries the major number)."""

__version__ = "0.1.0"

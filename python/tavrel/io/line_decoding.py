"""The lines of a scanner file's bytes.

UTF-16 with its byte-order mark (Windows 'Unicode text' exports) is decoded
as a whole; anything else line by line, so that one line in another
encoding (a start time written in Shift-JIS or GB2312, a technician's name
in Windows-1252) does not make the file unreadable: UTF-8 (with or without a
byte-order mark) where a line is valid UTF-8, else Windows-1252 as
instruments on Windows write it, with any byte it lacks replaced. Such a
line is kept, counted, and means to the reader what its ASCII part says.
"""

from ..errors import MeasurementFileError


def decode_lines(path, data):
    """(lines, how many lines were not UTF-8) of a file's bytes; CRLF, CR
    and LF line ends."""
    if data[:2] in (b"\xff\xfe", b"\xfe\xff"):
        try:
            text = data.decode("utf-16")
        except UnicodeDecodeError:
            text = ""
        # A scan export is numbers and names: mostly ASCII.
        if text and sum(ord(c) < 128 for c in text) >= 0.9 * len(text):
            return text.splitlines(), 0
        raise MeasurementFileError(path, 0, "not a text file")
    if b"\x00" in data:
        raise MeasurementFileError(path, 0, "not a text file (it holds zero bytes)")
    if data[:3] == b"\xef\xbb\xbf":
        data = data[3:]
    if data.isascii() and not any(c in data for c in b"\x0b\x0c\x1c\x1d\x1e"):
        # The same lines as below, decoded in one go: only CR and LF end
        # a line of bytes, so the characters that end a line of text
        # without ending one of bytes must be absent.
        return data.decode("ascii").splitlines(), 0
    lines, other = [], 0
    for raw in data.splitlines():
        try:
            lines.append(raw.decode("utf-8"))
        except UnicodeDecodeError:
            lines.append(raw.decode("cp1252", errors="replace"))
            other += 1
    return lines, other


def decode(path, data):
    """The text of a file's bytes (see decode_lines)."""
    return "\n".join(decode_lines(path, data)[0])

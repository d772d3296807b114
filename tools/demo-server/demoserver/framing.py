"""Both directions of the terminal link on the byte level.

Server to terminal: a 16-byte header (FF 04, two free bytes, payload length as a signed
32-bit little-endian integer, six free bytes, FF 05) followed by the UTF-8 JSON payload.
Terminal to server: bare JSON objects back to back, with no delimiter, so the incoming
stream is cut at the end of each top-level object.
"""

import struct

HEADER_SIZE = 16
START_MARK = b"\xff\x04"
END_MARK = b"\xff\x05"


def frame_header(length):
    """Header announcing `length` payload bytes; any int32 is accepted (faults lie)."""
    return START_MARK + b"\x00\x00" + struct.pack("<i", length) + b"\x00" * 6 + END_MARK


def encode_frame(payload):
    """One frame carrying `payload` (bytes) with its true length."""
    return frame_header(len(payload)) + payload


def decode_frames(data):
    """Cuts complete frames off `data` (bytes) for clients of this server.

    Returns (payloads, rest, skipped): payloads found in order, the bytes of an incomplete
    frame left at the end, and how many bytes before start marks were skipped. Strict on
    purpose: a header without its end mark or with a negative length raises ValueError,
    since this server never sends one unless a fault asks for it.
    """
    payloads = []
    skipped = 0
    while True:
        start = data.find(START_MARK)
        if start < 0:
            skipped += len(data)
            return payloads, b"", skipped
        skipped += start
        data = data[start:]
        if len(data) < HEADER_SIZE:
            return payloads, data, skipped
        if data[14:16] != END_MARK:
            raise ValueError("header without end mark")
        (length,) = struct.unpack_from("<i", data, 4)
        if length < 0:
            raise ValueError("negative payload length %d" % length)
        if len(data) < HEADER_SIZE + length:
            return payloads, data, skipped
        payloads.append(data[HEADER_SIZE:HEADER_SIZE + length])
        data = data[HEADER_SIZE + length:]


class JsonStreamSplitter:
    """Cuts a stream of bare JSON objects into the text of each object.

    Braces inside strings and escaped quotes are respected. Bytes outside any object
    (blanks between messages, stray bytes) are reported as garbage so the record shows
    them. One object may not exceed `max_object` bytes: a peer that never closes its
    brace must not grow the buffer without bound.
    """

    def __init__(self, max_object=1 << 20):
        self.max_object = max_object
        self._buf = bytearray()
        self._depth = 0
        self._in_string = False
        self._escape = False
        self._scan = 0  # index in _buf up to which the state above is valid

    def feed(self, chunk):
        """Appends `chunk`; returns a list of ("object", bytes) and ("garbage", bytes).

        Raises ValueError when an object grows past max_object.
        """
        out = []
        self._buf += chunk
        i = self._scan
        buf = self._buf
        while i < len(buf):
            c = buf[i]
            if self._depth == 0:
                if c == 0x7B:  # {
                    if i > 0:
                        if bytes(buf[:i]).strip():
                            out.append(("garbage", bytes(buf[:i])))
                        del buf[:i]
                        i = 0
                    self._depth = 1
                i += 1
                continue
            if self._in_string:
                if self._escape:
                    self._escape = False
                elif c == 0x5C:  # backslash
                    self._escape = True
                elif c == 0x22:
                    self._in_string = False
            elif c == 0x22:
                self._in_string = True
            elif c == 0x7B:
                self._depth += 1
            elif c == 0x7D:
                self._depth -= 1
                if self._depth == 0:
                    out.append(("object", bytes(buf[:i + 1])))
                    del buf[:i + 1]
                    i = 0
                    continue
            i += 1
        self._scan = i
        if self._depth > 0 and len(buf) > self.max_object:
            raise ValueError("object longer than %d bytes" % self.max_object)
        if self._depth == 0 and len(buf) > 4096:
            # Stray bytes with no object in sight: report them rather than hoard them.
            if bytes(buf).strip():
                out.append(("garbage", bytes(buf)))
            del buf[:]
            self._scan = 0
        return out

    def pending(self):
        """Bytes of an object still arriving (or not yet reported)."""
        return bytes(self._buf)

"""vexlor: read and write the offsets of a running VEXLOR5 module from Python.

    import vexlor
    with vexlor.Client() as sim:
        print(sim.read("airspeed"))            # knots, decoded by the offset catalog
        sim.write("plane_heading_degrees_true", 90.0)
        raw = sim.read(0x0560, 8)              # bytes, by number
        with sim.batch() as b:                 # several records in one request
            lat = b.read("plane_latitude")
            alt = b.read("indicated_altitude")
        print(lat.value, alt.value)

Which simulator: `Client()` reads the one on this machine, or the network server the
environment variable VEXLOR_SERVER names ("tcp://HOST:PORT" or "udp://HOST:PORT"; a malformed
value is an error, never a silent fall-back to this machine). `Client(folder=DIR)` reads the
simulator whose endpoints are in DIR, `Client(server="tcp://cockpit-pc:8002")` a network server
(HOST is an IPv4 address or a host name). `sim.server` says which simulator answered.

Errors raise VexlorError with the client library's message. A write to an offset the catalog
marks read-only is sent, with a ReadOnlyWarning: the simulator ignores it.
"""

import ctypes
import os
import struct
import warnings

from . import offsets as _offsets

__all__ = ["Client", "Batch", "Pending", "VexlorError", "ReadOnlyWarning", "lookup", "offsets"]

offsets = _offsets
_AREA_SIZE = 0x10000


class VexlorError(Exception):
    """A failed call; `status` is the library's status number."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


class ReadOnlyWarning(UserWarning):
    """A write to an offset whose writes the simulator ignores."""


def _load_library():
    candidates = []
    explicit = os.environ.get("VEXLOR_CLIENT_LIBRARY")
    if explicit:
        candidates.append(explicit)
    here = os.path.dirname(os.path.abspath(__file__))
    # Installed as <prefix>/<libdir>/python3/dist-packages/vexlor beside <prefix>/<libdir>.
    candidates.append(os.path.join(here, "..", "..", "..", "libvexlor-client.so.1"))
    candidates.append("libvexlor-client.so.1")
    last = None
    for path in candidates:
        try:
            return ctypes.CDLL(path)
        except OSError as error:
            last = error
    raise ImportError("libvexlor-client.so.1 not found (set VEXLOR_CLIENT_LIBRARY): %s" % last)


_lib = _load_library()
_handle = ctypes.c_void_p
_lib.vexlor_open.argtypes = [ctypes.POINTER(_handle)]
_lib.vexlor_open.restype = ctypes.c_int
_lib.vexlor_open_in.argtypes = [ctypes.c_char_p, ctypes.POINTER(_handle)]
_lib.vexlor_open_in.restype = ctypes.c_int
_lib.vexlor_read.argtypes = [_handle, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_void_p]
_lib.vexlor_read.restype = ctypes.c_int
_lib.vexlor_write.argtypes = [_handle, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_void_p]
_lib.vexlor_write.restype = ctypes.c_int
_lib.vexlor_process.argtypes = [_handle]
_lib.vexlor_process.restype = ctypes.c_int
_lib.vexlor_discard.argtypes = [_handle]
_lib.vexlor_discard.restype = None
_lib.vexlor_close.argtypes = [_handle]
_lib.vexlor_close.restype = None
_lib.vexlor_status_text.argtypes = [ctypes.c_int]
_lib.vexlor_status_text.restype = ctypes.c_char_p
_lib.vexlor_last_error.argtypes = [_handle]
_lib.vexlor_last_error.restype = ctypes.c_char_p
_lib.vexlor_open_server.argtypes = [ctypes.c_char_p, ctypes.POINTER(_handle)]
_lib.vexlor_open_server.restype = ctypes.c_int
_lib.vexlor_server.argtypes = [_handle]
_lib.vexlor_server.restype = ctypes.c_char_p

_RAW_FORMATS = {"u8": "<B", "s8": "<b", "u16": "<H", "s16": "<h", "u32": "<I", "s32": "<i",
                "u64": "<Q", "s64": "<q", "f32": "<f", "f64": "<d"}
_TYPE_NAMES = {"ub": "u8", "sb": "s8", "uw": "u16", "sw": "s16", "ud": "u32", "sd": "s32",
               "dd": "s64", "flt": "f32", "dbl": "f64"}


def lookup(name):
    """The catalog entry called `name` (or a short name such as "airspeed"); KeyError if none."""
    key = name.lower()
    key = _offsets.ALIASES.get(key, key)
    try:
        return _offsets.BY_NAME[key]
    except KeyError:
        raise KeyError("no offset is named %r" % name) from None


def _decode(entry, data):
    kind = entry.type
    if kind == "text":
        return data.split(b"\0", 1)[0].decode("latin-1")
    if kind == "bit":
        raw = int.from_bytes(data, "little")
        on = (raw >> entry.bit) & 1
        return bool(on ^ (1 if entry.inverted else 0))
    fmt = _RAW_FORMATS.get(kind)
    if fmt is None:
        return bytes(data)
    raw = struct.unpack(fmt, bytes(data))[0]
    return raw * entry.scale + entry.bias


def _encode(entry, value):
    fmt = _RAW_FORMATS.get(entry.type)
    if entry.type == "text":
        text = value.encode("latin-1") + b"\0"
        if len(text) > entry.size:
            raise ValueError("text too long for %s (%d bytes)" % (entry.name, entry.size))
        return text
    if fmt is None:
        raise ValueError("%s has no value in units; write bytes to its offset" % entry.name)
    raw = (float(value) - entry.bias) / entry.scale
    if entry.type[0] in "us":
        raw = int(round(raw))
    try:
        return struct.pack(fmt, raw)
    except struct.error:
        raise ValueError("%r is out of range for %s" % (value, entry.name)) from None


def _read_only_entry(offset, size):
    """The catalogued entry a write to [offset, offset + size) falls in when every byte of it lies
    in a read-only entry; None when a byte may do something (or is not catalogued)."""
    end = offset + max(size, 1)
    touched = [e for e in _offsets.BY_NAME.values()
               if e.offset < end and e.offset + max(e.size, 1) > offset]
    first = None
    for at in range(offset, end):
        covering = [e for e in touched if e.offset <= at < e.offset + max(e.size, 1)]
        if not covering or any(e.access != "read-only" for e in covering):
            return None
        first = first or covering[0]
    return first


def _check_range(offset, size):
    if not isinstance(offset, int) or offset < 0 or offset >= _AREA_SIZE:
        raise ValueError("offset %r lies outside the offset area (0x0000-0xFFFF)" % (offset,))
    if size <= 0 or size > _AREA_SIZE - offset:
        raise ValueError("size %r at offset 0x%04X does not fit the offset area" % (size, offset))


class Pending:
    """A read queued in a batch; `value` is set when the batch has been processed."""

    def __init__(self, entry, offset, size, as_type):
        self._entry = entry
        self.offset = offset
        self.size = size
        self._as = as_type
        self._buffer = ctypes.create_string_buffer(size)
        self._done = False

    @property
    def value(self):
        if not self._done:
            raise VexlorError(0, "the batch has not been processed")
        data = self._buffer.raw
        if self._as is not None:
            return struct.unpack(_RAW_FORMATS[_TYPE_NAMES.get(self._as, self._as)], data)[0]
        return _decode(self._entry, data) if self._entry is not None else data


class Client:
    """One connection to a simulator. Use as a context manager, or call close().

    folder: the folder of a local simulator's endpoints (default: this user's simulator).
    server: a network server, "tcp://HOST:PORT" or "udp://HOST:PORT".
    With neither, VEXLOR_SERVER (when set) names the server, else this machine's simulator.
    """

    def __init__(self, folder=None, server=None):
        self._handle = _handle()
        self._pending = []
        if folder is not None and server is not None:
            raise ValueError("give folder or server, not both")
        if server is not None:
            status = _lib.vexlor_open_server(server.encode(), ctypes.byref(self._handle))
        else:
            folder_arg = folder.encode() if folder is not None else None
            status = _lib.vexlor_open_in(folder_arg, ctypes.byref(self._handle))
        if status != 0:
            detail = _lib.vexlor_last_error(None).decode()
            raise VexlorError(status, detail or _lib.vexlor_status_text(status).decode())

    @property
    def server(self):
        """Which simulator answered: "the module in FOLDER (process PID)" or "tcp://HOST:PORT"."""
        self._need_open()
        return _lib.vexlor_server(self._handle).decode()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        if self._handle:
            _lib.vexlor_close(self._handle)
            self._handle = _handle()

    @property
    def closed(self):
        return not self._handle

    def _check(self, status):
        if status != 0:
            detail = _lib.vexlor_last_error(self._handle).decode() if self._handle else ""
            text = _lib.vexlor_status_text(status).decode()
            raise VexlorError(status, text + (": " + detail if detail else ""))

    def _need_open(self):
        if not self._handle:
            raise VexlorError(6, "the connection is closed")

    def _queue_read(self, what, size, as_type):
        self._need_open()
        entry = None
        if isinstance(what, str):
            entry = lookup(what)
            offset, size = entry.offset, size or entry.size
        else:
            offset = what
            if size is None and as_type is not None:
                size = struct.calcsize(_RAW_FORMATS[_TYPE_NAMES.get(as_type, as_type)])
            if size is None:
                raise ValueError("a size (or as_type) is needed to read offset 0x%04X by number" % offset)
        _check_range(offset, size)
        pending = Pending(entry, offset, size, as_type)
        self._check(_lib.vexlor_read(self._handle, offset, size, pending._buffer))
        self._pending.append(pending)
        return pending

    def _queue_write(self, what, value, as_type):
        self._need_open()
        if isinstance(what, str):
            entry = lookup(what)
            data = _encode(entry, value) if not isinstance(value, (bytes, bytearray)) else bytes(value)
            offset = entry.offset
        else:
            offset = what
            if isinstance(value, (bytes, bytearray)):
                data = bytes(value)
            elif as_type is not None:
                data = struct.pack(_RAW_FORMATS[_TYPE_NAMES.get(as_type, as_type)], value)
            else:
                raise ValueError("writing offset 0x%04X by number needs bytes or as_type" % offset)
        _check_range(offset, len(data))
        read_only = _read_only_entry(offset, len(data))
        if read_only is not None:
            warnings.warn("%s (0x%04X) is read-only: the simulator ignores writes to it"
                          % (read_only.name, read_only.offset), ReadOnlyWarning, stacklevel=3)
        buffer = ctypes.create_string_buffer(data, len(data))
        self._check(_lib.vexlor_write(self._handle, offset, len(data), buffer))

    def process(self):
        """Sends every queued record as one request; fills the queued reads."""
        self._need_open()
        pending, self._pending = self._pending, []
        self._check(_lib.vexlor_process(self._handle))
        for p in pending:
            p._done = True

    def read(self, what, size=None, as_type=None):
        """Reads a catalogued offset by name (decoded in its units) or `size` bytes by number."""
        pending = self._queue_read(what, size, as_type)
        self.process()
        return pending.value

    def write(self, what, value, as_type=None):
        """Writes a catalogued offset by name (value in its units), or bytes / as_type by number."""
        self._queue_write(what, value, as_type)
        self.process()

    def batch(self):
        """A batch of reads and writes sent as one request when the `with` block ends."""
        return Batch(self)


class Batch:
    def __init__(self, client):
        self._client = client

    def read(self, what, size=None, as_type=None):
        return self._client._queue_read(what, size, as_type)

    def write(self, what, value, as_type=None):
        self._client._queue_write(what, value, as_type)

    def __enter__(self):
        return self

    def __exit__(self, exc_type, *rest):
        if exc_type is None:
            self._client.process()
        elif self._client._handle:
            _lib.vexlor_discard(self._client._handle)
            self._client._pending = []
        return False

"""libvfs for Python: resource files read from package files (.pak), over the library's C interface.

    import vfs
    vfs.mount("base.pak")
    vfs.mount("patch.pak", priority=10)       # searched before base.pak
    with vfs.open("data/level.txt") as f:     # a binary file object
        for line in f:
            ...
    vfs.listdir("data")                       # ["data/level.txt", ...]
    vfs.listdir("data", dirs=True)            # files once each, and "data/maps/", ...
    vfs.stat("data/level.txt").size           # without opening it

Names are compared as the library compares them: letter case and '/' against '\\' do not matter;
a name or path holding a NUL raises ValueError, as Python's own file calls do. Failures raise
VfsError, which carries the library's code and its text. The library keeps one state per process;
any thread may call it, and threads reading through files of their own read at once.
"""

import collections
import contextlib
import ctypes
import errno
import io
import operator
import os
import weakref

from . import _native

_lib = _native.lib
# The line that an add prints goes to the process's standard output, which a Python program keeps
# for its own output: it stays off unless the program asks for it with set_add_message(True).
_lib.vfs_set_add_message(0)
# Counts shutdown() calls: a file opened before the last one holds a handle the library freed.
_generation = 0
# The copies that mount_memory handed to the library, by name: alive while it reads them.
_memory = {}
_INT64_MIN, _INT64_MAX = -(1 << 63), (1 << 63) - 1

OK = 0
NO_PACKAGE = 1
NO_ROOT_PREFIX = 2
NOT_STORED = 3
SOURCE_UNREADABLE = -1
NO_DIRECTORY = 5
NOT_WRITABLE = 6
TOO_LARGE = 7
NOT_A_PACKAGE = 8
IN_USE = 9
IO_ERROR = 10
BAD_NAME = 11
BAD_HANDLE = 12
IN_USE_ELSEWHERE = 13
OUT_OF_MEMORY = 14
CONTENT_MISMATCH = 15
PATCH_WRONG_BASE = 16
NOT_A_PATCH = 17
LOAD_CANCELLED = 40
LOAD_BUFFER_TOO_SMALL = 41

# The durability levels of set_durability (see vfs.h: Durability).
DURABILITY_NONE = 0
DURABILITY_ORDERED = 1
DURABILITY_FULL = 2

# The read modes of set_read_mode (see vfs.h: ReadMode, and when a mapped read can fault).
READ_POSITIONAL = 0
READ_MAPPED = 1

__all__ = [
    "VfsError", "VfsFile", "version", "init", "shutdown", "set_package_dir", "mount", "unmount",
    "mount_directory", "mount_memory", "exists", "open", "listdir", "stat", "StatResult", "add",
    "delete", "set_add_message", "set_output_dir", "set_durability", "durability", "batch",
    "repair_package", "load", "set_load_workers", "load_workers",
    "set_read_mode", "View", "view", "set_verify_reads", "verify_reads", "make_patch",
    "apply_patch",
]


class VfsError(Exception):
    """A failed call: `code` is the library's result code, `text` its fixed text and `message`
    the text with what the failure was about ("not stored: data/missing.txt")."""

    def __init__(self, code, message):
        super().__init__(message)
        self.code = code
        self.text = error_text(code)
        self.message = message


def _encode(name):
    """A name or path as the C interface takes it. The C strings end at a NUL, so a name holding
    one would name another file: it is refused, as Python's own file calls refuse it."""
    if name is None:
        return None
    raw = os.fsencode(name)
    if b"\0" in raw:
        raise ValueError("embedded null byte")
    return raw


def _decode(raw):
    return os.fsdecode(raw) if raw is not None else ""


def error_text(code):
    """The library's fixed text for a result code."""
    return _decode(_lib.vfs_error_text(code))


def _raise_last(code=None):
    code = _lib.vfs_last_error() if code is None else code
    message = _decode(_lib.vfs_last_error_message()) or error_text(code)
    raise VfsError(code, message)


def _check(code):
    if code != OK:
        _raise_last(code)
    return code


def version():
    """The loaded library's version, "MAJOR.MINOR.PATCH"."""
    return _decode(_lib.vfs_version())


def init():
    """Opens every *.pak of the package directory; returns how many are registered."""
    return _lib.vfs_init()


def shutdown():
    """Closes every package; open VfsFile objects then raise ValueError."""
    global _generation
    _generation += 1
    _lib.vfs_shutdown()
    _memory.clear()


def set_package_dir(directory=None):
    """The directory that init() scans; None restores the default ("..\\resources\\")."""
    _check(_lib.vfs_set_package_dir(_encode(directory)))


def mount(path, priority=0):
    """Registers the package file `path`; higher priorities are searched first."""
    _check(_lib.vfs_mount(_encode(os.fspath(path)), priority))


def unmount(path):
    """Closes a registered package, mounted directory or package in memory; VfsError IN_USE
    while one of its files is open."""
    _check(_lib.vfs_unmount(_encode(os.fspath(path))))
    _memory.pop(os.fsdecode(path), None)


def mount_directory(path, priority=0):
    """Mounts the loose files under the directory `path` in the search order (a development
    overlay: their relative paths are their stored names); nothing is ever written into it."""
    _check(_lib.vfs_mount_directory(_encode(os.fspath(path)), priority))


def mount_memory(data, name, priority=0):
    """Mounts the package held in the bytes-like `data` under `name`, read-only. The library
    reads a copy that this module keeps until unmount(name) or shutdown()."""
    copy = (ctypes.c_char * len(data)).from_buffer_copy(data)
    _check(_lib.vfs_mount_memory(copy, len(data), _encode(name), priority))
    _memory[os.fsdecode(name)] = copy


def exists(name):
    """Whether a registered package holds `name`."""
    return bool(_lib.vfs_exists(_encode(name)))


def set_add_message(on):
    """Whether add() prints its line on standard output. Off from the import on (the library's
    own default, which C and C++ hosts see, is on); the setting is the process's."""
    _lib.vfs_set_add_message(1 if on else 0)


def set_output_dir(directory=None):
    """Where copies of stored images and vfs.log go; None: the current directory."""
    _check(_lib.vfs_set_output_dir(_encode(directory)))


def set_durability(level):
    """How add() and delete() wait for the storage device: DURABILITY_NONE, DURABILITY_ORDERED or
    DURABILITY_FULL (the default). ValueError for another level."""
    if not _lib.vfs_set_durability(level):
        raise ValueError("unknown durability level: %r" % (level,))


def durability():
    """The durability level in force."""
    return _lib.vfs_durability()


@contextlib.contextmanager
def batch():
    """A scope whose adds and deletes leave their final sync to its end (one per package);
    VfsError NOT_WRITABLE at the end when a package could not be synced."""
    _lib.vfs_begin_batch()
    try:
        yield
    finally:
        code = _lib.vfs_end_batch()
    _check(code)


def repair_package(path):
    """Clears the leftovers of interrupted writes from the package file `path` when they are all
    it finds wrong; returns how many it cleared (0: there were none, nothing was written). The
    package must not be mounted. VfsError NOT_A_PACKAGE for a damaged package (nothing written),
    NOT_WRITABLE when it stopped (running it again goes on), IN_USE while it is mounted,
    IN_USE_ELSEWHERE while another process has it open."""
    cleared = _native.ctypes.c_uint(0)
    _check(_lib.vfs_repair_package(_encode(os.fspath(path)), _native.ctypes.byref(cleared), None))
    return cleared.value


def set_verify_reads(on):
    """Whether files opened from now on check their bytes against the hash stored with them when
    read through to the end; a read that finds they differ raises VfsError CONTENT_MISMATCH."""
    _lib.vfs_set_verify_reads(1 if on else 0)


def verify_reads():
    """Whether files opened now check their bytes."""
    return bool(_lib.vfs_verify_reads())


def make_patch(old_package, new_package, patch):
    """Writes `patch`: the files `new_package` adds or changes against `old_package`, and a manifest
    of the content hashes before and after (see vfs.h: MakePatch)."""
    _check(_lib.vfs_make_patch(_encode(os.fspath(old_package)), _encode(os.fspath(new_package)),
                               _encode(os.fspath(patch))))


def apply_patch(target, patch):
    """Applies `patch` to the package file `target` in place; VfsError PATCH_WRONG_BASE (nothing
    written) when `target` is not what the patch was made against. Calling it again after an
    interruption finishes it."""
    _check(_lib.vfs_apply_patch(_encode(os.fspath(target)), _encode(os.fspath(patch))))


class _RawFile(io.RawIOBase):
    """The unbuffered stored file under a VfsFile."""

    def __init__(self, handle):
        super().__init__()
        self._handle = handle
        self._generation = _generation
        self.name = _decode(_lib.vfs_name(handle)).replace("\\", "/")
        self.size = _lib.vfs_size(handle)
        self.mtime = _lib.vfs_time(handle)

    def readable(self):
        return True

    def seekable(self):
        return True

    def readinto(self, buffer):
        self._check_open()
        view = memoryview(buffer).cast("B")
        if len(view) == 0:
            return 0
        target = (_native.ctypes.c_char * len(view)).from_buffer(view)
        got = _lib.vfs_read(self._handle, target, 1, len(view))
        if got < len(view) and _lib.vfs_content_mismatch(self._handle):
            raise VfsError(CONTENT_MISMATCH, "%s: %s" % (self.name, error_text(CONTENT_MISMATCH)))
        return got

    def seek(self, offset, whence=io.SEEK_SET):
        self._check_open()
        offset = operator.index(offset)
        # ctypes would cut an offset beyond 64 bits down to one that may land inside the file.
        inside = _INT64_MIN <= offset <= _INT64_MAX
        if not inside or _lib.vfs_seek(self._handle, offset, whence) != 0:
            raise OSError(errno.EINVAL, f"seek outside the stored file (0 to {self.size} bytes)")
        return self.tell()

    def tell(self):
        self._check_open()
        return _lib.vfs_tell(self._handle)

    def close(self):
        if not self.closed and self._generation == _generation:
            _lib.vfs_close(self._handle)
        self._handle = None
        super().close()

    def _check_open(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        if self._generation != _generation:
            raise ValueError("I/O operation on a file of a library since shut down")


class VfsFile(io.BufferedReader):
    """A stored file open for reading, a binary file object: read, readline, seek, tell,
    iteration over lines, and use as a context manager. `name` is the stored name with '/'
    separators, `size` its size in bytes and `mtime` its FILETIME (100-ns intervals since 1601),
    0 when it was not recorded. A seek outside the stored file raises OSError (EINVAL)."""

    @property
    def size(self):
        return self.raw.size

    @property
    def mtime(self):
        return self.raw.mtime


def open(name, package=None):  # noqa: A001 - the module's open, as in io and gzip
    """Opens the stored file `name` (of `package` only, when given) for reading; raises
    VfsError (NOT_STORED, NO_PACKAGE, NOT_A_PACKAGE, ...) when it cannot."""
    handle = _lib.vfs_open(_encode(name), _encode(package))
    if not handle:
        _raise_last()
    return VfsFile(_RawFile(handle))


def listdir(directory="", ext=None, package=None, dirs=False):
    """The stored names (with '/' separators) of the files in `directory` across the packages in
    search order (of `package` only, when given); `ext` keeps one extension, without its dot.
    A name held by two packages appears once for each. A directory that no package holds gives
    []; VfsError NO_PACKAGE when no package is registered or `package` names none.

    With `dirs` true the subdirectories come too, each name ending in '/', and every name comes
    once (a name that is a file in one package and a directory in another comes once as each),
    as the first package in search order gives it; `ext` then filters the files only, and
    `package` must be None. A directory that no package holds raises VfsError NOT_STORED."""
    if dirs:
        return _enumerate(directory, ext, package)
    directory = os.fsdecode(directory)
    if directory and not directory.endswith(("/", "\\")):
        directory += "/"
    names = []
    handle = _lib.vfs_find_first(_encode(directory), _encode(ext), _encode(package))
    if not handle and _lib.vfs_last_error() not in (OK, NOT_STORED):
        _raise_last()
    while handle:
        names.append(_decode(_lib.vfs_name(handle)).replace("\\", "/"))
        handle = _lib.vfs_find_next(handle, _encode(ext))
    return names


def _enumerate(directory, ext, package):
    """listdir(dirs=True), through the library's Enumerate."""
    if package is not None:
        raise ValueError("listdir(dirs=True) lists the whole search order: package must be None")
    prefix = os.fsdecode(directory).replace("\\", "/").strip("/")
    prefix = prefix + "/" if prefix else ""
    wanted = None if ext is None else os.fsdecode(ext).lower()
    names = []

    def each(entry, _context):
        name = _decode(entry.contents.name)
        if entry.contents.is_directory:
            names.append(prefix + name + "/")
        elif wanted is None or ("." in name and name.rpartition(".")[2].lower() == wanted):
            names.append(prefix + name)
        return 0

    _check(_lib.vfs_enumerate(_encode(directory), _native.ENUMERATE_CALLBACK(each), None))
    return names


StatResult = collections.namedtuple("StatResult", "size mtime is_dir source")
StatResult.__doc__ = """What stat tells of a stored name: `size` in bytes (0 for a directory),
`mtime` as a FILETIME (0 when not recorded), `is_dir`, and `source`, the registered name of the
package that holds it."""


def stat(name):
    """What the stored name `name` is, without opening it: the file of the first package in
    search order that holds one, else (or for a name ending with '/') the directory. Raises
    VfsError NOT_STORED when no package holds either, NO_PACKAGE when none is registered."""
    info = _native.StatInfo()
    _check(_lib.vfs_stat(_encode(name), ctypes.byref(info)))
    return StatResult(info.size, info.file_time, bool(info.is_directory), _decode(info.source))


def add(name, source=None, package=None):
    """Stores the local file `source` (None: the local file `name`) as `name`."""
    _check(_lib.vfs_add(_encode(name), _encode(source and os.fspath(source)), _encode(package)))


def delete(name, package=None):
    """Deletes the stored file `name` from the first package in search order that holds it."""
    _check(_lib.vfs_delete(_encode(name), _encode(package)))


def load(names, package=None, priorities=None):
    """Loads the stored files `names` at once on the library's threads (a level load) and returns
    a list in the same order: the bytes of each file, or a VfsError (not raised) for a name that
    could not be loaded (NOT_STORED, NO_PACKAGE, ...). `package` confines every name to that
    registered package; `priorities` (higher first) orders the reads."""
    encoded = [_encode(name) for name in names]
    count = len(encoded)
    requests = (_native.LoadRequest * count)()
    wanted_package = _encode(package)
    for i, raw in enumerate(encoded):
        requests[i].path = raw
        requests[i].package = wanted_package
        requests[i].priority = priorities[i] if priorities is not None else 0
    handle = _lib.vfs_load_batch(requests, count, None, None)
    if not handle:
        _raise_last()
    try:
        _lib.vfs_load_wait(handle, -1)  # without the interpreter's lock, as every foreign call
        out = []
        result = _native.LoadResult()
        for i in range(count):
            _lib.vfs_load_result_of(handle, i, ctypes.byref(result))
            if result.result == OK:
                out.append(ctypes.string_at(result.data, result.size) if result.size else b"")
            else:
                out.append(VfsError(result.result, f"{error_text(result.result)}: {names[i]}"))
        return out
    finally:
        _lib.vfs_load_close(handle)


def set_load_workers(count):
    """Sets the number of the library's load threads (1 to 64)."""
    if not _lib.vfs_set_load_workers(count):
        raise ValueError(f"not a number of load threads: {count}")


def load_workers():
    """The number of the library's load threads."""
    return _lib.vfs_load_workers()
def set_read_mode(mode, package=None):
    """How packages are read: READ_POSITIONAL (the default) or READ_MAPPED, for packages opened
    from now on (`package` None) or for one package. VfsError BAD_NAME for another mode."""
    _check(_lib.vfs_set_read_mode(mode, _encode(package)))


class View:
    """A stored file's bytes in place, with no copy: `data` is a read-only memoryview of them.

    The bytes stay valid and unchanged until close() (or the end of a with block), also across
    delete(), add() of the same name and shutdown(). After close() `data` raises ValueError;
    memoryviews taken from it (slices) keep the library's view open until they are gone, so no
    Python object ever reads bytes that are no longer there."""

    def __init__(self, handle):
        size = _lib.vfs_view_size(handle)
        array = (ctypes.c_ubyte * size).from_address(_lib.vfs_view_data(handle))
        # The library's view closes once nothing reads the array any more: this object, or a
        # memoryview made from its data.
        weakref.finalize(array, _lib.vfs_view_close, handle)
        self._data = memoryview(array).cast("B").toreadonly()

    @property
    def data(self):
        if self._data is None:
            raise ValueError("view is closed")
        return self._data

    def __len__(self):
        return len(self.data)

    def close(self):
        if self._data is not None:
            self._data.release()
            self._data = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def view(name, package=None):
    """A View of the stored file `name` (of `package` only, when given); raises VfsError
    (NOT_STORED, NO_PACKAGE, IO_ERROR when the package cannot be mapped, ...) when it cannot."""
    handle = _lib.vfs_view_open(_encode(name), _encode(package))
    if not handle:
        _raise_last()
    return View(handle)

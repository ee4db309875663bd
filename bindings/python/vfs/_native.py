"""The shared library and the prototypes of its C interface (vfs_c.h)."""

import ctypes
import ctypes.util
import os
import sys


class _File(ctypes.Structure):
    """The opaque vfs_file."""


FILE_P = ctypes.POINTER(_File)


class EntryInfo(ctypes.Structure):
    """vfs_entry_info: one entry of a directory, as vfs_enumerate hands it to its callback."""
    _fields_ = [("name", ctypes.c_char_p), ("source", ctypes.c_char_p),
                ("size", ctypes.c_uint64), ("file_time", ctypes.c_uint64),
                ("is_directory", ctypes.c_int32)]


class StatInfo(ctypes.Structure):
    """vfs_stat_info: what a stored name is."""
    _fields_ = [("size", ctypes.c_uint64), ("file_time", ctypes.c_uint64),
                ("is_directory", ctypes.c_int32), ("source", ctypes.c_char * 512)]


ENUMERATE_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(EntryInfo), ctypes.c_void_p)


class _Batch(ctypes.Structure):
    """The opaque vfs_batch."""


BATCH_P = ctypes.POINTER(_Batch)


class LoadRequest(ctypes.Structure):
    """vfs_load_request."""
    _fields_ = [("path", ctypes.c_char_p), ("package", ctypes.c_char_p),
                ("buffer", ctypes.c_void_p), ("capacity", ctypes.c_uint64),
                ("priority", ctypes.c_int), ("user", ctypes.c_void_p)]


class LoadResult(ctypes.Structure):
    """vfs_load_result."""
    _fields_ = [("result", ctypes.c_int), ("size", ctypes.c_uint32), ("data", ctypes.c_void_p),
                ("index", ctypes.c_uint64), ("user", ctypes.c_void_p)]
class _View(ctypes.Structure):
    """The opaque vfs_view."""


VIEW_P = ctypes.POINTER(_View)


def _library_names():
    """The file names of the library on this platform."""
    if sys.platform in ("win32", "cygwin"):
        return ["vfs.dll"]
    if sys.platform == "darwin":
        return ["libvfs.0.dylib", "libvfs.dylib"]
    return ["libvfs.so.0"]


def _candidates():
    """Where the library is looked for, first to last: VFS_LIBRARY; the copy a wheel carries
    beside this module; the library directory of the install that put this module here; the
    system's search."""
    if os.environ.get("VFS_LIBRARY"):
        yield os.environ["VFS_LIBRARY"]
    here = os.path.dirname(os.path.abspath(__file__))
    names = _library_names()
    directories = [here]
    try:
        from . import _location
        directories.append(os.path.join(here, _location.LIBRARY_DIR))
    except ImportError:  # not installed by cmake --install
        pass
    for directory in directories:
        for name in names:
            path = os.path.normpath(os.path.join(directory, name))
            if os.path.isfile(path):
                yield path
    found = ctypes.util.find_library("vfs")
    if found:
        yield found
    yield from names


def _load():
    errors = []
    for candidate in _candidates():
        try:
            return ctypes.CDLL(candidate)
        except OSError as error:
            errors.append(f"{candidate}: {error}")
    raise ImportError("libvfs not found (install it, or set VFS_LIBRARY to its path): " +
                      "; ".join(errors))


lib = _load()

_c_char_p = ctypes.c_char_p
_prototypes = {
    "vfs_version": (_c_char_p, []),
    "vfs_last_error": (ctypes.c_int, []),
    "vfs_error_text": (_c_char_p, [ctypes.c_int]),
    "vfs_last_error_message": (_c_char_p, []),
    "vfs_init": (ctypes.c_int, []),
    "vfs_shutdown": (None, []),
    "vfs_set_package_dir": (ctypes.c_int, [_c_char_p]),
    "vfs_mount": (ctypes.c_int, [_c_char_p, ctypes.c_int]),
    "vfs_unmount": (ctypes.c_int, [_c_char_p]),
    "vfs_mount_directory": (ctypes.c_int, [_c_char_p, ctypes.c_int]),
    "vfs_mount_memory": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t, _c_char_p, ctypes.c_int]),
    "vfs_exists": (ctypes.c_int, [_c_char_p]),
    "vfs_open": (FILE_P, [_c_char_p, _c_char_p]),
    "vfs_close": (ctypes.c_int, [FILE_P]),
    "vfs_read": (ctypes.c_size_t, [FILE_P, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t]),
    "vfs_seek": (ctypes.c_int, [FILE_P, ctypes.c_int64, ctypes.c_int]),
    "vfs_tell": (ctypes.c_int64, [FILE_P]),
    "vfs_eof": (ctypes.c_int, [FILE_P]),
    "vfs_size": (ctypes.c_uint32, [FILE_P]),
    "vfs_time": (ctypes.c_uint64, [FILE_P]),
    "vfs_name": (_c_char_p, [FILE_P]),
    "vfs_find_first": (FILE_P, [_c_char_p, _c_char_p, _c_char_p]),
    "vfs_find_next": (FILE_P, [FILE_P, _c_char_p]),
    "vfs_enumerate": (ctypes.c_int, [_c_char_p, ENUMERATE_CALLBACK, ctypes.c_void_p]),
    "vfs_stat": (ctypes.c_int, [_c_char_p, ctypes.POINTER(StatInfo)]),
    "vfs_add": (ctypes.c_int, [_c_char_p, _c_char_p, _c_char_p]),
    "vfs_delete": (ctypes.c_int, [_c_char_p, _c_char_p]),
    "vfs_set_add_message": (None, [ctypes.c_int]),
    "vfs_set_output_dir": (ctypes.c_int, [_c_char_p]),
    "vfs_set_durability": (ctypes.c_int, [ctypes.c_int]),
    "vfs_durability": (ctypes.c_int, []),
    "vfs_begin_batch": (None, []),
    "vfs_end_batch": (ctypes.c_int, []),
    "vfs_repair_package": (ctypes.c_int, [_c_char_p, ctypes.POINTER(ctypes.c_uint),
                                          ctypes.POINTER(ctypes.c_uint)]),
    "vfs_load_batch": (BATCH_P, [ctypes.POINTER(LoadRequest), ctypes.c_uint64, ctypes.c_void_p,
                                 ctypes.c_void_p]),
    "vfs_load_wait": (ctypes.c_uint64, [BATCH_P, ctypes.c_int]),
    "vfs_load_result_of": (ctypes.c_int, [BATCH_P, ctypes.c_uint64, ctypes.POINTER(LoadResult)]),
    "vfs_load_close": (ctypes.c_int, [BATCH_P]),
    "vfs_set_load_workers": (ctypes.c_int, [ctypes.c_int]),
    "vfs_load_workers": (ctypes.c_int, []),
    "vfs_set_read_mode": (ctypes.c_int, [ctypes.c_int, _c_char_p]),
    "vfs_view_open": (VIEW_P, [_c_char_p, _c_char_p]),
    "vfs_view_data": (ctypes.c_void_p, [VIEW_P]),
    "vfs_view_size": (ctypes.c_uint32, [VIEW_P]),
    "vfs_view_close": (ctypes.c_int, [VIEW_P]),
    "vfs_set_verify_reads": (None, [ctypes.c_int]),
    "vfs_verify_reads": (ctypes.c_int, []),
    "vfs_content_mismatch": (ctypes.c_int, [FILE_P]),
    "vfs_make_patch": (ctypes.c_int, [_c_char_p, _c_char_p, _c_char_p]),
    "vfs_apply_patch": (ctypes.c_int, [_c_char_p, _c_char_p]),
}
for _name, (_restype, _argtypes) in _prototypes.items():
    _function = getattr(lib, _name)
    _function.restype = _restype
    _function.argtypes = _argtypes

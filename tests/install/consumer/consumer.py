"""A Python host of an installed binding: `import vfs` must find the library with no VFS_LIBRARY
set, load it from under DIR, keep an add's line off standard output, and raise the library's code.

Usage: consumer.py VERSION DIR"""

import os
import sys

import vfs

version, under = sys.argv[1], os.path.realpath(sys.argv[2])
loaded = os.path.realpath(vfs._native.lib._name)
assert "VFS_LIBRARY" not in os.environ
assert vfs.version() == version, (vfs.version(), version)
assert loaded.startswith(under + os.sep), f"{loaded} is not under {under}"
try:
    vfs.add("data/a.txt", __file__)
except vfs.VfsError as error:
    assert error.code == vfs.NO_PACKAGE, error.code
else:
    raise AssertionError("add without packages succeeded")
print(f"vfs {vfs.version()} (Python, {loaded})")

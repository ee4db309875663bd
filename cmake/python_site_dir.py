"""Prints the directory, relative to the prefix given as the argument, where this Python imports
modules from under that prefix (lib/python3/dist-packages for /usr and
lib/python3.11/dist-packages for /usr/local on Debian); for a prefix outside its search path, the
one that its posix_prefix (or nt) scheme names."""

import os
import sys
import sysconfig

prefix = os.path.normpath(sys.argv[1])
for entry in sys.path:
    if entry.startswith(prefix + os.sep):
        relative = os.path.relpath(entry, prefix)
        if relative.startswith("lib") and relative.endswith(("dist-packages", "site-packages")):
            print(relative.replace(os.sep, "/"))
            break
else:
    scheme = "nt" if os.name == "nt" else "posix_prefix"
    purelib = sysconfig.get_path("purelib", scheme, vars={"base": prefix, "platbase": prefix})
    print(os.path.relpath(purelib, prefix).replace(os.sep, "/"))

"""The build backend of pyproject.toml: a wheel of the binding that carries libvfs.

It needs nothing beyond the standard library, so `pip install bindings/python` works offline and
with pip's isolated build. The library it carries is, in this order: the file that VFS_LIBRARY
names, the one in the library directory that `pkg-config vfs` reports (an installed copy), or the
one of the source tree's `build/` directory. With none of them the build fails and says so.
"""

import base64
import hashlib
import os
import pathlib
import re
import subprocess
import sys
import sysconfig
import zipfile

_HERE = pathlib.Path(__file__).resolve().parent
_BINDING = _HERE.parent
_SOURCE = _BINDING.parents[1]


def _library_name():
    if sys.platform in ("win32", "cygwin"):
        return "vfs.dll"
    if sys.platform == "darwin":
        return "libvfs.0.dylib"
    return "libvfs.so.0"


def _pkg_config_libdir():
    try:
        out = subprocess.run(["pkg-config", "--variable=libdir", "vfs"], capture_output=True,
                             text=True, check=False)
    except OSError:
        return None
    return out.stdout.strip() if out.returncode == 0 and out.stdout.strip() else None


def _library():
    """The library file to carry, and where it was found."""
    name = _library_name()
    tried = []
    if os.environ.get("VFS_LIBRARY"):
        tried.append(pathlib.Path(os.environ["VFS_LIBRARY"]))
    libdir = _pkg_config_libdir()
    if libdir:
        tried.append(pathlib.Path(libdir) / name)
    tried.append(_SOURCE / "build" / name)
    tried.append(_SOURCE / "build" / "bin" / name)
    for path in tried:
        if path.is_file():
            return path.resolve()
    raise RuntimeError("no libvfs to put into the wheel; looked for " +
                       ", ".join(str(p) for p in tried) +
                       ": build it (cmake --build build), install it where pkg-config finds vfs.pc,"
                       " or set VFS_LIBRARY to its path")


def _version():
    header = (_SOURCE / "include" / "vfs.h").read_text(encoding="utf-8")
    parts = [re.search(rf"^#define VFS_VERSION_{p} (\d+)$", header, re.M) for p in
             ("MAJOR", "MINOR", "PATCH")]
    if not all(parts):
        raise RuntimeError("include/vfs.h gives no VFS_VERSION_MAJOR, _MINOR and _PATCH")
    return ".".join(m.group(1) for m in parts)


def _project():
    """The [project] table's plain string values of pyproject.toml."""
    text = (_BINDING / "pyproject.toml").read_text(encoding="utf-8")
    try:
        import tomllib
        return {k: v for k, v in tomllib.loads(text)["project"].items() if isinstance(v, str)}
    except ImportError:  # before 3.11: the table's `key = "value"` lines
        table = text.split("[project]", 1)[1].split("\n[", 1)[0]
        return dict(re.findall(r'^([\w-]+)\s*=\s*"([^"]*)"', table, re.M))


def _tag():
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"py3-none-{platform}"


def _metadata(project, version):
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {version}"]
    if "description" in project:
        lines.append(f"Summary: {project['description']}")
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    lines.append("License: Zlib")
    return "\n".join(lines) + "\n"


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    project = _project()
    version = _version()
    dist = project["name"].replace("-", "_")
    info = f"{dist}-{version}.dist-info"
    files = {f"vfs/{p.name}": p.read_bytes() for p in sorted((_BINDING / "vfs").glob("*.py"))}
    files[f"vfs/{_library_name()}"] = _library().read_bytes()
    files[f"{info}/METADATA"] = _metadata(project, version).encode()
    files[f"{info}/WHEEL"] = (f"Wheel-Version: 1.0\nGenerator: vfs_wheel\nRoot-Is-Purelib: false\n"
                              f"Tag: {_tag()}\n").encode()
    licence = _SOURCE / "LICENSE"
    if licence.is_file():
        files[f"{info}/LICENSE"] = licence.read_bytes()
    record = [_record_line(name, data) for name, data in files.items()] + [f"{info}/RECORD,,"]
    wheel = f"{dist}-{version}-{_tag()}.whl"
    with zipfile.ZipFile(pathlib.Path(wheel_directory) / wheel, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            # The carried library keeps its execute bits.
            entry = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            entry.external_attr = (0o755 if name.endswith(_library_name()) else 0o644) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(entry, data)
        z.writestr(f"{info}/RECORD", "\n".join(record) + "\n")
    return wheel

"""Each test gets a fresh directory with a base and a patch package (made by paktool through
tests/c_api/make_packages.sh) and leaves the library shut down with its settings as they were.

The paktool is the one PAKTOOL names, else the one built beside the library that the binding
loaded, else one of the source tree's build directories, else the one on PATH; without any, each
test that needs packages fails and says so."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

_HERE = pathlib.Path(__file__).resolve().parent
_SOURCE = _HERE.parents[2]
sys.path.insert(0, str(_HERE.parent))
_MAKE_PACKAGES = _SOURCE / "tests" / "c_api" / "make_packages.sh"

import vfs  # noqa: E402


def _find_paktool():
    """The paktool to make packages with, and the places looked at."""
    if os.environ.get("PAKTOOL"):
        return os.environ["PAKTOOL"], ["PAKTOOL"]
    places = []
    library = getattr(vfs._native.lib, "_name", None)
    if library and os.path.isabs(library):
        places.append(pathlib.Path(library).resolve().parent / "tools" / "paktool")
    places += [p for p in sorted(_SOURCE.glob("build*/tools/paktool")) if p not in places]
    for place in places:
        if place.is_file() and os.access(place, os.X_OK):
            return str(place), places
    on_path = shutil.which("paktool")
    return on_path, places + ["PATH"]


@pytest.fixture
def packages(tmp_path, monkeypatch):
    """(base.pak, patch.pak) as paths; the working directory is a fresh one beside them."""
    paktool, looked = _find_paktool()
    if not paktool:
        pytest.fail("no paktool to make the packages with: set PAKTOOL, or build one "
                    "(cmake --build build); looked at " + ", ".join(map(str, looked)))
    subprocess.run(["bash", str(_MAKE_PACKAGES), paktool, str(tmp_path)], check=True)
    (tmp_path / "work").mkdir()
    monkeypatch.chdir(tmp_path / "work")
    yield str(tmp_path / "base.pak"), str(tmp_path / "patch.pak")
    vfs.shutdown()
    vfs.set_package_dir(None)
    vfs.set_add_message(False)
    vfs.set_output_dir(None)

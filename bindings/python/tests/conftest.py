"""Each test gets a fresh directory with a base and a patch package (made by paktool through
tests/c_api/make_packages.sh) and leaves the library shut down with its settings as they were."""

import os
import pathlib
import subprocess
import sys

import pytest

_HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(_HERE.parent))
_MAKE_PACKAGES = _HERE.parents[2] / "tests" / "c_api" / "make_packages.sh"

import vfs  # noqa: E402


@pytest.fixture
def packages(tmp_path, monkeypatch):
    """(base.pak, patch.pak) as paths; the working directory is a fresh one beside them."""
    paktool = os.environ.get("PAKTOOL")
    if not paktool:
        pytest.skip("PAKTOOL names no paktool to make the packages with")
    subprocess.run(["bash", str(_MAKE_PACKAGES), paktool, str(tmp_path)], check=True)
    (tmp_path / "work").mkdir()
    monkeypatch.chdir(tmp_path / "work")
    yield str(tmp_path / "base.pak"), str(tmp_path / "patch.pak")
    vfs.shutdown()
    vfs.set_package_dir(None)
    vfs.set_add_message(True)
    vfs.set_output_dir(None)

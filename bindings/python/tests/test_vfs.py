"""The Python surface over the C interface: a base and a patch package mounted, the patched file
read from the patch, a listing, an add and a delete, and failures raised with their reasons."""

import io
import os
import pathlib
import subprocess
import sys

import pytest

import vfs


@pytest.fixture
def mounted(packages):
    base, patch = packages
    vfs.mount(base)
    vfs.mount(patch, priority=10)
    return base, patch


def test_patch_wins_and_the_base_copy_stays_reachable(mounted):
    base, patch = mounted
    with vfs.open("data/level.txt") as f:
        assert f.read() == b"patched level\n"
    with vfs.open("DATA\\Level.txt", package=base) as f:
        assert f.read() == b"base level\n"
    assert vfs.exists("data/base_only.txt")
    assert not vfs.exists("data/missing.txt")


def test_load_gives_each_file_or_its_error(mounted):
    base, _ = mounted
    names = ["data/level.txt", "DATA\\base_only.txt", "data/missing.txt", "docs/readme.txt"]
    for workers in (1, 4):
        vfs.set_load_workers(workers)
        loaded = vfs.load(names, priorities=[0, 0, 0, 9])
        assert loaded[0] == b"patched level\n"
        assert loaded[1] == b"only in base\n"
        assert isinstance(loaded[2], vfs.VfsError) and loaded[2].code == vfs.NOT_STORED
        assert loaded[3] == b"line1\nline2\n"
    assert vfs.load(["data/level.txt"], package=base) == [b"base level\n"]
    assert vfs.load([]) == []
    assert vfs.load_workers() == 4
    with pytest.raises(ValueError):
        vfs.set_load_workers(0)


def test_file_object_reads_seeks_and_iterates(mounted):
    with vfs.open("docs/readme.txt") as f:
        assert (f.name, f.size) == ("docs/readme.txt", 12)
        assert f.mtime > 0
        assert f.readline() == b"line1\n"
        assert f.tell() == 6
        assert f.seek(-3, io.SEEK_END) == 9
        assert f.read(2) == b"e2"
        f.seek(0)
        assert list(f) == [b"line1\n", b"line2\n"]
        with pytest.raises(OSError):
            f.seek(-1)
        with pytest.raises(OSError):
            f.seek(13)
    with pytest.raises(ValueError):
        f.read()
    text = io.TextIOWrapper(vfs.open("docs/readme.txt"), encoding="ascii")
    assert text.read().splitlines() == ["line1", "line2"]
    text.close()


@pytest.mark.parametrize(
    "offset, whence",
    [
        (4294967295, io.SEEK_CUR),  # 2**32 - 1 forward, not 1 back
        (-4294967295, io.SEEK_CUR),
        (4294967296 + 1, io.SEEK_SET),
    ],
)
def test_seek_outside_the_file_is_refused_and_keeps_the_position(mounted, offset, whence):
    with vfs.open("docs/readme.txt") as f:
        f.seek(1)
        with pytest.raises(OSError):
            f.seek(offset, whence)
        assert f.tell() == 1
        assert f.read(4) == b"ine1"


@pytest.mark.parametrize(
    "call",
    [
        lambda p: vfs.delete("data/level.txt\0.tmp"),
        lambda p: vfs.delete("data/level.txt", package=p + "\0x"),
        lambda p: vfs.open("data/level.txt\0x"),
        lambda p: vfs.open("data/level.txt", package=p + "\0x"),
        lambda p: vfs.exists("data/level.txt\0x"),
        lambda p: vfs.listdir("data\0x"),
        lambda p: vfs.listdir("data", ext="txt\0x"),
        lambda p: vfs.listdir("data", package=p + "\0x"),
        lambda p: vfs.add("data/level.txt\0x", p),
        lambda p: vfs.add("data/level.txt", p + "\0x"),
        lambda p: vfs.add("data/level.txt", p, package=p + "\0x"),
        lambda p: vfs.mount(p + "\0x"),
        lambda p: vfs.unmount(p + "\0x"),
        lambda p: vfs.set_package_dir("..\0x"),
        lambda p: vfs.set_output_dir(".\0x"),
    ],
)
def test_names_holding_a_nul_are_refused(mounted, call):
    _, patch = mounted
    with pytest.raises(ValueError):
        call(patch)
    with vfs.open("data/level.txt") as f:
        assert f.read() == b"patched level\n"
    assert vfs.listdir("data", package=patch) == ["data/level.txt"]


@pytest.mark.parametrize(
    "directory, ext, expected",
    [
        ("data", None, ["data/level.txt", "data/level.txt", "data/base_only.txt"]),
        ("data/", "txt", ["data/level.txt", "data/level.txt", "data/base_only.txt"]),
        ("data", "bin", []),
        ("nowhere", None, []),
        ("", None, []),  # the root holds only directories
    ],
)
def test_listdir(mounted, directory, ext, expected):
    assert sorted(vfs.listdir(directory, ext)) == sorted(expected)
    assert vfs.listdir(directory, ext)[: 1] == expected[: 1]  # the patch first


def test_listdir_with_directories_and_stat(mounted):
    _, patch = mounted
    # The root holds only directories: FindFileInDir finds nothing there, Enumerate lists them.
    assert vfs.listdir("", dirs=True) == ["data/", "docs/"]
    assert sorted(vfs.listdir("data", dirs=True)) == ["data/base_only.txt", "data/level.txt"]
    assert vfs.listdir("data", ext="bin", dirs=True) == []
    with pytest.raises(vfs.VfsError) as raised:
        vfs.listdir("nowhere", dirs=True)
    assert raised.value.code == vfs.NOT_STORED
    with pytest.raises(ValueError):
        vfs.listdir("data", package=patch, dirs=True)
    level = vfs.stat("DATA/level.txt")
    assert (level.size, level.is_dir) == (len(b"patched level\n"), False)
    assert level.source.endswith("patch.pak")
    assert vfs.stat("docs/").is_dir
    with pytest.raises(vfs.VfsError) as raised:
        vfs.stat("data/none")
    assert raised.value.code == vfs.NOT_STORED


def test_mount_directory_and_memory(mounted, tmp_path):
    base, _ = mounted
    loose = tmp_path / "loose"
    (loose / "Data").mkdir(parents=True)
    (loose / "Data" / "Level.txt").write_bytes(b"loose level\n")
    vfs.mount_directory(loose, 11)
    with vfs.open("data/level.txt") as f:
        assert f.read() == b"loose level\n"
    assert vfs.stat("data/level.txt").source.endswith("loose")
    (loose / "Data" / "added.txt").write_bytes(b"new")
    assert "data/added.txt" in vfs.listdir("data", dirs=True)
    vfs.unmount(loose)
    with open(base, "rb") as f:
        vfs.mount_memory(f.read(), "copy.pak", 20)
    with vfs.open("data/level.txt") as f:
        assert f.read() == b"base level\n"
    with pytest.raises(vfs.VfsError) as raised:
        vfs.mount_memory(b"not a package", "bad.pak")
    assert raised.value.code == vfs.NOT_A_PACKAGE
    vfs.unmount("copy.pak")


def test_listdir_of_one_package(mounted):
    base, _ = mounted
    assert sorted(vfs.listdir("data", package=base)) == ["data/base_only.txt", "data/level.txt"]
    with pytest.raises(vfs.VfsError) as raised:
        vfs.listdir("data", package="other.pak")
    assert raised.value.code == vfs.NO_PACKAGE


def test_add_and_delete(mounted, tmp_path):
    _, patch = mounted
    source = tmp_path / "new.txt"
    source.write_bytes(b"added\n")
    vfs.add("data/new.txt", source, package=patch)
    with vfs.open("data/new.txt", package=patch) as f:
        assert f.read() == b"added\n"
    assert "data/new.txt" in vfs.listdir("data")
    vfs.delete("data/new.txt")
    assert not vfs.exists("data/new.txt")
    with pytest.raises(vfs.VfsError) as raised:
        vfs.delete("data/new.txt")
    assert raised.value.code == vfs.NO_PACKAGE
    with pytest.raises(vfs.VfsError) as raised:
        vfs.add("data/other.txt", tmp_path / "missing.txt")
    assert raised.value.code == vfs.SOURCE_UNREADABLE
    assert "No such file or directory" in raised.value.message


def test_add_prints_its_line_only_when_asked(mounted, tmp_path, capfd):
    _, patch = mounted
    source = tmp_path / "new.txt"
    source.write_bytes(b"added\n")
    vfs.add("data/quiet.txt", source, package=patch)
    assert capfd.readouterr().out == ""
    vfs.set_add_message(True)
    vfs.add("data/loud.txt", source, package=patch)
    assert "add file finished" in capfd.readouterr().out


def test_durability_levels_and_a_batch(mounted, tmp_path):
    _, patch = mounted
    assert vfs.durability() == vfs.DURABILITY_FULL
    with pytest.raises(ValueError):
        vfs.set_durability(3)
    try:
        for level in (vfs.DURABILITY_NONE, vfs.DURABILITY_ORDERED, vfs.DURABILITY_FULL):
            vfs.set_durability(level)
            assert vfs.durability() == level
            with vfs.batch():
                for i in range(3):
                    source = tmp_path / ("b%d.txt" % i)
                    source.write_bytes(b"level %d file %d" % (level, i))
                    vfs.add("data/b%d.txt" % i, source, package=patch)
            for i in range(3):
                with vfs.open("data/b%d.txt" % i, package=patch) as f:
                    assert f.read() == b"level %d file %d" % (level, i)
    finally:
        vfs.set_durability(vfs.DURABILITY_FULL)


def test_repair_clears_leftovers_and_refuses_a_mounted_package(packages):
    base, _ = packages
    vfs.mount(base)
    with pytest.raises(vfs.VfsError) as raised:
        vfs.repair_package(base)
    assert raised.value.code == vfs.IN_USE
    vfs.unmount(base)
    assert vfs.repair_package(base) == 0
    # An add stopped before it wrote the count of the first index block (at 240 + 4).
    with open(base, "r+b") as f:
        f.seek(244)
        count = int.from_bytes(f.read(4), "little")
        f.seek(244)
        f.write((count - 1).to_bytes(4, "little"))
    assert vfs.repair_package(base) == 2
    assert vfs.repair_package(base) == 0


def test_verified_read_of_damaged_bytes_raises(packages, tmp_path):
    _, patch = packages
    damaged = tmp_path / "damaged.pak"
    data = bytearray(pathlib.Path(patch).read_bytes())
    data[data.index(b"patched level") + 3] ^= 0x20
    damaged.write_bytes(bytes(data))
    vfs.mount(str(damaged))
    assert vfs.open("data/level.txt").read() == b"patChed level\n"
    vfs.set_verify_reads(True)
    try:
        assert vfs.verify_reads()
        with vfs.open("data/level.txt") as f:
            with pytest.raises(vfs.VfsError) as raised:
                f.read()
        assert raised.value.code == vfs.CONTENT_MISMATCH
        vfs.mount(patch, priority=5)
        assert vfs.open("data/level.txt").read() == b"patched level\n"
    finally:
        vfs.set_verify_reads(False)


def test_a_patch_applied_in_place(packages, tmp_path):
    base, patch = packages
    target = tmp_path / "target.pak"
    target.write_bytes(pathlib.Path(base).read_bytes())
    diff = tmp_path / "base-to-patch.patch"
    vfs.make_patch(base, patch, diff)
    vfs.apply_patch(target, diff)
    vfs.apply_patch(target, diff)  # already applied: nothing to do
    vfs.mount(str(target))
    assert vfs.open("data/level.txt").read() == b"patched level\n"
    assert not vfs.exists("data/base_only.txt")
    vfs.shutdown()
    other = tmp_path / "other.pak"
    other.write_bytes(pathlib.Path(base).read_bytes())
    (tmp_path / "level.txt").write_bytes(b"another level\n")
    vfs.mount(str(other))
    vfs.add("data/level.txt", tmp_path / "level.txt", package=str(other))
    vfs.shutdown()
    before = other.read_bytes()
    with pytest.raises(vfs.VfsError) as raised:
        vfs.apply_patch(other, diff)  # its level is neither the base's nor the patched one
    assert raised.value.code == vfs.PATCH_WRONG_BASE
    assert other.read_bytes() == before


def test_missing_file_is_reported_with_its_reason(mounted):
    with pytest.raises(vfs.VfsError) as raised:
        vfs.open("data/missing.txt")
    error = raised.value
    assert (error.code, error.text) == (vfs.NOT_STORED, "not stored")
    assert str(error) == "not stored: data/missing.txt"


@pytest.mark.parametrize(
    "make, code, reason",
    [
        (lambda d: d / "none.pak", vfs.NO_PACKAGE, "no such file"),
        (lambda d: _write(d / "junk.pak", b"junk"), vfs.NOT_A_PACKAGE, "shorter than a package header"),
        (lambda d: d, vfs.NOT_A_PACKAGE, "not a regular file"),
    ],
)
def test_mount_failures(packages, tmp_path, make, code, reason):
    with pytest.raises(vfs.VfsError) as raised:
        vfs.mount(make(tmp_path))
    assert raised.value.code == code
    assert reason in raised.value.message


def _write(path, data):
    path.write_bytes(data)
    return path


def test_unmount_waits_for_open_files(mounted):
    _, patch = mounted
    f = vfs.open("data/level.txt")
    with pytest.raises(vfs.VfsError) as raised:
        vfs.unmount(patch)
    assert raised.value.code == vfs.IN_USE
    f.close()
    vfs.unmount(patch)
    with vfs.open("data/level.txt") as f:
        assert f.read() == b"base level\n"


def test_files_of_a_shut_down_library_refuse_io(mounted):
    f = vfs.open("data/level.txt")
    vfs.shutdown()
    with pytest.raises(ValueError):
        f.read()
    f.close()


def test_init_scans_the_package_directory(packages):
    base, _ = packages
    vfs.set_package_dir(str(base).rsplit("/", 1)[0])
    assert vfs.init() == 2
    assert vfs.exists("data/level.txt")
    with pytest.raises(vfs.VfsError) as raised:
        vfs.set_package_dir("")
    assert raised.value.code == vfs.BAD_NAME
    assert vfs.version().count(".") == 2


def test_a_library_not_found_is_reported_with_this_platforms_names(tmp_path):
    env = dict(os.environ, VFS_LIBRARY=str(tmp_path / "none.so"),
               PYTHONPATH=str(pathlib.Path(vfs.__file__).parents[1]))
    run = subprocess.run([sys.executable, "-c", "import vfs"], env=env, cwd=tmp_path,
                         capture_output=True, text=True)
    if run.returncode == 0:
        pytest.skip("a libvfs is installed where the system's search finds it")
    message = run.stderr.strip().splitlines()[-1]
    assert message.startswith("ImportError: libvfs not found") and "none.so" in message
    others = {"linux": (".dylib", ".dll"), "darwin": (".so", ".dll"), "win32": (".so", ".dylib")}
    for name in others.get(sys.platform, ()):
        assert name not in message.replace("none.so", "")


def test_views_show_the_stored_bytes_until_closed(mounted):
    base, patch = mounted
    with vfs.view("data/level.txt") as v:
        assert v.data.readonly and bytes(v.data) == b"patched level\n" and len(v) == 14
        tail = v.data[8:]
        vfs.delete("data/level.txt")  # the patch's copy goes; the view keeps its bytes
    with pytest.raises(ValueError):
        v.data
    assert bytes(tail) == b"level\n"  # the slice kept the library's view open
    with pytest.raises(vfs.VfsError) as missing:
        vfs.view("data/missing.txt")
    assert missing.value.code == vfs.NOT_STORED
    vfs.set_read_mode(vfs.READ_MAPPED, base)
    with vfs.open("data/level.txt") as f:
        assert f.read() == b"base level\n"
    with pytest.raises(vfs.VfsError) as bad:
        vfs.set_read_mode(5)
    assert bad.value.code == vfs.BAD_NAME

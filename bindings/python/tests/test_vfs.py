"""The Python surface over the C interface: a base and a patch package mounted, the patched file
read from the patch, a listing, an add and a delete, and failures raised with their reasons."""

import io

import pytest

import vfs


@pytest.fixture
def mounted(packages):
    base, patch = packages
    vfs.set_add_message(False)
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

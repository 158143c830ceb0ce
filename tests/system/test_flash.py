"""Boot media on raw flash: the FIS directory read, the partition plan and the flash engine,
driven through tests/system/drivers/flash_driver inside the simulated appliance, whose flash
simulator answers the MTD requests and injects erase, write and read-back faults."""

import re

import pytest

from conftest import PKG, driver_program, logged, run_driver

from velmsim import load_profile

EB = 65536


@pytest.fixture
def driver(build_dir):
    return driver_program(build_dir, "flash_driver")


def flash_profile(**flash):
    prof = load_profile("flash")
    prof["flash"].update(flash)
    return prof


def results(out):
    """{"init": 0, "patch": -1, ...} and the plan rows {part: dict} of the driver's output."""
    values = {k: int(v) for k, v in re.findall(r"^(\w+)=(-?\d+)$", out, re.M)}
    plans = {}
    for title, row in re.findall(r"^(plan|done) (.*)$", out, re.M):
        part, file, start, size, datalen, balance, delta, need = row.split("|")
        plans.setdefault(title, {})[part] = dict(
            file=file, start=int(start), size=int(size), datalen=int(datalen),
            balance=int(balance), delta=int(delta), fneedupdate=int(need))
    return values, plans


# ---- the FIS directory (VELMMTDGetPartitionInfo) ----

def test_fis_directory_counting_copying_and_refusals(appliance, driver):
    app = appliance("flash")
    assert run_driver(app, driver, "partinfo", "/dev/mtd5", "count") == "result=6 length=1536\n"
    out = run_driver(app, driver, "partinfo", "/dev/mtd5", "1536")
    assert out.splitlines()[0] == "result=6 length=1536"
    assert re.findall(r"^entry (.*)$", out, re.M) == [
        "RedBoot", "zImage", "rd.gz", "vendor", "RedBoot Config", "FIS Directory"]

    # One record too small: fails when the record that does not fit is read.
    app.clear_syslog()
    assert run_driver(app, driver, "partinfo", "/dev/mtd5", "1280").startswith("result=-1 ")
    assert re.search(r"^VELMMTDGetPartitionInfo\(\d+\): not enough memory$",
                     "\n".join(app.syslog_texts()), re.M)

    # No buffer with a positive size is neither counting nor copying.
    app.clear_syslog()
    assert run_driver(app, driver, "partinfo", "/dev/mtd5", "null:256") == "result=-1 length=-7\n"
    assert re.search(r"^VELMMTDGetPartitionInfo\(\d+\): parameter error$",
                     "\n".join(app.syslog_texts()), re.M)


def test_fis_directory_that_starts_erased_has_no_entries(appliance, driver):
    prof = load_profile("flash")
    prof["flash"]["partitions"][5]["content"] = "erased"
    app = appliance(prof)
    assert run_driver(app, driver, "partinfo", "/dev/mtd5", "count") == "result=0 length=0\n"


def test_fis_directory_without_an_erased_record_is_a_short_read(appliance, driver):
    # 6 + 250 records fill the 64 KiB partition: the read runs into its end.
    extra = [{"name": "x%d" % i, "flash_base": 0, "size": 0, "data_length": 0}
             for i in range(250)]
    app = appliance(flash_profile(fis_extra=extra))
    assert run_driver(app, driver, "partinfo", "/dev/mtd5", "count").startswith("result=-1 ")
    assert any(re.fullmatch(r"VELMMTDGetPartitionInfo\(\d+\): failed to read from "
                            r"/dev/mtd5\(errno = \d+\)", line) for line in app.syslog_texts())


def test_lock_value_other_than_one_unlocks(appliance, driver):
    app = appliance("flash")
    for value in ("1", "0", "2", "-1"):
        assert run_driver(app, driver, "lock", "/dev/mtd1", value) == "result=0\n"
    ops = [o["op"] for o in app.flash.ops_log() if o["op"] in ("lock", "unlock")]
    assert ops == ["lock", "unlock", "unlock", "unlock"]


# ---- the plan (UPDTInitPatchInfo) ----

def test_plan_keeps_missing_vendor_and_an_unchanged_boot_loader(appliance, driver, make_package):
    app = appliance("flash")
    make_package(app, omit=["vendor"], keep_redboot=True)
    values, plans = results(run_driver(app, driver, "plan", PKG))
    assert values["init"] == 0
    plan = plans["plan"]
    fis = {e["name"]: e for e in app.flash.fis_entries()}
    assert plan["vendor"]["fneedupdate"] == 0
    assert plan["vendor"]["datalen"] == fis["vendor"]["data_length"]
    assert logged(app, "file [vendor] not included in the patch package ")
    # The package's boot loader is the flash's data; padded with 0xFF it matches the partition.
    assert plan["RedBoot"]["fneedupdate"] == 0
    assert "Skipping RedBoot.msys due to the checksum matches" in app.syslog_texts()
    assert plan["zImage"]["fneedupdate"] == 1
    assert not app.exists("/tmp/imgbuff.tmp") and not any(
        n.startswith("imgbuff.tmp") for n in app.listdir("/tmp"))


@pytest.mark.parametrize("cksum", [
    "#!/bin/sh\nexit 1\n",                  # the tool fails and prints nothing
    "#!/bin/sh\necho 123\n",                # prints no byte count
])
def test_boot_loader_without_a_checksum_is_rewritten(appliance, driver, make_package, cksum):
    app = appliance("flash")
    make_package(app, keep_redboot=True)
    app.write("/root/cksum", cksum, mode=0o755)
    app.sh("mount --bind /root/cksum /usr/bin/cksum", check=True)  # the tool is a read-only bind
    values, plans = results(run_driver(app, driver, "plan", PKG))
    assert values["init"] == 0
    # No checksum taken is no match: the boot loader is rewritten, never skipped unseen.
    assert plans["plan"]["RedBoot"]["fneedupdate"] == 1
    assert not logged(app, "checksum matches")
    assert logged(app, "Fail to get checksum of /dev/mtd0")


@pytest.mark.parametrize("extra_byte, accepted", [(0, True), (1, False)])
def test_plan_flash_size_limit(appliance, driver, make_package, extra_byte, accepted):
    # Default flash: RedBoot .. FIS Directory is 0x380000 bytes, 56 blocks of 64 KiB. Images of
    # 2 + 16 + 35 + 1 + 1 + 1 (the package's FIS Directory) blocks take all 56.
    app = appliance("flash")
    make_package(app, image_sizes={"RedBoot.msys": 2 * EB, "zImage": 16 * EB,
                                   "rd.bin": 35 * EB + extra_byte, "vendor": EB,
                                   "RedBoot Config": EB})
    values, _ = results(run_driver(app, driver, "plan", PKG))
    if accepted:
        assert values["init"] == 0
    else:
        assert values["init"] == -1
        assert any(re.fullmatch(r"UPDTInitPatchInfo\(\d+\): the binary size exceeds flash size "
                                r"limit\(total = 57\)", line) for line in app.syslog_texts())


# ---- the engine (UPDTBackupOldPartition, UPDTDoPatch, UPDTRollBack) ----

def fis_writes(app, flash_base):
    return [o for o in app.flash.ops_log() if o["op"] == "fisentry" and o["offset"] == flash_base]


def test_two_failed_read_backs_then_success(appliance, driver, make_package):
    app = appliance("flash")
    make_package(app)
    zimage = app.read(PKG + "/zImage")
    base = {e["name"]: e for e in app.flash.fis_entries()}["zImage"]["flash_base"]
    for attempt in (1, 2):
        app.flash.set_fault("readback", "zImage", attempt=attempt, offset=8192 + 5)
    values, _ = results(run_driver(app, driver, "run", PKG))
    assert values["patch"] == 0 and "rollback" not in values
    assert app.flash.partition("zImage")[: len(zimage)] == zimage
    assert len(fis_writes(app, base)) == 1
    texts = app.syslog_texts()
    # The difference lies in the second 8192-byte buffer: reported at its start.
    compare = "(UPDTVerifyFile) compare file [%s/zImage] vs [/dev/mtd1] error at offset 0x8192" % PKG
    assert sum(compare in t for t in texts) == 2
    assert sum(re.fullmatch(r"updater:\d+\(UPDTDoPatch\) Try to Erase MTD Partition\(/dev/mtd1\), "
                            r"\[\d/3\]\.\.\.", t) is not None for t in texts) == 3
    assert "UPDTDoPatch: Finish updating [zImage]" in texts


def test_locked_blocks_are_unlocked_before_erasing(appliance, driver, make_package):
    app = appliance("flash")  # every erase block starts locked
    make_package(app)
    assert results(run_driver(app, driver, "run", PKG))[0]["patch"] == 0
    unlocked = set()
    erased = []
    for op in app.flash.ops_log():
        if op["op"] == "unlock" and op["result"] == "ok":
            unlocked.add(op["dev"])
        elif op["op"] == "erase":
            assert op["dev"] in unlocked, op
            assert op["result"] == "ok"
            erased.append(op["dev"])
            unlocked.discard(op["dev"])
    assert erased == ["mtd0", "mtd1", "mtd2", "mtd3", "mtd4", "mtd5"]
    assert not any(op["op"] == "lock" for op in app.flash.ops_log())


def test_unknown_fis_name_fails_the_backup_before_any_write(appliance, driver, make_package):
    extra = [{"name": "velmcfg", "flash_base": 0xF8380000, "size": EB, "data_length": 0}]
    app = appliance(flash_profile(fis_extra=extra))
    make_package(app)
    before = app.flash.image()
    values, _ = results(run_driver(app, driver, "run", PKG))
    assert values["init"] == 0 and values["backup"] == -1 and "patch" not in values
    assert any(re.fullmatch(r"UPDTBackupOldPartition\(\d+\): fail to get device path", t)
               for t in app.syslog_texts())
    assert not any(o["op"] in ("erase", "write", "extent", "fisentry", "unlock")
                   for o in app.flash.ops_log())
    assert app.flash.image() == before


@pytest.mark.parametrize("failure", ["rd.gz write fails three times", "later step fails"])
def test_rollback_restores_moved_partitions_byte_for_byte(appliance, driver, make_package,
                                                          failure):
    app = appliance("flash")
    make_package(app, too_large=["zImage"])  # zImage one block more than its partition
    before_image = app.flash.image()
    before_fis = app.flash.fis_entries()
    before_parts = app.flash.partitions()
    if failure.startswith("rd.gz"):
        for attempt in (1, 2, 3):
            app.flash.set_fault("write", "rd.gz", attempt=attempt, offset=EB)
        out = run_driver(app, driver, "run", PKG)
    else:
        out = run_driver(app, driver, "run", PKG, "--force-rollback")
    values, plans = results(out)
    done = plans["done"]
    # The re-partitioning: zImage grows by the block that rd.gz (most spare) gives, rd.gz moves.
    assert done["zImage"]["delta"] == 1 and done["rd.gz"]["delta"] == -1
    assert done["rd.gz"]["start"] == plans["plan"]["rd.gz"]["start"] + EB
    if failure.startswith("rd.gz"):
        assert values["patch"] == -1
        assert any(re.fullmatch(r"updater:\d+\(UPDTDoPatch\) Try to Update \[/dev/mtd2\] 3 counts "
                                r"failed \.\.\.", t) for t in app.syslog_texts())
    else:
        assert values["patch"] == 0
    assert values["rollback"] == 0
    assert app.flash.image() == before_image
    assert app.flash.fis_entries() == before_fis
    assert app.flash.partitions() == before_parts


def test_update_directory_name_cannot_change_the_commands(appliance, driver, make_package):
    # The update directory and the FIS names reach dd command lines as single words.
    weird = "/volume1/upd'te $(touch /tmp/injected)"
    app = appliance("flash")
    make_package(app, dest=weird)
    values, _ = results(run_driver(app, driver, "run", weird))
    assert values["backup"] == 0 and values["patch"] == 0
    assert not app.exists("/tmp/injected")
    saved = app.read(weird + "/b@ckup/mtd_RedBoot Config")
    assert len(saved) == {e["name"]: e for e in app.flash.fis_entries()}["RedBoot Config"]["size"]
    assert app.flash.partition("zImage").startswith(app.read(weird + "/zImage"))


def test_plan_without_rewrites_writes_nothing_but_still_backs_up(appliance, driver,
                                                                make_package):
    app = appliance("flash")
    make_package(app, omit=["zImage", "rd.bin", "vendor", "RedBoot Config", "FIS Directory"],
                 keep_redboot=True)
    before = app.flash.image()
    values, plans = results(run_driver(app, driver, "run", PKG))
    assert values["backup"] == 0 and values["patch"] == 0 and "rollback" not in values
    assert all(p["fneedupdate"] == 0 for p in plans["done"].values())
    texts = app.syslog_texts()
    for part in ("RedBoot", "zImage", "rd.gz", "vendor", "RedBoot Config", "FIS Directory"):
        assert "UPDTDoPatch: skip updating [%s]" % part in texts
        assert len(app.read(PKG + "/b@ckup/mtd_" + part)) == len(app.flash.partition(part))
    assert not any(o["op"] in ("erase", "write", "extent", "fisentry", "unlock")
                   for o in app.flash.ops_log())
    assert app.flash.image() == before


@pytest.mark.parametrize("fault, attempts, restored", [
    ("write", (4,), True),          # one failed write: the next attempt restores
    ("readback", (4, 5, 6), False),  # every read-back differs: the rollback fails
])
def test_rollback_reads_back_what_it_wrote(appliance, driver, make_package, fault, attempts,
                                           restored):
    app = appliance("flash")
    make_package(app)
    before = app.flash.image()
    # rd.gz fails its three install attempts; its rollback erases are attempts 4 and on.
    for attempt in (1, 2, 3):
        app.flash.set_fault("write", "rd.gz", attempt=attempt, offset=EB)
    for attempt in attempts:
        app.flash.set_fault(fault, "rd.gz", attempt=attempt, offset=EB + 5)
    values, _ = results(run_driver(app, driver, "run", PKG))
    assert values["patch"] == -1
    texts = app.syslog_texts()
    erases = [o for o in app.flash.ops_log() if o["op"] == "erase" and o["dev"] == "mtd2"]
    if restored:
        assert values["rollback"] == 0
        assert len(erases) == 5
        assert app.flash.image() == before
    else:
        assert values["rollback"] == -1
        assert len(erases) == 6
        assert any(re.fullmatch(r"UPDTRollBack\(\d+\): fail to restore \[rd\.gz\] on /dev/mtd2 "
                                r"from %s/b@ckup/mtd_rd\.gz" % re.escape(PKG), t) for t in texts)
    # The saved copies stay where the next run finds them.
    assert app.exists(PKG + "/b@ckup/journal")


# ---- block by block: only the erase blocks that differ are erased and written ----

def flash_changes(app, after_seq, dev=None):
    return [(o["op"], o["dev"], o["offset"], o["length"]) for o in app.flash.ops_log()
            if o["seq"] > after_seq and o["op"] in ("erase", "write", "unlock")
            and (dev is None or o["dev"] == dev)]


def last_seq(app):
    ops = app.flash.ops_log()
    return ops[-1]["seq"] if ops else 0


@pytest.mark.parametrize("change, erases, written", [
    # The last 50 bytes of a 48 KiB kernel in a 1 MiB partition: one block erased and written.
    ("last bytes", [(0, EB)], 48 * 1024),
    # A one-block kernel grown by a block: the new block lies in erased flash, no erase at all.
    ("grown by a block", [], EB),
    # The same package again: nothing is erased or written anywhere.
    ("identical", None, 0),
])
def test_only_the_blocks_that_differ_are_erased_and_written(appliance, driver, make_package,
                                                           change, erases, written):
    app = appliance("flash")
    size = EB if change == "grown by a block" else 48 * 1024
    make_package(app, image_sizes={"zImage": size}, keep_redboot=True)
    assert results(run_driver(app, driver, "run", PKG))[0]["patch"] == 0
    zimage = app.read(PKG + "/zImage")
    if change == "last bytes":
        zimage = zimage[:-50] + bytes(b ^ 0x5A for b in zimage[-50:])
    elif change == "grown by a block":
        zimage += bytes((i * 7 + 3) & 0xFF for i in range(EB))
    if change != "grown by a block":
        app.write(PKG + "/zImage", zimage)
    else:
        # A grown image changes its FIS record too: a package carries its own directory.
        app.remove(PKG)
        make_package(app, image_sizes={"zImage": 2 * EB}, keep_redboot=True)
        app.write(PKG + "/zImage", zimage)
    seq = last_seq(app)
    app.clear_syslog()
    values, _ = results(run_driver(app, driver, "run", PKG))
    assert values["patch"] == 0 and "rollback" not in values
    assert app.flash.partition("zImage")[: len(zimage)] == zimage
    assert set(app.flash.partition("zImage")[len(zimage):]) == {0xFF}
    texts = app.syslog_texts()
    mtd1 = flash_changes(app, seq, "mtd1")
    if erases is None:
        assert flash_changes(app, seq) == []
        for part in ("zImage", "rd.gz", "vendor", "RedBoot Config", "FIS Directory"):
            assert "UPDTDoPatch: [%s] already holds its image" % part in texts
        return
    assert [(off, length) for op, _, off, length in mtd1 if op == "erase"] == erases
    assert sum(length for op, _, _, length in mtd1 if op == "write") == written
    assert "UPDTDoPatch: Finish updating [zImage]" in texts
    # The partitions whose images did not change are not touched.
    for dev in ("mtd2", "mtd3", "mtd4"):
        assert flash_changes(app, seq, dev) == []


def test_a_block_left_alone_that_reads_back_wrong_is_rewritten(appliance, driver, make_package):
    app = appliance("flash")
    make_package(app, image_sizes={"zImage": 2 * EB}, keep_redboot=True)
    assert results(run_driver(app, driver, "run", PKG))[0]["patch"] == 0
    zimage = app.read(PKG + "/zImage")
    zimage = zimage[:-50] + bytes(b ^ 0x5A for b in zimage[-50:])  # only block 1 differs
    app.write(PKG + "/zImage", zimage)
    seq = last_seq(app)
    # Block 0 compares equal, then reads back wrong after block 1's erase.
    app.flash.set_fault("readback", "zImage", attempt=1, offset=5)
    values, _ = results(run_driver(app, driver, "run", PKG))
    assert values["patch"] == 0
    erases = [(off, length) for op, _, off, length in flash_changes(app, seq, "mtd1")
              if op == "erase"]
    assert erases == [(EB, EB), (0, EB)]
    assert app.flash.partition("zImage")[: len(zimage)] == zimage

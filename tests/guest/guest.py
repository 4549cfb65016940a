#!/usr/bin/env python3
"""The Linux cases in a real Linux kernel: QEMU boots Debian's own kernel
package with a busybox initramfs that holds the native programs, the libraries
they need, the virtual Q7N0 and the HID modules, runs the cases of each boot
between markers on the serial console and powers off.

    python3 tests/guest/guest.py --build build/native [--jobs N] [case ...]

The kernel is taken with `apt-get download` and unpacked with `dpkg-deb -x`
into <build>/guest/kernel/ (never installed into the host); the initramfs is
kept in <build>/guest/ and made again only when what it holds changed. The
boots run at once, up to --jobs (default: half the cores), each with two
virtual cores; KVM is used where /dev/kvm works, else software emulation (TCG),
and the run says which. Exit 0 when every case passed.
"""
import argparse
import concurrent.futures
import fcntl
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from hex_files import image_from_hex_text  # noqa: E402

# The usbhid quirk NO_OUTPUT_REPORTS_ON_INTR_EP for the Q7N0's ids: hidraw
# then sends output reports as SET_REPORT requests, which a uhid device
# answers (and can fail), as a real device can stall a write.
USBHID_QUIRK = "quirks=0x12cf:0x600b:0x40000"

# Which modules a boot loads: (module name, options).
MODULE_SETS = {
    "uhid": [("hid", ""), ("hid-generic", ""), ("uhid", ""), ("usbhid", USBHID_QUIRK)],
    "gadget": [("hid", ""), ("hid-generic", ""), ("usbhid", ""), ("configfs", ""), ("libcomposite", ""),
               ("usb_f_hid", ""), ("dummy_hcd", "")],
}

# The boots: their modules and cases, split so that the long transfers run in
# guests of their own at the same time.
BOOTS = [
    ("units", "uhid", ["list_two_units", "unprivileged", "cli_list_two_units", "cli_unprivileged",
                       "cli_interrupt_before_enter", "cli_update_one"]),
    ("serial", "uhid", ["update_by_serial", "cli_update_by_serial"]),
    ("all", "uhid", ["cli_update_all"]),
    ("refused", "uhid", ["refused_packet", "cli_refused_packet"]),
    ("unplugged", "uhid", ["unplugged_mid_transfer", "cli_unplugged"]),
    ("interrupt", "uhid", ["cli_interrupt_while_writing"]),
    ("gadget", "gadget", ["cli_gadget_update"]),
]
# The boot of ./demo.sh --linux: its case's output is shown as it comes.
DEMO_BOOT = ("demo", "uhid", ["demo"])

PROGRAMS = ["vdevice_linux/q7n0-probe", "vdevice_linux/q7n0-vdevice", "src/cli/q7n0-cli"]


def run(command, **kwargs):
    return subprocess.run(command, check=True, text=True, capture_output=True, **kwargs).stdout


def kvm_works():
    """True when /dev/kvm opens and makes a virtual machine."""
    KVM_GET_API_VERSION, KVM_CREATE_VM = 0xAE00, 0xAE01
    try:
        fd = os.open("/dev/kvm", os.O_RDWR | os.O_CLOEXEC)
    except OSError:
        return False
    try:
        if fcntl.ioctl(fd, KVM_GET_API_VERSION) != 12:
            return False
        os.close(fcntl.ioctl(fd, KVM_CREATE_VM, 0))
        return True
    except OSError:
        return False
    finally:
        os.close(fd)


def fetch_kernel(cache):
    """Debian's kernel and modules, unpacked into the cache: (vmlinuz, modules folder)."""
    package = re.search(r"Depends: (linux-image-\S+)", run(["apt-cache", "depends", "linux-image-amd64"])).group(1)
    root = cache / package
    version = package[len("linux-image-"):]
    vmlinuz = root / "boot" / f"vmlinuz-{version}"
    modules = root / "lib" / "modules" / version
    if not (modules / "modules.dep").exists():
        shutil.rmtree(root, ignore_errors=True)
        download = cache / "download"
        download.mkdir(parents=True, exist_ok=True)
        run(["apt-get", "download", package], cwd=download)
        deb = next(download.glob(f"{package}_*.deb"))
        run(["dpkg-deb", "-x", str(deb), str(root)])
        # The package leaves modules.dep to the install; depmod writes it here.
        run(["depmod", "-b", str(root), version])
        deb.unlink()
    return vmlinuz, modules


def module_name(ko):
    return Path(ko).name.split(".ko")[0].replace("_", "-")


def module_order(modules, wanted):
    """[(.ko file relative to the modules folder, options)] for the wanted
    modules, each after what it needs."""
    dependencies = {}
    by_name = {}
    for line in (modules / "modules.dep").read_text().splitlines():
        target, _, needs = line.partition(":")
        dependencies[target] = needs.split()
        by_name[module_name(target)] = target
    options = {name.replace("_", "-"): option for name, option in wanted}
    order = []

    def add(target):
        for need in dependencies[target]:
            add(need)
        if target not in order:
            order.append(target)

    for name, _ in wanted:
        add(by_name[name.replace("_", "-")])
    return [(ko, options.get(module_name(ko), "")) for ko in order]


def libraries_of(programs):
    """Every library `ldd` names for the programs, and the loader."""
    libraries = set()
    for program in programs:
        for line in run(["ldd", str(program)]).splitlines():
            match = re.search(r"(/\S+) \(0x", line)
            if match:
                libraries.add(match.group(1))
    return sorted(libraries)


def make_initramfs(build, cache, modules):
    """The initramfs, made again only when its contents changed."""
    programs = [build / p for p in PROGRAMS]
    for program in programs:
        if not program.exists():
            sys.exit(f"guest: {program} is missing: build {build} first")
    sets = {name: module_order(modules, MODULE_SETS[name]) for name in MODULE_SETS}
    inputs = programs + libraries_of(programs) + [Path("/bin/busybox"), HERE / "init.sh",
                                                  ROOT / "assets" / "VexlorQ7N0.hex"]
    inputs += sorted((HERE / "cases").glob("*.sh"))
    digest = hashlib.sha256(repr(sets).encode())
    for path in inputs:
        digest.update(str(path).encode())
        digest.update(Path(path).read_bytes())
    image = cache / "initramfs.cpio"
    stamp = cache / "initramfs.sha256"
    if image.exists() and stamp.exists() and stamp.read_text() == digest.hexdigest():
        return image, False
    staging = cache / "initramfs"
    shutil.rmtree(staging, ignore_errors=True)
    for folder in ["bin", "dev", "proc", "sys", "tmp", "etc/q7n0", "usr/local/bin", "q7n0/cases", "q7n0/firmware",
                   "lib/modules"]:
        (staging / folder).mkdir(parents=True, exist_ok=True)
    shutil.copy2("/bin/busybox", staging / "bin" / "busybox")
    shutil.copy2(HERE / "init.sh", staging / "init")
    (staging / "init").chmod(0o755)
    for program in programs:
        run(["strip", "--strip-debug", "-o", str(staging / "usr/local/bin" / program.name), str(program)])
    for library in libraries_of(programs):
        target = staging / library.lstrip("/")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(os.path.realpath(library), target)
    for case in (HERE / "cases").glob("*.sh"):
        shutil.copy2(case, staging / "q7n0/cases" / case.name)
    shutil.copy2(ROOT / "assets" / "VexlorQ7N0.hex", staging / "q7n0/firmware")
    # The image the updater's reader takes from the file, for the cases' byte-for-byte checks.
    (staging / "q7n0/firmware/VexlorQ7N0.image").write_bytes(
        image_from_hex_text((ROOT / "assets" / "VexlorQ7N0.hex").read_text()))
    # A user without any right to the root-only device nodes.
    (staging / "etc/passwd").write_text("root:x:0:0:root:/tmp:/bin/sh\ntester:x:1000:1000:tester:/tmp:/bin/sh\n")
    (staging / "etc/group").write_text("root:x:0:\ntester:x:1000:\n")
    for name, entries in sets.items():
        lines = []
        for ko, options in entries:
            target = staging / "lib/modules" / ko
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(modules / ko, target)
            lines.append(f"{ko} {options}".rstrip())
        (staging / "etc/q7n0" / f"modules-{name}").write_text("\n".join(lines) + "\n")
    files = run(["find", "."], cwd=staging)
    with open(image, "wb") as out:
        subprocess.run(["cpio", "-o", "-H", "newc", "-R", "0:0", "--quiet"], cwd=staging, input=files.encode(),
                       stdout=out, check=True)
    stamp.write_text(digest.hexdigest())
    return image, True


def boot(name, module_set, cases, vmlinuz, initramfs, accel, logs, live=False):
    """One guest: its serial console kept in logs/<name>.log; what the markers
    said. `live` prints the cases' lines as they come."""
    command = ["qemu-system-x86_64", "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
               "-serial", "stdio", "-m", "512", "-smp", "2", "-kernel", str(vmlinuz), "-initrd", str(initramfs),
               "-append", f"console=ttyS0 quiet panic=-1 rdinit=/init q7n0.modules={module_set} "
                          f"q7n0.cases={','.join(cases)}"]
    # Under TCG a plain CPU model and q35 reach /init a few seconds sooner
    # than "max" and the old PC (13.6 s against 16.7 s on this machine).
    command += ["-machine", "q35"] + (["-accel", "kvm", "-cpu", "host"] if accel == "kvm"
                                      else ["-accel", "tcg", "-cpu", "qemu64"])
    result = {"name": name, "cases": {}, "ready": None, "uptime": None, "modules": None, "seconds": None,
              "output": {}}
    began = time.monotonic()
    current = None
    with open(logs / f"{name}.log", "w") as log:
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                   errors="replace")
        try:
            for line in process.stdout:
                log.write(line)
                line = line.rstrip("\r\n")
                if line.startswith("Q7N0-GUEST-READY"):
                    result["ready"] = time.monotonic() - began
                    result["uptime"] = float(line.split("uptime=")[1])
                elif line.startswith("Q7N0-MODULES-LOADED"):
                    result["modules"] = float(line.split("uptime=")[1])
                elif line.startswith("Q7N0-CASE-BEGIN"):
                    current = line.split()[1]
                    result["output"][current] = []
                elif line.startswith("Q7N0-CASE-END"):
                    fields = dict(field.split("=") for field in line.split()[2:])
                    result["cases"][current] = (int(fields["rc"]),
                                                float(fields["ended"]) - float(fields["began"]))
                    current = None
                elif current is not None:
                    result["output"][current].append(line)
                    if live:
                        print(line, flush=True)
                if time.monotonic() - began > 600:
                    break
        finally:
            process.kill() if process.poll() is None else None
            process.wait()
    result["seconds"] = time.monotonic() - began
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument("--demo", action="store_true", help="the demo's boot alone, its output as it comes")
    parser.add_argument("cases", nargs="*", help="only these cases")
    arguments = parser.parse_args()
    build = arguments.build.resolve()
    cache = build / "guest"
    cache.mkdir(parents=True, exist_ok=True)
    logs = cache / "logs"
    logs.mkdir(exist_ok=True)

    started = time.monotonic()
    vmlinuz, modules = fetch_kernel(cache / "kernel")
    initramfs, made = make_initramfs(build, cache, modules)
    accel = "kvm" if kvm_works() else "tcg"
    print(f"guest: kernel {vmlinuz.name}, initramfs {initramfs.stat().st_size // 1024} KiB "
          f"({'made' if made else 'kept'}) in {time.monotonic() - started:.1f} s; "
          f"{'KVM' if accel == 'kvm' else 'software emulation (TCG): /dev/kvm does not work here'}")

    boots = [(name, module_set, [c for c in cases if not arguments.cases or c in arguments.cases])
             for name, module_set, cases in ([DEMO_BOOT] if arguments.demo else BOOTS)]
    boots = [entry for entry in boots if entry[2]]
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(arguments.jobs, len(boots))) as pool:
        results = list(pool.map(lambda entry: boot(*entry, vmlinuz, initramfs, accel, logs, arguments.demo),
                                boots))

    failed = 0
    for result, (_, _, cases) in zip(results, boots):
        boot_time = f"{result['ready']:.2f} s to init (kernel uptime {result['uptime']:.2f} s)" \
            if result["ready"] is not None else "never reached init"
        modules_time = f", modules loaded at {result['modules']:.2f} s" if result["modules"] is not None else ""
        print(f"\nboot {result['name']} ({accel}): {boot_time}{modules_time}, whole run {result['seconds']:.1f} s")
        for case in cases:
            outcome = result["cases"].get(case)
            lines = result["output"].get(case, [])
            if outcome is None or outcome[0] != 0:
                failed += 1
                print(f"  FAIL {case}" + (f" (exit {outcome[0]}, {outcome[1]:.1f} s)" if outcome else " (no result)"))
                for line in [] if arguments.demo else lines:
                    print(f"    {line}")
            else:
                print(f"  ok   {case} {outcome[1]:.1f} s")
                for line in [] if arguments.demo else lines:
                    if "pacing " in line or "seen in" in line or "stored image" in line or line.startswith("OK "):
                        print(f"         {line.strip()}")
    print(f"\nguest: {sum(len(c) for _, _, c in boots) - failed} passed, {failed} failed "
          f"in {time.monotonic() - started:.1f} s (serial consoles in {logs})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks a deliverable PE file: x86-64, the expected subsystem (or a DLL),
stripped (the file ends with the raw data of its last section, so an overlay
can follow it directly), importing nothing but Windows system DLLs, and
exporting exactly the names of its kind: nothing for a plain executable;
registerNatives and the natives for setup.exe and cvlinst.dll.

The natives expected are the seventy export names of the registration table;
the sources in natives/ must define each of them and nothing else. With --same-exports-as the file must also export
exactly what another module exports (setup.exe and cvlinst.dll).

usage: check_pe.py FILE [--subsystem gui|console|dll] [--exports none|natives]
                   [--same-exports-as OTHER]
"""
import argparse
import re
import struct
import sys
from pathlib import Path

NATIVES_DIR = Path(__file__).resolve().parents[2] / "natives"

# DLLs that every Windows installation carries in its system directory.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
    "oleaut32.dll", "comdlg32.dll", "comctl32.dll", "msvcrt.dll", "shlwapi.dll", "version.dll",
    "ws2_32.dll", "wininet.dll", "netapi32.dll", "userenv.dll", "psapi.dll", "shfolder.dll",
    "secur32.dll", "crypt32.dll", "ntdll.dll", "uxtheme.dll", "bcrypt.dll",
}

PACKAGE = "Java_com_corvolane_runtime_installer_platform_win32_"

# The natives of the installer runtime by Java class, in registration order,
# and ShellLink.create0, which is exported but not registered.
REGISTERED = [
    ("ACLHandling", ["addACE"]),
    ("FileVersion", ["compare0"]),
    ("FolderInfo", ["getSpecialFolder0", "getPathFromRegistry0", "getWindowsDirectory0",
                    "getSystemDirectory0", "getDriveType0", "getShortPathName0", "getDownloadsDirectory0"]),
    ("Misc", ["reboot0", "getRunningModules0", "getEnvVarPairs0", "broadcastSettingChange0",
              "getPhysicalMemory0", "getFreeDiskSpace0", "moveWithDelayUntilReboot0", "toFront0",
              "terminateProcesses0", "getWindowTitle0", "launch0"]),
    ("ObjectPicker", ["show0"]),
    ("Registry", ["keyExists0", "createKey0", "getValue0", "setValue0", "deleteValue0", "deleteKey0",
                  "saveKey0", "restoreKey0", "enumSubKeys0", "enumValues0", "changeNotifyAssociations0"]),
    ("ShellLink", ["createWide0", "changeNotify0", "initialize0", "uninitialize"]),
    ("VistaFileChooser", ["initialize0", "displayDialog0"]),
    ("VistaTaskDialog", ["show0"]),
    ("Win32CommunicationBackend", ["getInvalidHandle0", "createListener0", "readDataBlock0",
                                   "writeDataBlock0", "connectClient0", "connectNamedPipe0",
                                   "disconnectNamedPipe0", "closeHandle0", "isProcessAlive0",
                                   "getCurrentProcessId0"]),
    ("Win32Services", ["installService0", "changeServiceConfig0", "setRestartServiceConfig0",
                       "stopService0", "startService0", "uninstallService0", "queryStatus0",
                       "getStartType0", "getServiceBinary0"]),
    ("Win32UserInfo", ["isMemberOfGroup0", "executeElevated0", "getElevationType0", "addUser0",
                       "deleteUser0", "deleteLocalGroup0", "getAccountName0",
                       "getUserProfileDirectory0", "getUserSid0", "setLsaAccountRight0"]),
    ("WinGuiHelper", ["getHwnd0"]),
]
UNREGISTERED = [("ShellLink", "create0")]
ALL_NATIVES = ({PACKAGE + cls + "_" + m for cls, methods in REGISTERED for m in methods}
               | {PACKAGE + cls + "_" + m for cls, m in UNREGISTERED})

# A native's definition: "JNICALL Java_..._Class_method(" (declarations in
# headers and mentions in comments or strings do not count).
DEFINITION = re.compile(r"\bJNICALL\s+(" + PACKAGE + r"\w+)\s*\(")


def defined_natives() -> set:
    """The natives that the sources in natives/ define."""
    found = set()
    for source in sorted(NATIVES_DIR.glob("*.cpp")):
        found.update(DEFINITION.findall(source.read_text(encoding="utf-8", errors="replace")))
    return found


def expected_exports(kind: str, problems: list) -> set:
    if kind == "none":
        return set()
    natives = defined_natives()
    strangers = sorted(natives - ALL_NATIVES)
    if strangers:
        problems.append("natives/ defines natives that the registration table does not know: "
                        + ", ".join(strangers))
    missing = sorted(ALL_NATIVES - natives)
    if missing:
        problems.append("natives/ lacks the definition of: " + ", ".join(missing))
    return {"registerNatives", *ALL_NATIVES}


def rva_to_offset(sections, rva):
    for vaddr, vsize, raw_off, raw_size in sections:
        if vaddr <= rva < vaddr + max(vsize, raw_size):
            return raw_off + (rva - vaddr)
    raise ValueError(f"RVA {rva:#x} outside every section")


def read_cstring(data, offset):
    end = data.index(b"\0", offset)
    return data[offset:end].decode("ascii")


class Image:
    """The parts of a PE file the checks read; problems found on the way."""

    def __init__(self, path: str) -> None:
        self.path = path
        self.data = data = open(path, "rb").read()
        self.problems = []
        if data[:2] != b"MZ":
            sys.exit(f"{path}: not a PE file")
        pe = struct.unpack_from("<I", data, 60)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            sys.exit(f"{path}: no PE signature")
        self.pe = pe
        self.machine, self.nsections = struct.unpack_from("<HH", data, pe + 4)
        self.characteristics = struct.unpack_from("<H", data, pe + 22)[0]
        self.opt = pe + 24
        opt_size = struct.unpack_from("<H", data, pe + 20)[0]
        self.sections = []
        self.section_names = []
        table = self.opt + opt_size
        for i in range(self.nsections):
            entry = table + 40 * i
            self.section_names.append(data[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace"))
            vsize, vaddr, raw_size, raw_off = struct.unpack_from("<IIII", data, entry + 8)
            self.sections.append((vaddr, vsize, raw_off, raw_size))

    def imports(self) -> list:
        """The names of the DLLs in the import directory, as the file spells them."""
        data, sections = self.data, self.sections
        import_rva = struct.unpack_from("<I", data, self.opt + 112 + 8)[0]
        dlls = []
        if import_rva:
            desc = rva_to_offset(sections, import_rva)
            while True:
                fields = struct.unpack_from("<IIIII", data, desc)
                if fields == (0, 0, 0, 0, 0):
                    break
                dlls.append(read_cstring(data, rva_to_offset(sections, fields[3])))
                desc += 20
        return dlls

    def exports(self) -> list:
        data, sections = self.data, self.sections
        export_rva = struct.unpack_from("<I", data, self.opt + 112)[0]
        names = []
        if export_rva:
            directory = rva_to_offset(sections, export_rva)
            nfunctions, nnames, _, names_rva = struct.unpack_from("<IIII", data, directory + 20)
            if nfunctions != nnames:
                self.problems.append(f"{nfunctions} exported functions but {nnames} names: exports by ordinal only")
            for i in range(nnames):
                name_rva = struct.unpack_from("<I", data, rva_to_offset(sections, names_rva) + 4 * i)[0]
                names.append(read_cstring(data, rva_to_offset(sections, name_rva)))
        return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--subsystem", choices=["gui", "console", "dll"], default="gui")
    parser.add_argument("--exports", choices=["none", "natives"], default="none")
    parser.add_argument("--same-exports-as", metavar="OTHER")
    args = parser.parse_args()
    image = Image(args.file)
    data = image.data
    problems = image.problems
    pe, opt = image.pe, image.opt
    nsections = image.nsections
    symtab, nsyms = struct.unpack_from("<II", data, pe + 12)
    if image.machine != 0x8664:
        problems.append(f"machine {image.machine:#x} is not x86-64")
    if struct.unpack_from("<H", data, opt)[0] != 0x20B:
        problems.append("not a PE32+ image")
    subsystem = struct.unpack_from("<H", data, opt + 68)[0]
    is_dll = bool(image.characteristics & 0x2000)
    if args.subsystem == "dll":
        if not is_dll:
            problems.append("not a DLL")
    else:
        wanted = 2 if args.subsystem == "gui" else 3
        if subsystem != wanted:
            problems.append(f"subsystem {subsystem} is not {wanted}")
        if is_dll:
            problems.append("a DLL, not an executable")
    if symtab or nsyms:
        problems.append(f"COFF symbol table present ({nsyms} symbols): not stripped")

    sections = image.sections
    end_of_last = 0
    for i, name in enumerate(image.section_names):
        _, _, raw_off, raw_size = sections[i]
        if name.startswith(".debug") or name.startswith("/"):
            problems.append(f"debug section {name} present")
        if i == nsections - 1:
            end_of_last = raw_off + raw_size
    if end_of_last != len(data):
        problems.append(f"file is {len(data)} bytes but its last section ends at {end_of_last}")

    dlls = image.imports()
    foreign = [d for d in dlls if d.lower() not in SYSTEM_DLLS]
    if foreign:
        problems.append("imports DLLs that are not part of Windows: " + ", ".join(foreign))

    exports = image.exports()
    expected = expected_exports(args.exports, problems)
    unexpected = sorted(set(exports) - expected)
    missing = sorted(expected - set(exports))
    if unexpected:
        problems.append("exports names it should not: " + ", ".join(unexpected))
    if missing:
        problems.append("does not export: " + ", ".join(missing))
    if args.same_exports_as:
        other = Image(args.same_exports_as)
        theirs = set(other.exports())
        problems.extend(other.problems)
        if set(exports) != theirs:
            only_here = sorted(set(exports) - theirs)
            only_there = sorted(theirs - set(exports))
            problems.append(f"exports differ from {args.same_exports_as}: only here "
                            + (", ".join(only_here) or "nothing") + "; only there "
                            + (", ".join(only_there) or "nothing"))

    print(f"{args.file}: {len(data)} bytes, imports {', '.join(dlls)}; exports {len(exports)} names")
    if problems:
        for p in problems:
            print("  " + p)
        sys.exit(1)


if __name__ == "__main__":
    main()

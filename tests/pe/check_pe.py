#!/usr/bin/env python3
"""Checks a deliverable PE file: x86-64, the expected subsystem, stripped (the
file ends with the raw data of its last section, so an overlay can follow it
directly), importing nothing but Windows system DLLs, and exporting exactly the
names of its kind (nothing for a plain executable).

usage: check_pe.py FILE [--subsystem gui|console] [--exports none|setup]
"""
import argparse
import struct
import sys

# DLLs that every Windows installation carries in its system directory.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
    "oleaut32.dll", "comdlg32.dll", "comctl32.dll", "msvcrt.dll", "shlwapi.dll", "version.dll",
    "ws2_32.dll", "wininet.dll", "netapi32.dll", "userenv.dll", "psapi.dll", "shfolder.dll",
    "secur32.dll", "crypt32.dll", "ntdll.dll", "uxtheme.dll", "bcrypt.dll",
}

# The natives that setup.exe carries, under their JNI export names. Each native
# joins this list when it is implemented; in the end it holds all seventy.
SETUP_NATIVES = [
    "Java_com_corvolane_runtime_installer_platform_win32_FileVersion_compare0",
    "Java_com_corvolane_runtime_installer_platform_win32_FolderInfo_getSpecialFolder0",
    "Java_com_corvolane_runtime_installer_platform_win32_FolderInfo_getPathFromRegistry0",
    "Java_com_corvolane_runtime_installer_platform_win32_FolderInfo_getWindowsDirectory0",
    "Java_com_corvolane_runtime_installer_platform_win32_FolderInfo_getSystemDirectory0",
    "Java_com_corvolane_runtime_installer_platform_win32_FolderInfo_getDriveType0",
    "Java_com_corvolane_runtime_installer_platform_win32_FolderInfo_getShortPathName0",
    "Java_com_corvolane_runtime_installer_platform_win32_FolderInfo_getDownloadsDirectory0",
    "Java_com_corvolane_runtime_installer_platform_win32_ObjectPicker_show0",
    "Java_com_corvolane_runtime_installer_platform_win32_Registry_keyExists0",
    "Java_com_corvolane_runtime_installer_platform_win32_Registry_createKey0",
    "Java_com_corvolane_runtime_installer_platform_win32_Registry_getValue0",
    "Java_com_corvolane_runtime_installer_platform_win32_Registry_setValue0",
    "Java_com_corvolane_runtime_installer_platform_win32_Registry_deleteValue0",
    "Java_com_corvolane_runtime_installer_platform_win32_Registry_deleteKey0",
    "Java_com_corvolane_runtime_installer_platform_win32_Registry_saveKey0",
    "Java_com_corvolane_runtime_installer_platform_win32_Registry_restoreKey0",
    "Java_com_corvolane_runtime_installer_platform_win32_Registry_enumSubKeys0",
    "Java_com_corvolane_runtime_installer_platform_win32_Registry_enumValues0",
    "Java_com_corvolane_runtime_installer_platform_win32_Registry_changeNotifyAssociations0",
    "Java_com_corvolane_runtime_installer_platform_win32_ShellLink_createWide0",
    "Java_com_corvolane_runtime_installer_platform_win32_ShellLink_changeNotify0",
    "Java_com_corvolane_runtime_installer_platform_win32_ShellLink_initialize0",
    "Java_com_corvolane_runtime_installer_platform_win32_ShellLink_uninitialize",
    "Java_com_corvolane_runtime_installer_platform_win32_ShellLink_create0",
    "Java_com_corvolane_runtime_installer_platform_win32_VistaFileChooser_initialize0",
    "Java_com_corvolane_runtime_installer_platform_win32_VistaFileChooser_displayDialog0",
    "Java_com_corvolane_runtime_installer_platform_win32_VistaTaskDialog_show0",
    "Java_com_corvolane_runtime_installer_platform_win32_Win32CommunicationBackend_getInvalidHandle0",
    "Java_com_corvolane_runtime_installer_platform_win32_Win32CommunicationBackend_createListener0",
    "Java_com_corvolane_runtime_installer_platform_win32_Win32CommunicationBackend_readDataBlock0",
    "Java_com_corvolane_runtime_installer_platform_win32_Win32CommunicationBackend_writeDataBlock0",
    "Java_com_corvolane_runtime_installer_platform_win32_Win32CommunicationBackend_connectClient0",
    "Java_com_corvolane_runtime_installer_platform_win32_Win32CommunicationBackend_connectNamedPipe0",
    "Java_com_corvolane_runtime_installer_platform_win32_Win32CommunicationBackend_disconnectNamedPipe0",
    "Java_com_corvolane_runtime_installer_platform_win32_Win32CommunicationBackend_closeHandle0",
    "Java_com_corvolane_runtime_installer_platform_win32_Win32CommunicationBackend_isProcessAlive0",
    "Java_com_corvolane_runtime_installer_platform_win32_Win32CommunicationBackend_getCurrentProcessId0",
    "Java_com_corvolane_runtime_installer_platform_win32_WinGuiHelper_getHwnd0",
]

# What each kind of deliverable exports, exactly.
EXPORT_SETS = {
    "none": set(),
    "setup": {"registerNatives", *SETUP_NATIVES},
}


def rva_to_offset(sections, rva):
    for vaddr, vsize, raw_off, raw_size in sections:
        if vaddr <= rva < vaddr + max(vsize, raw_size):
            return raw_off + (rva - vaddr)
    raise ValueError(f"RVA {rva:#x} outside every section")


def read_cstring(data, offset):
    end = data.index(b"\0", offset)
    return data[offset:end].decode("ascii")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--subsystem", choices=["gui", "console"], default="gui")
    parser.add_argument("--exports", choices=sorted(EXPORT_SETS), default="none")
    args = parser.parse_args()
    data = open(args.file, "rb").read()
    problems = []

    if data[:2] != b"MZ":
        sys.exit(f"{args.file}: not a PE file")
    pe = struct.unpack_from("<I", data, 60)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{args.file}: no PE signature")
    machine, nsections = struct.unpack_from("<HH", data, pe + 4)
    symtab, nsyms = struct.unpack_from("<II", data, pe + 12)
    opt_size = struct.unpack_from("<H", data, pe + 20)[0]
    opt = pe + 24
    if machine != 0x8664:
        problems.append(f"machine {machine:#x} is not x86-64")
    if struct.unpack_from("<H", data, opt)[0] != 0x20B:
        problems.append("not a PE32+ image")
    subsystem = struct.unpack_from("<H", data, opt + 68)[0]
    wanted = 2 if args.subsystem == "gui" else 3
    if subsystem != wanted:
        problems.append(f"subsystem {subsystem} is not {wanted}")
    if symtab or nsyms:
        problems.append(f"COFF symbol table present ({nsyms} symbols): not stripped")

    sections = []
    table = opt + opt_size
    end_of_last = 0
    for i in range(nsections):
        entry = table + 40 * i
        name = data[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace")
        vsize, vaddr, raw_size, raw_off = struct.unpack_from("<IIII", data, entry + 8)
        sections.append((vaddr, vsize, raw_off, raw_size))
        if name.startswith(".debug") or name.startswith("/"):
            problems.append(f"debug section {name} present")
        if i == nsections - 1:
            end_of_last = raw_off + raw_size
    if end_of_last != len(data):
        problems.append(f"file is {len(data)} bytes but its last section ends at {end_of_last}")

    import_rva = struct.unpack_from("<I", data, opt + 112 + 8)[0]
    dlls = []
    if import_rva:
        desc = rva_to_offset(sections, import_rva)
        while True:
            fields = struct.unpack_from("<IIIII", data, desc)
            if fields == (0, 0, 0, 0, 0):
                break
            dlls.append(read_cstring(data, rva_to_offset(sections, fields[3])))
            desc += 20
    foreign = [d for d in dlls if d.lower() not in SYSTEM_DLLS]
    if foreign:
        problems.append("imports DLLs that are not part of Windows: " + ", ".join(foreign))

    export_rva = struct.unpack_from("<I", data, opt + 112)[0]
    exports = []
    if export_rva:
        directory = rva_to_offset(sections, export_rva)
        nfunctions, nnames, _, names_rva = struct.unpack_from("<IIII", data, directory + 20)
        if nfunctions != nnames:
            problems.append(f"{nfunctions} exported functions but {nnames} names: exports by ordinal only")
        for i in range(nnames):
            name_rva = struct.unpack_from("<I", data, rva_to_offset(sections, names_rva) + 4 * i)[0]
            exports.append(read_cstring(data, rva_to_offset(sections, name_rva)))
    expected = EXPORT_SETS[args.exports]
    unexpected = sorted(set(exports) - expected)
    missing = sorted(expected - set(exports))
    if unexpected:
        problems.append("exports names it should not: " + ", ".join(unexpected))
    if missing:
        problems.append("does not export: " + ", ".join(missing))

    print(f"{args.file}: {len(data)} bytes, imports {', '.join(dlls)}; exports {len(exports)} names")
    if problems:
        for p in problems:
            print("  " + p)
        sys.exit(1)


if __name__ == "__main__":
    main()

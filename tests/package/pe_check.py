#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Reads the Windows program's resources straight from its PE file and checks
# them: the version information (fixed part and strings) carries the
# project's version and names, the manifest asks for asInvoker and names the
# Windows versions that run the program, it imports from Windows' own
# libraries alone, no debug or symbol data is left in it, and no link time
# that would make two builds differ.
#
#   pe_check.py EXE VERSION
import sys
import xml.etree.ElementTree as ElementTree

import pefile

RT_MANIFEST = 24
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}

# The libraries that every Windows since 7 has: the program needs no other.
SYSTEM_LIBRARIES = {"kernel32.dll", "advapi32.dll", "msvcrt.dll"}

problems = []


def expect(condition, what):
    if not condition:
        problems.append(what)


def version_strings(pe):
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                expect(table.LangID.upper() == b"040904B0", f"string table {table.LangID!r}, not 040904B0")
                for key, value in table.entries.items():
                    strings[key.decode()] = value.decode()
    return strings


def manifest(pe):
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return None
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != RT_MANIFEST:
            continue
        for name in kind.directory.entries:
            expect(name.id == 1, f"manifest resource number {name.id}, not 1")
            for language in name.directory.entries:
                data = language.data.struct
                return pe.get_data(data.OffsetToData, data.Size)
    return None


def main():
    exe, version = sys.argv[1], sys.argv[2]
    pe = pefile.PE(exe)
    parts = [int(part) for part in version.split(".")] + [0]
    expect(pe.FILE_HEADER.Machine == 0x8664, f"machine 0x{pe.FILE_HEADER.Machine:x}, not x86-64")

    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    expect(fixed is not None, "no VERSIONINFO resource")
    if fixed:
        fixed = fixed[0]
        numbers = [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                   fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF]
        expect(numbers == parts, f"file version {numbers}, not {parts}")
        numbers = [fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF,
                   fixed.ProductVersionLS >> 16, fixed.ProductVersionLS & 0xFFFF]
        expect(numbers == parts, f"product version {numbers}, not {parts}")
        expect(fixed.FileType == 1, f"file type {fixed.FileType}, not an application")
        strings = version_strings(pe)
        wanted = {
            "FileVersion": version,
            "ProductVersion": version,
            "ProductName": "151TO300",
            "OriginalFilename": "151TO300.EXE",
            "FileDescription": "Configuration upgrade from Vantorel 1.51 to 3.00",
            "LegalCopyright": "Copyright (c) 2026 the 151TO300 authors; MIT License",
        }
        for key, value in wanted.items():
            expect(strings.get(key) == value, f"{key} is {strings.get(key)!r}, not {value!r}")

    text = manifest(pe)
    expect(text is not None, "no manifest resource")
    if text:
        root = ElementTree.fromstring(text)
        levels = [element.get("level") for element in root.iter()
                  if element.tag.endswith("}requestedExecutionLevel")]
        expect(levels == ["asInvoker"], f"execution levels {levels}, not asInvoker")
        found = {element.get("Id") for element in root.iter() if element.tag.endswith("}supportedOS")}
        expect(found == set(SUPPORTED_OS), f"supportedOS {sorted(found)}, not {sorted(SUPPORTED_OS)}")

    imported = {entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])}
    expect(imported and imported <= SYSTEM_LIBRARIES,
           f"imports from {sorted(imported)}, not only from {sorted(SYSTEM_LIBRARIES)}")

    # A link time in the header would make every build of the same sources
    # differ.
    expect(pe.FILE_HEADER.TimeDateStamp == 0,
           f"the PE header carries a link time ({pe.FILE_HEADER.TimeDateStamp})")

    names = [section.Name.rstrip(b"\0").decode() for section in pe.sections]
    debug = [name for name in names if name.startswith((".debug", "/"))]
    expect(not debug, f"debug sections left in: {debug}")
    expect(pe.FILE_HEADER.PointerToSymbolTable == 0, "a symbol table is left in")

    for problem in problems:
        print(f"{exe}: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks a packed Windows executable field by field against the metadata the
launcher carries. Usage: check_pe_metadata.py EXE COMPANY PRODUCT VERSION FILENAME
Prints "ok", or one line per field that differs (and exits 1)."""
import struct
import zlib
import sys

import pefile

exe, company, product, version, file_name = sys.argv[1:6]
problems = []


def expect(what, actual, wanted):
    if actual != wanted:
        problems.append(f"{what}: {actual!r}, wanted {wanted!r}")


pe = pefile.PE(exe)
header, optional = pe.FILE_HEADER, pe.OPTIONAL_HEADER
expect("machine", hex(header.Machine), hex(0x8664))
expect("characteristics", hex(header.Characteristics), hex(0x22))
expect("magic", hex(optional.Magic), hex(0x20B))
expect("subsystem", optional.Subsystem, 2)
expect("subsystem version", (optional.MajorSubsystemVersion, optional.MinorSubsystemVersion), (6, 0))
expect("OS version", (optional.MajorOperatingSystemVersion, optional.MinorOperatingSystemVersion), (6, 0))
expect("DLL characteristics", hex(optional.DllCharacteristics), hex(0x8160))
expect("stack reserve", hex(optional.SizeOfStackReserve), hex(0x100000))
expect("stack commit", hex(optional.SizeOfStackCommit), hex(0x1000))
expect("checksum", optional.CheckSum, 0)

directories = {entry.name: entry for entry in optional.DATA_DIRECTORY}
for name in ("IMAGE_DIRECTORY_ENTRY_EXPORT", "IMAGE_DIRECTORY_ENTRY_TLS",
             "IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT", "IMAGE_DIRECTORY_ENTRY_SECURITY"):
    expect(name, (directories[name].VirtualAddress, directories[name].Size), (0, 0))
imports = sorted(entry.dll.decode() for entry in pe.DIRECTORY_ENTRY_IMPORT)
expect("imports", imports, ["KERNEL32.dll"])

resources = {}
for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    for id_entry in type_entry.directory.entries:
        for language_entry in id_entry.directory.entries:
            data = pe.get_data(language_entry.data.struct.OffsetToData, language_entry.data.struct.Size)
            resources[(type_entry.id, id_entry.id)] = (language_entry.id, data)
expect("resources", sorted(resources), sorted([(3, i) for i in range(1, 8)] + [(14, 1), (16, 1), (24, 1)]))
for key, (language, _) in resources.items():
    expect(f"language of {key}", language, 0)

sizes = [16, 24, 32, 48, 64, 128, 256]
for index, size in enumerate(sizes, start=1):
    png = resources[(3, index)][1]
    expect(f"icon {index} is a PNG", png[:8], b"\x89PNG\r\n\x1a\n")
    width, height, depth, colour = struct.unpack(">IIBB", png[16:26])
    expect(f"icon {index} size", (width, height), (size, size))
    expect(f"icon {index} format", (depth, colour), (8, 6))


def rgba_rows(png):
    """The rows of an 8-bit RGBA PNG image, unfiltered."""
    width, height = struct.unpack(">II", png[16:24])
    data, at = b"", 8
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        if kind == b"IDAT":
            data += png[at + 8:at + 8 + length]
        at += 12 + length
    raw, stride, rows, previous = zlib.decompress(data), width * 4, [], bytes(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - 4] if x >= 4 else 0
            up, corner = previous[x], previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = rows[-1]
    return rows


# The test's pictures are 300 by 200: centred on a transparent square, not
# stretched, they leave a clear band above and below.
largest = rgba_rows(resources[(3, 7)][1])
expect("clear band at the top", max(largest[0][3::4]), 0)
expect("clear band at the bottom", max(largest[-1][3::4]), 0)
expect("picture in the middle", min(largest[128][3::4]), 255)
group = resources[(14, 1)][1]
expect("group header", struct.unpack("<HHH", group[:6]), (0, 1, 7))
for index, size in enumerate(sizes):
    entry = struct.unpack("<BBBBHHIH", group[6 + 14 * index: 20 + 14 * index])
    side = 0 if size == 256 else size
    expect(f"group entry {index + 1}", entry,
           (side, side, 0, 0, 0, 32, len(resources[(3, index + 1)][1]), index + 1))

fixed = pe.VS_FIXEDFILEINFO[0]
parts = [int(part) for part in version.split(".")]
most, least = (parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]
expect("signature", hex(fixed.Signature), hex(0xFEEF04BD))
expect("structure version", fixed.StrucVersion, 0)
expect("file version", (fixed.FileVersionMS, fixed.FileVersionLS), (most, least))
expect("product version", (fixed.ProductVersionMS, fixed.ProductVersionLS), (most, least))
expect("flags", (fixed.FileFlagsMask, fixed.FileFlags), (0x3F, 0))
expect("OS, type, subtype", (fixed.FileOS, fixed.FileType, fixed.FileSubtype), (4, 1, 0))
expect("date", (fixed.FileDateMS, fixed.FileDateLS), (0, 0))
tables = [table for info in pe.FileInfo[0] if info.Key == b"StringFileInfo" for table in info.StringTable]
expect("string tables", [table.LangID for table in tables], [b"000004b0"])
strings = [(key.decode(), value.decode()) for key, value in tables[0].entries.items()]
expect("string keys", [key for key, _ in strings],
       ["CompanyName", "ProductName", "FileDescription", "ProductVersion", "FileVersion",
        "OriginalFilename", "InternalName"])
values = dict(strings)
expect("CompanyName", values["CompanyName"], company)
expect("ProductName", values["ProductName"], product)
expect("FileDescription begins with the product", values["FileDescription"].startswith(product), True)
expect("versions", (values["ProductVersion"], values["FileVersion"]), (version, version))
expect("OriginalFilename", values["OriginalFilename"], file_name)
expect("InternalName", values["InternalName"], file_name[:-4])
translations = [var.entry for info in pe.FileInfo[0] if info.Key == b"VarFileInfo" for var in info.Var]
expect("translation", translations, [{b"Translation": "0x0000 0x04b0"}])

manifest = resources[(24, 1)][1].decode("utf-8")
expect("manifest on one line", "\n" in manifest, False)
expect("manifest has no XML declaration", manifest.startswith("<?xml"), False)
for fragment in ('<ns0:assembly xmlns:ns0="urn:schemas-microsoft-com:asm.v1"', 'manifestVersion="1.0"',
                 'xmlns:ns1="urn:schemas-microsoft-com:compatibility.v1"',
                 'xmlns:ns2="urn:schemas-microsoft-com:asm.v3"',
                 'xmlns:ns3="http://schemas.microsoft.com/SMI/2016/WindowsSettings"',
                 '<ns0:assemblyIdentity type="win32" name="acme.tool" version="1.0.0.0"',
                 "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                 "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                 "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "<ns3:longPathAware>true</ns3:longPathAware>",
                 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0" processorArchitecture="*" '
                 'publicKeyToken="6595b64144ccf1df" language="*"',
                 '<ns2:requestedExecutionLevel level="asInvoker" uiAccess="false" />'):
    expect(f"manifest holds {fragment}", fragment in manifest, True)

if problems:
    print("\n".join(problems))
    sys.exit(1)
print("ok")

# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# The package's copyright file is in Debian's machine-readable format, as
# python3-debian's strict parser reads it: every file is covered, under the
# MIT (Expat) licence with its full text.
#   -DSCRATCH= -DVERSION=
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
require_tool(DPKG_DEB dpkg-deb)
require_python_module(PYTHON3 debian.copyright python3-debian)
file(GLOB package "${SCRATCH}/151to300_${VERSION}_*.deb")
if(NOT package)
  fail("no package in ${SCRATCH}: package.deb.build did not run")
endif()
set(root "${SCRATCH}/copyright")
fresh_dir("${root}")
run(ignored "${DPKG_DEB}" -x "${package}" "${root}")
run(summary "${PYTHON3}" -c [[
import sys
import debian.copyright as dc
with open(sys.argv[1], encoding="utf-8") as f:
    c = dc.Copyright(f, strict=True)
h = c.header
print("format", h.format)
print("name", h.upstream_name)
for p in c.all_files_paragraphs():
    print("files", " ".join(p.files), "|", p.copyright.strip(), "|", p.license.synopsis,
          "|", "text" if p.license.text.strip() else "no text")
print("covers-all", c.find_files_paragraph("usr/bin/151to300") is not None)
]] "${root}/usr/share/doc/151to300/copyright")
foreach(line IN ITEMS "format https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
                     "name 151TO300"
                     "files \\* \\| 2026 the 151TO300 authors \\| Expat \\| text"
                     "covers-all True")
  expect_match("${summary}" "(^|\n)${line}\n" "copyright file")
endforeach()
file(READ "${root}/usr/share/doc/151to300/copyright" text)
expect_match("${text}" "Permission is hereby granted, free of charge" "the licence's text")

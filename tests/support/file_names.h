// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The names of an installation's files as the tests make and judge them,
// spelled as DOS spells them, the case in which a run finds and leaves them
// unless a test says otherwise.
#pragma once

namespace file_names {

// The old settings, read, and replaced by the new record.
inline constexpr char kConfig[] = "VANTOREL.CFG";
// The 3.00 template, only read.
inline constexpr char kTemplate[] = "UPGRADE.CFG";
// The old file once the upgrade is complete.
inline constexpr char kOld[] = "VANTOREL.OLD";
// The new record while it is written.
inline constexpr char kNew[] = "VANTOREL.NEW";
// The old file, kept under a name of its own until the new record is on the
// disk; it becomes VANTOREL.OLD at the commit.
inline constexpr char kKept[] = "VANTOREL.OL~";

}  // namespace file_names

// The directory this run unpacks into: expanded from the extraction template
// at start-up and made absolute. A per-run directory keeps that path; for a
// kept folder it becomes the private copy being made, then the folder the
// application runs from.
#pragma once

#include "base/limits.h"

extern char16_t extraction_directory[path_capacity];

// Replaces the expanded directory by its full path; a path that cannot be made
// absolute within the buffer ends the process by silent abort.
void make_extraction_directory_absolute();

// Every existing level of the directory's path, from the root down, must be
// one that no other user can change; the first that fails ends the process
// with the message that names it, before anything is written. kept: the
// directory is kept across runs.
void require_trusted_levels(bool kept);

// A template that begins with the temp folder needs that folder to exist: a
// TMPDIR (TEMP) that names nothing is a mistyped or removed folder, and
// making it would leave it behind. Ends the process with the message that
// names it; nothing is made. Folders below it that the template names are
// made as any other missing level.
void require_temp_folder(const char16_t* extraction_template);

// The levels above the directory that do not exist yet, made private to the
// user; then every level is checked again as above, since one that another
// user made first would be kept as it stands.
void make_missing_levels_above(bool kept);

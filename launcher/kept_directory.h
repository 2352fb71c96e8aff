// A kept folder: the build's template names one folder that every run
// shares. The first run unpacks the application into a private copy beside
// it and publishes the copy with one rename; every later run finds it
// complete and runs from it at once, without reading the payload.
//
// The template's folder holds one folder per build, named after the
// payload's digest, so that an executable with another payload never uses
// (nor disturbs) the files of this one. The parent never removes it.
#pragma once

#include "base/role.h"

// On entry extraction_directory holds the expanded template. Afterwards it
// holds the folder of this build, complete, and the application module path
// points into it. Parent: made on the first run. Child: found. A folder that
// is not the user's own and private, or that cannot be made, ends the
// process with the message that names it.
void prepare_kept_directory(Role role);

// Parent, kept folder: unpacks the build's folder again in place of the one
// found (a module that fails to load from it may be damaged in a way its
// size does not show), once per process. False when there is nothing to
// repair here (a per-run folder, the child role, repaired already).
bool repair_kept_directory_once();

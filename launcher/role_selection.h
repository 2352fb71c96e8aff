#pragma once

#include "base/role.h"

// Child when the parent marker names a live process whose executable file is
// this one; parent in every other case. Reports nothing.
Role determine_role();

// Parent only: drops inherited time and random parts, so that this run gets
// fresh ones, and marks every process it starts with its own process id.
void prepare_parent_environment();

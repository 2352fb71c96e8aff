#pragma once

#include "base/role.h"
#include "platform/os.h"

// Child when the parent marker names a live process whose executable file is
// this one; parent in every other case. Reports nothing. For the child,
// parent_id (when given) receives the marked process's id.
Role determine_role(uint32_t* parent_id = nullptr);

// Parent only: drops inherited time and random parts, so that this run gets
// fresh ones, and marks every process it starts with its own process id.
void prepare_parent_environment();

#pragma once

#include <cstdint>

// Parent, before anything is unpacked: takes the process's arguments with the
// own full path as argument 0 and prepares the child's start, so that
// arguments the system cannot pass on end the run ("couldn't launch child")
// while nothing is on disk yet.
void prepare_child_launch();

// Parent: starts the own executable again with the prepared arguments,
// standard handles and environment, waits for it, removes the extraction
// directory and yields the child's exit code (1 when it cannot be read). A
// failed start ends the process with "couldn't launch child".
uint32_t launch_child();

// Parent of a kept folder, which has nothing left to do once the folder is
// ready (it never removes it): the application runs in this process, with
// what a child would have (argument 0 the own full path, the hand-over
// variables) and its exit code is the process's. A second process would
// only double the start.
uint32_t run_application_here();

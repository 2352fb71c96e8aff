// What a fatal error does before the process ends: once the parent has made
// its extraction directory, a failure must not leave it behind (a tool run
// from cron on a full disk would add one folder per run).
#pragma once

// The step to run; null for none (the child, and the parent before the
// directory exists).
void set_fatal_cleanup(void (*cleanup)());

// Runs the step once; a failure inside it does not run it again.
void run_fatal_cleanup();

// Supplies 3, which the needs-library module's run_code returns as the run's exit code.
int missing_library_value() { return 3; }

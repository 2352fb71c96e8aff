// A library the test application loads from its own folder. The decoy build
// of the same name stands in the launcher's and the current folder, where it
// must never be found.
extern "C" __declspec(dllexport) const char* probe_dependency_identity() {
#ifdef ONEFILE_DECOY
  return "decoy";
#else
  return "packed";
#endif
}

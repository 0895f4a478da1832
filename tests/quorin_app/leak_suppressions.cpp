// Under a Wayland compositor, Qt's Wayland platform leaves a few of the
// client library's protocol objects to the end of the process; the leak
// checker is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libwayland-client.so\n"; }

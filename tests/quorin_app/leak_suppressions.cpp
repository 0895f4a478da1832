// On an X display Qt's platform talks to the session bus, whose library
// keeps a buffer until the process ends; the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

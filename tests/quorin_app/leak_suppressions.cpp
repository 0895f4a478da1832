// Qt's platforms leave some of their libraries' objects to the end of the
// process: on an X display the session bus library keeps a buffer, under a
// Wayland compositor the client library keeps a few protocol objects. The
// leak checker is told so.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libwayland-client.so\n";
}

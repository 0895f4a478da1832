// Fontconfig, which Qt asks for the fonts of metafile text, keeps its pattern
// caches until the process ends; the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

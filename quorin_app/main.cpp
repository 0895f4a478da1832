/*
 * Starts quorin. A help or version request, or a start with no display, is answered from kQuorin
 * before any window exists. Otherwise the application takes the optional image path and runs its
 * message loop.
 */
#include "quorin_app/quorin_app.h"

namespace {
const TProgramStart kQuorin = {
    "quorin",
    "Usage: quorin [IMAGE | --help | --version]\n"
    "Opens IMAGE (or asks for an image), lets you click its background colour,\n"
    "writes the traced contour of the object as a .QuorinDaten file and shows\n"
    "the image cut to it.\n"
    "Without a display, quorin-cli does the same from the command line.\n",
    "  0  the shaped window closed, or a dialog cancelled\n"
    "  1  an image not loaded or not traced, a contour that encloses no pixel,\n"
    "     or no display\n",
    "quorin-cli",
};
}  // namespace

int main(int argc, char* argv[]) {
  // A status comes back only when the start was already answered, and the program ends with that
  // status.
  if (auto status = AnswerBeforeWindows(argc, argv, kQuorin)) return *status;
  // Only the first argument is used as the image path; any further arguments are ignored.
  TQuorinApp app(argc > 1 ? argv[1] : nullptr);
  return app.Run();
}

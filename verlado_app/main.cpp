/*
 * Starts verlado. With exactly one argument, it first lets AnswerBeforeWindows end the start with
 * a status. It then stores the arguments for GetCommandLineFile and returns the application's Run
 * result as the exit status.
 */
#include <exception>

#include "platform/core/command_line.h"
#include "verlado_app/verlado_app.h"

namespace {
const TProgramStart kVerlado = {
    "verlado",
    "Usage: verlado LIST | --help | --version\n"
    "Copies the files named in the copy list LIST, with progress and a report.\n"
    "Without a display, verlado-list run LIST does the same on the console.\n",
    "  0  copied without a message, or not one argument (nothing done)\n"
    "  1  copied with warnings, or no display\n"
    "  2  an error, cancelled, or the list not run\n",
    "verlado-list run LIST",
};
}  // namespace

int main(int argc, char* argv[]) {
  // The copy list's path and nothing else.
  if (argc != 2) return 0;
  // A status returned here ends the program before any window exists.
  if (auto status = AnswerBeforeWindows(argc, argv, kVerlado)) return *status;
  SetCommandLineArgs(argc, argv);
  try {
    verladoApp app;
    return app.Run();
  } catch (const std::exception& error) {
    MessageBox(nullptr, error.what(), "Exception", MB_OK);
    return -1;
  }
}

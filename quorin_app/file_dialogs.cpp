#include "quorin_app/file_dialogs.h"

#include <cstring>
#include <string>

#include "platform/ui/application.h"

namespace {
const char* const kCaption = "Quorinerkennung";

// Runs the dialog; a chosen path longer than a path may be here is named to
// the user, who would otherwise see the dialog fail without a word.
int RunFileDialog(TWindow* owner, TOpenSaveDialog::TData& data, bool open) {
  int result =
      open ? TFileOpenDialog(owner, data).Execute() : TFileSaveDialog(owner, data).Execute();
  if (data.Error == FNERR_BUFFERTOOSMALL) {
    const std::string text = "Der Pfad ist zu lang (höchstens " + std::to_string(MAX_PATH - 1) +
                             " Bytes):\n" + data.TooLongName;
    MessageBox(owner ? owner->GetHandle() : nullptr, text.c_str(), kCaption,
               MB_OK | MB_ICONINFORMATION);
  }
  return result;
}
}  // namespace

bool AskForFileName(TWindow* owner, char* name, bool open, const char* filter, const char* defExt,
                    DWORD flags, char* customFilter, const char* initialDir) {
  TOpenSaveDialog::TData data(flags | OFN_EXPLORER, filter, customFilter, initialDir,
                              defExt ? defExt : "*");
  if (std::strlen(name) < sizeof data.FileName) std::strcpy(data.FileName, name);
  int result = RunFileDialog(owner, data, open);
  if (result != IDOK && CommDlgExtendedError() != 0) {
    data.FileName[0] = 0;
    result = RunFileDialog(owner, data, open);
  }
  if (result != IDOK) return false;
  std::strcpy(name, data.FileName);
  return true;
}

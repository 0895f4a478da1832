// The one entry through which a program opens an image: picks a reader by
// the file-type text in the path and returns a packed DIB.
#pragma once

#include "imagelib/result_codes.h"
#include "platform/core/global_memory.h"

// What refused a file: a reader and its result code, or the loader itself
// (Reader None, or the metafile rows in a build without the drawing layer) with one of its
// own reasons: kErrNoFile, kErrDirectory, kErrNotRegular, kErrPermission,
// kErrOpen, kErrNoReader. ResultCodeText says it in words.
struct TLoadRefusal {
  TImageReader Reader = TImageReader::None;
  int Code = kOk;
};

// The packed DIB of the image (owned by the caller, unlocked), or null when
// the path is null or empty, names no readable regular file or no supported
// type, or the reader fails; refusal, when given, then receives why.
HGLOBAL LoadImageFile(const char* path, TLoadRefusal* refusal = nullptr);

// 1 when the path's last extension is one of the supported types (any letter
// case), else 0.
int IsImageFile(const char* path);

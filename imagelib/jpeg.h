// The JPEG bridge: decodes a JPEG/JFIF file with libjpeg (release-6 API, the
// library's default decompression parameters) into a packed DIB.
//
// Memory: the DIB may take up to the image limit's bytes (TBitmap_Base) and
// libjpeg's own working memory as much again. A file of several scans (progressive ones, among
// others) makes libjpeg keep every coefficient of the picture; one that would
// need more than that for them is refused with kErrMemory before anything
// large is allocated.
#pragma once

#include "platform/core/global_memory.h"

// The packed DIB of the file, owned by the caller: 8 bits per pixel with a
// linear grey colour table for one-component files, 24 bits (blue, green,
// red) for colour files, 2953 pixels per metre both ways. The block comes
// back still locked once. Null when the file cannot be opened (a "can't open"
// line goes to standard error), when libjpeg raises an error (its message
// goes to standard error), for output the DIB cannot hold (CMYK, YCCK) and
// when the block cannot be had; nothing stays allocated then.
//
// When result is given it receives the reader's code: 0 with a DIB; else
// kErrOpen, kErrMemory, kErrSignature (no JPEG start marker), kErrShortRead
// (an empty file), kErrVariant (a sample precision or output colour space we
// do not take) or kErrCorrupt (any other error of the decoder).
HGLOBAL LoadJPEG(const char* path, int* result = nullptr);

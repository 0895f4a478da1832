// Result codes of the image readers and of the loader, and their texts for
// the people who see them.
#pragma once

#include <string>

// Result codes of the readers; 0 is success. Codes 1 to 10 mean the same to
// every reader. From 12 on a number means something different to each
// reader, so each meaning has its own name: the base names (kErrVariant to
// kErrNoSuchImage) carry the BMP reader's meanings, the others are prefixed
// with their reader. A code alone does not say why a file was refused; the
// code with its reader does.
enum TResultCode : int {
  kOk = 0,
  kErrMemory = 1,       // no memory, or a picture larger than a block may be
  kErrSignature = 5,    // the file does not carry the format's signature
  kErrZeroSize = 6,     // width or height is zero
  kErrShortRead = 7,    // the file ends before the data it announces
  kErrOpen = 8,         // the file cannot be opened
  kErrWrite = 9,        // fewer bytes written than the block holds
  kErrNullHandle = 10,  // no image handed to a writer

  kErrTiffUnsupported = 2,  // TIFF: a feature this reader does not read
  kErrTiffNoDepth = 16,     // TIFF: no DIB depth for the sample layout
  kErrTiffByteOrder = 19,   // TIFF: neither "II" nor "MM"

  kErrVariant = 12,      // BMP: a plane count other than 1; JPEG: a sample
                         // precision or output colour space a DIB cannot take
  kErrBitCount = 13,     // BMP: a bit count or header size it has no layout for
  kErrCompression = 15,  // BMP: a compression it does not decode
  kErrNoSuchImage = 16,  // BMP: the wanted image of a bitmap array is not there

  kErrGifBadBlock = 13,     // GIF: a byte between blocks introduces nothing known
  kErrGifWriteDepth = 14,   // GIF writer: a picture of another depth than 1, 4 or 8 bits
  kErrGifWriteSize = 15,    // GIF writer: a picture wider or higher than 65535
  kErrGifColourTable = 16,  // GIF: a local table too large for the depth, or no table
  kErrCorrupt = 17,         // GIF, JPEG: the compressed image data are damaged
  kErrGifOffScreen = 18,    // GIF: the image starts beyond the logical screen
  kErrGifNoImage = 19,      // GIF: the trailer came before the wanted image

  kErrTgaPixelDepth = 12,    // Targa: a pixel depth the image type does not allow
  kErrTgaImageType = 13,     // Targa: an image type other than 1, 2, 3, 9, 10, 11
  kErrTgaMapEntrySize = 14,  // Targa: colour-map entries other than 24 bits
  kErrTgaInterleaved = 15,   // Targa: interleaved rows

  kErrPcxVersion = 12,     // PCX: version 4, or above 5
  kErrPcxEncoding = 13,    // PCX: an encoding other than run-length
  kErrPcxLayout = 14,      // PCX: bits per pixel and planes that make no DIB
  kErrPcxEndPalette = 15,  // PCX: the 256-colour palette at the end is missing

  kErrPcdResolution = 13,  // Photo CD: a resolution other than the three stored first

  kErrPngVariant = 12,     // PNG: a colour type, bit depth, method or critical chunk it does not know
  kErrPngWriteDepth = 13,  // PNG writer: a picture of another depth than 1, 4, 8 or 24 bits


  // The loader's own reasons, found before any reader sees the file.
  kErrNoFile = 100,     // no file of that name
  kErrDirectory,        // the name is a directory
  kErrNotRegular,       // a device, FIFO or socket: reading it could block
  kErrPermission,       // the user may not read it
  kErrNoReader,         // no reader for the name (or none yet for its type)
};

// The reader that refused a file; None when the loader refused it itself.
enum class TImageReader { None, Bmp, Gif, Tiff, Targa, Pcx, PhotoCd, Jpeg, Metafile, Png };

enum class TTextLanguage { German, English };

// A short text saying why a file was refused: German for the programs,
// English for the command-line tools ("truncated", "not a TIFF file").
std::string ResultCodeText(TImageReader reader, int code, TTextLanguage language);

/*
 * Turns a reader's result code into a short text, in German or English, saying why a file was
 * refused. One table holds rows keyed by reader and code. Rows for TImageReader::None give the
 * text every reader shares, and rows for a particular reader give that reader's own meaning,
 * because the same number means different things to different readers (16 is both kErrTiffNoDepth
 * and kErrNoSuchImage). ResultCodeText first looks for the exact pair, then for the None row with
 * that code, and last builds a generic text from the number.
 */
#include "imagelib/result_codes.h"

namespace {
using R = TImageReader;

// One row of the text table: reader and code together are the key, and the two strings are what is
// returned for each language.
struct CodeText {
  TImageReader reader;  // None: the text for every reader without its own
  int code;
  const char* english;
  const char* german;
};

// Rows for a number must name their reader, since numbers collide: 13 is kErrBitCount,
// kErrGifBadBlock, kErrTgaImageType, kErrPcxEncoding, kErrPcdResolution and kErrPngWriteDepth. A
// reader-specific row such as Png with kErrSignature wins over the None row only because the exact
// pair is searched first.
const CodeText kTexts[] = {
    {R::None, kErrMemory, "image too large or out of memory",
     "Bild zu groß oder nicht genügend Speicher"},
    {R::None, kErrSignature, "wrong signature for its type", "falsche Kennung für den Dateityp"},
    {R::Bmp, kErrSignature, "not a BMP file", "keine BMP-Datei"},
    {R::Gif, kErrSignature, "not a GIF file", "keine GIF-Datei"},
    {R::Tiff, kErrSignature, "not a TIFF file", "keine TIFF-Datei"},
    {R::Pcx, kErrSignature, "not a PCX file", "keine PCX-Datei"},
    {R::PhotoCd, kErrSignature, "not a Photo CD file", "keine Photo-CD-Datei"},
    {R::Jpeg, kErrSignature, "not a JPEG file", "keine JPEG-Datei"},
    {R::Png, kErrSignature, "not a PNG file", "keine PNG-Datei"},
    {R::Metafile, kErrSignature, "not a readable metafile", "keine lesbare Metadatei"},
    {R::None, kErrZeroSize, "width or height is zero", "Breite oder Höhe ist null"},
    {R::None, kErrShortRead, "truncated", "Datei ist unvollständig"},
    {R::None, kErrOpen, "cannot be opened", "Datei lässt sich nicht öffnen"},
    {R::None, kErrWrite, "not completely written", "nicht vollständig geschrieben"},
    {R::None, kErrNullHandle, "no image to write", "kein Bild zum Schreiben"},
    {R::None, kErrCorrupt, "damaged image data", "beschädigte Bilddaten"},

    {R::Tiff, kErrTiffUnsupported, "unsupported variant: TIFF feature",
     "nicht unterstützte Variante: TIFF-Merkmal"},
    {R::Tiff, kErrTiffNoDepth, "unsupported variant: colour model and sample depth",
     "nicht unterstützte Variante: Farbmodell und Abtasttiefe"},
    {R::Tiff, kErrTiffByteOrder, "not a TIFF file (no byte order mark)",
     "keine TIFF-Datei (keine Bytereihenfolge)"},

    {R::Bmp, kErrVariant, "unsupported variant: plane count",
     "nicht unterstützte Variante: Ebenenzahl"},
    {R::Bmp, kErrBitCount, "unsupported variant: bit count or header size",
     "nicht unterstützte Variante: Bittiefe oder Kopfgröße"},
    {R::Bmp, kErrCompression, "unsupported variant: compression",
     "nicht unterstützte Variante: Kompression"},
    {R::Bmp, kErrNoSuchImage, "no such image in the bitmap array",
     "Bild fehlt im Bitmap-Array"},

    {R::Gif, kErrGifWriteDepth, "only 1-, 4- and 8-bit pictures can be written as GIF",
     "nur Bilder mit 1, 4 oder 8 Bit lassen sich als GIF schreiben"},
    {R::Gif, kErrGifWriteSize, "too large for a GIF: at most 65535 pixels a side",
     "zu groß für GIF: höchstens 65535 Pixel je Seite"},
    {R::Gif, kErrGifBadBlock, "damaged: unknown block", "beschädigt: unbekannter Block"},
    {R::Gif, kErrGifColourTable, "unsupported variant: colour table too large or missing",
     "nicht unterstützte Variante: Farbtabelle zu groß oder fehlend"},
    {R::Gif, kErrGifOffScreen, "image outside the logical screen",
     "Bild liegt außerhalb der Bildfläche"},
    {R::Gif, kErrGifNoImage, "no image in the file", "kein Bild in der Datei"},

    {R::Targa, kErrTgaPixelDepth, "unsupported variant: pixel depth",
     "nicht unterstützte Variante: Pixeltiefe"},
    {R::Targa, kErrTgaImageType, "unsupported variant: image type",
     "nicht unterstützte Variante: Bildtyp"},
    {R::Targa, kErrTgaMapEntrySize, "unsupported variant: colour map entries not 24-bit",
     "nicht unterstützte Variante: Farbtabelleneinträge nicht 24 Bit"},
    {R::Targa, kErrTgaInterleaved, "unsupported variant: interleaved rows",
     "nicht unterstützte Variante: verschränkte Zeilen"},

    {R::Pcx, kErrPcxVersion, "unsupported variant: version",
     "nicht unterstützte Variante: Version"},
    {R::Pcx, kErrPcxEncoding, "unsupported variant: encoding",
     "nicht unterstützte Variante: Kodierung"},
    {R::Pcx, kErrPcxLayout, "unsupported variant: bits per pixel and planes",
     "nicht unterstützte Variante: Bits pro Pixel und Ebenen"},
    {R::Pcx, kErrPcxEndPalette, "256-colour palette missing", "256-Farben-Palette fehlt"},

    {R::PhotoCd, kErrPcdResolution, "unsupported variant: resolution",
     "nicht unterstützte Variante: Auflösung"},

    {R::Png, kErrPngVariant, "unsupported variant: colour type, bit depth, method or chunk",
     "nicht unterstützte Variante: Farbtyp, Bittiefe, Verfahren oder Block"},
    {R::Png, kErrPngWriteDepth, "only 1-, 4-, 8- and 24-bit pictures can be written as PNG",
     "nur Bilder mit 1, 4, 8 oder 24 Bit lassen sich als PNG schreiben"},

    {R::Jpeg, kErrVariant, "unsupported variant: colour space or sample precision",
     "nicht unterstützte Variante: Farbraum oder Abtastgenauigkeit"},

    {R::None, kErrNoFile, "no such file", "Datei nicht gefunden"},
    {R::None, kErrDirectory, "is a directory", "ist ein Ordner"},
    {R::None, kErrNotRegular, "not a regular file", "keine gewöhnliche Datei"},
    {R::None, kErrPermission, "permission denied", "keine Leseberechtigung"},
    {R::None, kErrNoReader, "no reader for this file name",
     "kein unterstützter Bildtyp im Dateinamen"},
    {R::Metafile, kErrNoReader, "metafiles are not read in this build",
     "Metadateien werden in dieser Fassung nicht gelesen"},
};

// Linear scan returning the first row whose reader and code both match, or null; given None it
// finds only the shared rows.
const CodeText* Find(TImageReader reader, int code) {
  for (const CodeText& row : kTexts)
    if (row.reader == reader && row.code == code) return &row;
  return nullptr;
}
}  // namespace

std::string ResultCodeText(TImageReader reader, int code, TTextLanguage language) {
  const CodeText* row = Find(reader, code);
  // Fallback to a code every reader shares: Pcx with kErrShortRead has no Pcx row, so it takes the
  // None row's "truncated".
  if (!row) row = Find(TImageReader::None, code);
  const bool german = language == TTextLanguage::German;
  // No row for the pair or for None: Png with code 20 matches nothing and becomes "error 20", or
  // "Fehler 20" in German.
  if (!row) return (german ? "Fehler " : "error ") + std::to_string(code);
  // The table's literals are copied into the returned std::string.
  return german ? row->german : row->english;
}

#pragma once

// The few calls the application makes of Tesseract, as plain C functions of a module of their
// own (libkestrova_tesseract.so). The module, and Tesseract with the many libraries it needs,
// are loaded only when an image is first read: most sessions never read one.

extern "C" {

// Starts an engine with the language's data from `dataPath` (null: Tesseract's own lookup); null
// when it cannot start.
typedef void *(*KestrovaTesseractStart)(const char *dataPath, const char *language);
// Reads the lines of an 8-bit grey image, passing each line's UTF-8 to `line` in reading order.
// Answers 0 when the engine ran.
typedef int (*KestrovaTesseractRecognize)(void *engine, const unsigned char *grey, int width, int height,
                                          int bytesPerLine, int resolution,
                                          void (*line)(void *context, const char *utf8), void *context);
typedef void (*KestrovaTesseractEnd)(void *engine);
}

namespace TesseractEngine {
inline constexpr const char *startSymbol = "kestrova_tesseract_start";
inline constexpr const char *recognizeSymbol = "kestrova_tesseract_recognize";
inline constexpr const char *endSymbol = "kestrova_tesseract_end";
} // namespace TesseractEngine

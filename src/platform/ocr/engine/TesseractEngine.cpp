// The module's side of TesseractEngine.h, over Tesseract's LSTM engine.

#include "platform/ocr/engine/TesseractEngine.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>

extern "C" {

__attribute__((visibility("default"))) void *kestrova_tesseract_start(const char *dataPath,
                                                                      const char *language) {
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    if (engine->Init(dataPath, language, tesseract::OEM_LSTM_ONLY) != 0) {
        engine->End();
        return nullptr;
    }
    // Screenshots hold columns, menus and stray words: let the engine find the blocks itself.
    engine->SetPageSegMode(tesseract::PSM_AUTO);
    return engine.release();
}

__attribute__((visibility("default"))) int
kestrova_tesseract_recognize(void *handle, const unsigned char *grey, int width, int height, int bytesPerLine,
                             int resolution, void (*line)(void *context, const char *utf8), void *context) {
    // The engine would start a team of OpenMP threads per layer; callers already spread images
    // over threads, and on a busy machine the teams' spinning slows recognition tenfold. This
    // thread's parallel regions run on the thread alone.
    omp_set_max_active_levels(0);
    auto *engine = static_cast<tesseract::TessBaseAPI *>(handle);
    engine->SetImage(grey, width, height, 1, bytesPerLine);
    engine->SetSourceResolution(resolution);
    if (engine->Recognize(nullptr) != 0) {
        engine->Clear();
        return 1;
    }
    std::unique_ptr<tesseract::ResultIterator> iterator(engine->GetIterator());
    if (iterator && !iterator->Empty(tesseract::RIL_TEXTLINE)) {
        do {
            std::unique_ptr<char[]> text(iterator->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (text)
                line(context, text.get());
        } while (iterator->Next(tesseract::RIL_TEXTLINE));
    }
    engine->Clear();
    return 0;
}

__attribute__((visibility("default"))) void kestrova_tesseract_end(void *handle) {
    auto *engine = static_cast<tesseract::TessBaseAPI *>(handle);
    engine->End();
    delete engine;
}
}

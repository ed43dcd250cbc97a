#pragma once

#include "platform/ocr/TextRecognizer.h"

#include <QString>

#include <memory>

namespace tesseract {
class TessBaseAPI;
}

// Tesseract's LSTM engine with its English language data. The engine starts on the first
// recognition (its start-up reads the language model, so the recognizer is kept and reused); a
// start that fails is tried again on the next recognition, so installing the data later helps.
class TesseractTextRecognizer : public TextRecognizer {
public:
    static constexpr const char *language = "eng";

    // dataPath: the folder holding "eng.traineddata"; empty means Tesseract's own lookup (the
    // TESSDATA_PREFIX environment variable, else the tessdata folder of the installed package).
    explicit TesseractTextRecognizer(QString dataPath = {});
    ~TesseractTextRecognizer() override;

    std::optional<QStringList> recognizeLines(const QImage &image) override;

private:
    bool startEngine();

    QString m_dataPath;
    std::unique_ptr<tesseract::TessBaseAPI> m_engine;
};

#pragma once

#include "platform/ocr/TextRecognizer.h"
#include "platform/ocr/engine/TesseractEngine.h"

#include <QLibrary>
#include <QString>

// Tesseract's LSTM engine with its English language data, through the module that holds it
// (libkestrova_tesseract.so, see engine/TesseractEngine.h): the module, and Tesseract with it, is
// loaded on the first recognition, so a session that never reads an image never maps them. The
// engine starts then too (its start-up reads the language model, so the recognizer is kept and
// reused); a start that fails is tried again on the next recognition, so installing the data or
// the module later helps.
class TesseractTextRecognizer : public TextRecognizer {
public:
    static constexpr const char *language = "eng";

    // dataPath: the folder holding "eng.traineddata"; empty means Tesseract's own lookup (the
    // TESSDATA_PREFIX environment variable, else the tessdata folder of the installed package).
    explicit TesseractTextRecognizer(QString dataPath = {});
    ~TesseractTextRecognizer() override;

    std::optional<QStringList> recognizeLines(const QImage &image) override;

    // Where the module is looked for, in order: beside the program, in the installed library
    // folder, and where this build made it.
    static QStringList moduleCandidates();

private:
    bool startEngine();

    QString m_dataPath;
    QLibrary m_module;
    void *m_engine = nullptr;
    KestrovaTesseractRecognize m_recognize = nullptr;
    KestrovaTesseractEnd m_end = nullptr;
};

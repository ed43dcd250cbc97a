#pragma once

#include "capture/OCRResult.h"
#include "model/Item.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class ModelContext;

// The text-recognition section of the item details: when to scan, which answer to take (only that
// of the latest request), what to show, and storing found text in the item. The scan itself is
// the recognition service's; its answer may arrive after this object is gone, and then nothing
// happens.
class DetailsTextRecognition {
public:
    enum class State { Hidden, Scanning, Text, NoText, Failure };
    using Recognize =
        std::function<void(const QByteArray &imageData, std::function<void(const OCRResult &)>)>;
    // Saves the context after found text was stored; true on success.
    using Save = std::function<bool()>;

    DetailsTextRecognition(Recognize recognize, Save save);

    // Starts over for the item: stored text is shown (unless forced), a missing image fails at
    // once, otherwise a scan starts.
    void process(const ItemPtr &item, bool force);
    // The pane left the screen: an awaited answer is dropped.
    void cancel() { m_requestId.reset(); }

    State state() const;
    const QString &text() const { return m_text; }
    std::optional<OCRFailure> failure() const { return m_failure; }
    bool isScanning() const { return m_scanning; }
    std::optional<QUuid> requestId() const { return m_requestId; }

    static QString failureMessage(OCRFailure failure);

    std::function<void()> onChanged;

private:
    void handle(const OCRResult &result, const QUuid &request, const ItemPtr &item);

    Recognize m_recognize;
    Save m_save;
    QString m_text;
    bool m_scanning = false;
    bool m_isImage = false;
    std::optional<OCRFailure> m_failure;
    std::optional<QUuid> m_requestId;
    // The answer's way back holds only this, weakly.
    std::shared_ptr<DetailsTextRecognition *> m_self = std::make_shared<DetailsTextRecognition *>(this);
};

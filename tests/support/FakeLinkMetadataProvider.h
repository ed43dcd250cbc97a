#pragma once

#include "platform/network/LinkMetadataProvider.h"

#include <QList>

// Records each fetch and leaves it open until the test completes it.
class FakeLinkMetadataProvider : public LinkMetadataProvider {
public:
    struct Request {
        QUrl page;
        StillWanted stillWanted;
        Completion completion;
    };

    Cancel fetchPreviewImage(const QUrl &page, StillWanted stillWanted, Completion completion) override {
        m_requests.append({page, std::move(stillWanted), std::move(completion)});
        const qsizetype index = m_requests.size() - 1;
        m_open.append(index);
        return [this, index] {
            if (m_open.removeOne(index))
                m_cancelled << m_requests[index].page;
        };
    }

    const QList<Request> &requests() const { return m_requests; }
    qsizetype openCount() const { return m_open.size(); }
    QList<QUrl> openPages() const {
        QList<QUrl> pages;
        for (qsizetype index : m_open)
            pages << m_requests[index].page;
        return pages;
    }
    // The pages whose fetches were cancelled while open, in order.
    const QList<QUrl> &cancelledPages() const { return m_cancelled; }
    // Completes the oldest open fetch of this page with these bytes (nothing: a failure).
    void complete(const QUrl &page, std::optional<QByteArray> bytes) {
        for (qsizetype k = 0; k < m_open.size(); ++k) {
            if (m_requests[m_open[k]].page != page)
                continue;
            const Request request = m_requests[m_open.takeAt(k)];
            // As the network provider does: the image is fetched only while it is still wanted.
            if (bytes && request.stillWanted && !request.stillWanted())
                bytes.reset();
            request.completion(std::move(bytes));
            return;
        }
    }

private:
    QList<Request> m_requests;
    QList<qsizetype> m_open;
    QList<QUrl> m_cancelled;
};

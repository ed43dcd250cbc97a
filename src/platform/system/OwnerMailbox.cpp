#include "platform/system/OwnerMailbox.h"

namespace {

// A child of the owner: destroyed with it, on its thread, and closing the box as it goes.
class MailboxPost final : public QObject {
public:
    explicit MailboxPost(QObject *owner)
        : QObject(owner)
        , box(std::make_shared<OwnerMailbox::Box>()) {
        box->post = this;
        box->home = owner->thread();
    }
    ~MailboxPost() override {
        QMutexLocker lock(&box->mutex);
        box->post = nullptr;
    }

    const std::shared_ptr<OwnerMailbox::Box> box;
};

} // namespace

OwnerMailbox OwnerMailbox::of(QObject *owner) {
    Q_ASSERT(owner && owner->thread() == QThread::currentThread());
    for (QObject *child : owner->children()) {
        if (auto *post = dynamic_cast<MailboxPost *>(child))
            return OwnerMailbox(post->box);
    }
    return OwnerMailbox((new MailboxPost(owner))->box);
}

bool OwnerMailbox::isOpen() const {
    if (!m_box)
        return false;
    QMutexLocker lock(&m_box->mutex);
    return m_box->post != nullptr;
}

#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

struct evp_md_ctx_st;

// SHA-256 through OpenSSL, which uses the processor's SHA instructions where it has them: the
// digest of a 100 MB captured image takes about 80 ms instead of the 0.8 to 1 s Qt's own code
// needs. The digests are the standard ones, the same bytes QCryptographicHash gives.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void addData(QByteArrayView bytes);
    // The 32-byte digest of everything added; the hash is spent afterwards.
    QByteArray result();

    static QByteArray hash(QByteArrayView bytes);

private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st *context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextDeleter> m_context;
};

/*
 * Streams bytes through an OpenSSL digest context that the object owns: the constructor starts the
 * hash, addData feeds it and result ends it. For a single buffer, hash does all three. An OpenSSL
 * failure in these steps is thrown as std::bad_alloc.
 */
#include "platform/system/Sha256.h"

#include <openssl/evp.h>

#include <new>

void Sha256::ContextDeleter::operator()(evp_md_ctx_st *context) const {
    EVP_MD_CTX_free(context);
}

Sha256::Sha256()
    : m_context(EVP_MD_CTX_new()) {
    // With a context, SHA-256 fails only when OpenSSL cannot allocate: answered as Qt answers
    // a failed allocation.
    if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256::~Sha256() = default;

void Sha256::addData(QByteArrayView bytes) {
    if (!bytes.isEmpty() && EVP_DigestUpdate(m_context.get(), bytes.data(), size_t(bytes.size())) != 1)
        throw std::bad_alloc();
}

QByteArray Sha256::result() {
    // Room for OpenSSL's largest digest, then cut to the size it reports, 32 bytes here.
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(m_context.get(), reinterpret_cast<unsigned char *>(digest.data()), &size) != 1)
        throw std::bad_alloc();
    digest.resize(qsizetype(size));
    return digest;
}

QByteArray Sha256::hash(QByteArrayView bytes) {
    Sha256 sha;
    sha.addData(bytes);
    return sha.result();
}

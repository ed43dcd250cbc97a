/*
 * Checks Ed25519 signatures with libsodium. Messages and files both end in verifyBytes, which
 * checks the lengths and readies the library before it passes on raw pointers. Each failure is a
 * plain false, so callers cannot tell an unreadable file from a wrong signature.
 */
#include "platform/update/UpdateSignature.h"

#include <QFile>

#include <sodium.h>

bool UpdateSignature::initialize() {
    // Safe to call more than once: 1 means it was already done.
    return sodium_init() >= 0;
}

QByteArray UpdateSignature::decodePublicKey(const QString &base64) {
    // Without the abort flag Qt would skip stray characters, and a damaged key text could still
    // decode to 32 bytes.
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != publicKeySize)
        return {};
    return decoded.decoded;
}

namespace {

bool verifyBytes(const unsigned char *data, qint64 size, const QByteArray &signature,
                 const QByteArray &publicKey) {
    // The lengths must be checked first: libsodium gets bare pointers and reads 64 and 32 bytes
    // from them.
    if (signature.size() != UpdateSignature::signatureSize ||
        publicKey.size() != UpdateSignature::publicKeySize || !UpdateSignature::initialize())
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()), data,
                                       static_cast<unsigned long long>(size),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

} // namespace

bool UpdateSignature::verify(const QByteArray &message, const QByteArray &signature,
                             const QByteArray &publicKey) {
    return verifyBytes(reinterpret_cast<const unsigned char *>(message.constData()), message.size(),
                       signature, publicKey);
}

bool UpdateSignature::verifyFile(const QString &path, const QByteArray &signature,
                                 const QByteArray &publicKey) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // An empty file cannot be mapped, so it is checked as a message of length 0 with a valid
    // pointer.
    if (size == 0) {
        static const unsigned char nothing = 0;
        return verifyBytes(&nothing, 0, signature, publicKey);
    }
    // Mapped rather than read: artefacts can be large, and the signature covers the whole file.
    uchar *data = file.map(0, size);
    if (!data) {
        const QByteArray bytes = file.readAll();
        // A short read must not be verified as though it were the whole file.
        return bytes.size() == size && verify(bytes, signature, publicKey);
    }
    const bool ok = verifyBytes(data, size, signature, publicKey);
    file.unmap(data);
    return ok;
}

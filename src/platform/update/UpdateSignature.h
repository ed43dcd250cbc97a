#pragma once

#include <QByteArray>
#include <QString>

// Ed25519 detached signatures over whole artefacts (libsodium).
class UpdateSignature {
public:
    static constexpr int publicKeySize = 32;
    static constexpr int signatureSize = 64;

    // Readies the library; false when it cannot be used.
    static bool initialize();
    // The public key from its base64 text, or an empty array when the text is not one.
    static QByteArray decodePublicKey(const QString &base64);
    // Whether the signature is the public key's signature of the bytes.
    static bool verify(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey);
    // The same for a file's contents; false also when the file cannot be read.
    static bool verifyFile(const QString &path, const QByteArray &signature, const QByteArray &publicKey);
};

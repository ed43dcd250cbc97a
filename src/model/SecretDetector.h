#pragma once

#include <QString>
#include <QStringList>

class CodePointText;

// Passwords, tokens and other secrets: labelled assignments ("password: …"), bearer tokens, web
// tokens, private key blocks, the key formats of well-known services, built-in weak passwords,
// and words that look like a password (mixed classes of characters) or a long token. Stateless;
// any thread.
class SecretDetector {
public:
    static bool findsIn(const CodePointText &text);
    // The built-in weak passwords, lower case.
    static const QStringList &weakPasswords();

private:
    static bool isWeakPassword(const CodePointText &text, qsizetype begin, qsizetype end);
    static bool isSecretLikeRange(const CodePointText &text, qsizetype begin, qsizetype end);
    static qsizetype maximumWeakPasswordLength();
};

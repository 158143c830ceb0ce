// credential_forms.h: conversions between the stored forms of a password, shared by the
// credential steps. Three forms exist:
//   plain         the password itself;
//   intermediate  Base64 of the cipher bytes together with the terminating zero byte, where
//                 encoding stops before a 3-byte group that begins with a zero byte (so the
//                 zero is part of the text only when the length is not a multiple of 3), as
//                 older firmware wrote it;
//   encrypted     Base64 of exactly the cipher bytes (VLIBCryptSzEncrypt), what is read now.
// The cipher is its own inverse and never makes a zero byte, so the two cipher forms differ
// at most by that one trailing zero byte.
#pragma once

#include <string>

// The intermediate form of `password` (written by the step that first moved a plain password
// into cipher form). False when the password does not fit `cipherSize` (the cipher's output
// buffer of the form's writer, terminator included).
bool PasswordToIntermediate(const std::string& password, int cipherSize, std::string* out);

// The encrypted form of a value stored in either cipher form, with `outputSize` the size of
// the encrypted text's buffer (terminator included). The value is decoded into a zeroed
// buffer and its decoded length is used: one trailing zero byte (the intermediate form's
// terminator) is dropped, and any other zero byte fails the conversion rather than cutting
// the password. A value already in the encrypted form comes back unchanged. On failure
// `*what` names the failed operation for the caller's log line; the value is never logged.
bool CipherTextToEncrypted(const std::string& stored, int outputSize, std::string* out,
                           const char** what);

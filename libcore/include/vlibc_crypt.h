/* Stored passwords: the encrypted text form (the byte cipher, then Base64). */
#ifndef VLIBC_CRYPT_H
#define VLIBC_CRYPT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Encrypts a password into its stored text form: the appliance's byte cipher applied to the
 * password's bytes (without the terminating zero), then Base64 (RFC 4648, padded) of exactly
 * those bytes. `output` receives the zero-terminated text. Returns `output`, or NULL with
 * 0x0D00 (bad arguments), 0x0100 (outputSize below ((length + 2) / 3) * 4 + 1) or 0x0200
 * (out of memory). */
char* VLIBCryptSzEncrypt(const char* plain, char* output, int outputSize);

#ifdef __cplusplus
}
#endif
#endif
